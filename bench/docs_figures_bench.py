"""The figures the documentation quotes about least-cost picks, McTBTR's
grams and footpath closures, each measured by the calls a user makes, on
Porto Alegre (both feeds, 2019-05-13 13:00) and Canton Zug (2021-05-04
08:00), with crow-fly trip distances and factors by route type
(bench_common.py) and no footpaths unless said:

- time-candidates: least_cost_matrix (candidates="time", one departure:
  window 1) from every 100th stop (every 20th on Canton Zug) to every stop,
  against the cleanest journey with as many rides or fewer that arrives as
  early, from mc_frontier_table at a microgram bucket: the cells whose
  time pick reports more grams than such a journey, which then leaves and
  arrives with it and has as many rides.
- pareto-picks: least_cost_matrix(candidates="pareto", bucket=25) over a
  30-minute window on McTBTR and on McRAPTOR from the same origins: the
  cells whose picks differ in travel time.
- fronts: mc_frontier_table at one departure and bucket 25 on both routers
  from the same origins: the pairs whose fronts agree within one and within
  two buckets (every point of either front met by a point of the other that
  arrives no later with at most that many buckets more grams).
- ride-pricing: least_cost_matrix(candidates="pareto") of one-ride
  journeys at a microgram bucket over a 30-minute window on both routers,
  the cells alike in travel time: how many McTBTR and McRAPTOR price
  differently, and the two grams of the cell most apart.
- closure: on Porto Alegre, the walks of walking_footpaths(net, 400.0) and
  of their closure over chains (every stop a chain of them reaches).

    python3 bench/docs_figures_bench.py [data folder] SUBCOMMAND[,SUBCOMMAND...] [porto-alegre|canton-zug]
"""

import collections
import pathlib
import statistics
import sys
import warnings

import numpy as np

import tarnio
from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS, crow_fly_distances_and_factors, install_walking_streets

NETWORKS = {
    # feeds, date, departure, every how many stops an origin
    "porto-alegre": (PORTO_ALEGRE_FEEDS, "2019-05-13", "13:00:00", 100),
    "canton-zug": (["canton-zug/gtfs_ch_zg.zip"], "2021-05-04", "08:00:00", 20),
}
MICROGRAM_BUCKET = 1e-6
BUCKET = 25.0
WINDOW = 1800
# Grams closer than this are the same grams priced two ways (plain sums
# against sums rounded ride by ride), not a cleaner journey.
SAME_GRAMS = 1e-5


def priced_network(data, name):
    """(network, factors, date, departure, origins) of a named network."""
    feeds, date, departure, every = NETWORKS[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(data / feed) for feed in feeds])
        distances, factors = crow_fly_distances_and_factors(data, feeds)
        routable = set(net.trip_ids)
        net.set_trip_distances([row for row in distances if row[0] in routable])
    stops = [stop for stop, _, _ in net.stops]
    return net, factors, date, departure, stops[::every]


def cells(table):
    """{(from, to): row index} of a long-format cost dict."""
    return {(int(f), int(t)): k for k, (f, t) in enumerate(zip(table["from"], table["to"]))}


def time_candidates(net, factors, date, departure, origins):
    stops = [stop for stop, _, _ in net.stops]
    picks = net.least_cost_matrix(origins, date, departure, 1, factors)
    clock = sum(int(part) * unit for part, unit in zip(departure.split(":"), (3600, 60, 1)))
    by_rides = collections.defaultdict(list)
    for k in range(len(picks["from"])):
        if picks["rides"][k] > 0:
            by_rides[int(picks["rides"][k])].append(k)
    excess, shares, checked = [], [], 0
    for rides, rows in sorted(by_rides.items()):
        froms = sorted({int(picks["from"][k]) for k in rows})
        fronts = net.mc_frontier_table([origins[f] for f in froms], stops, date, departure, factors, 1,
                                       max_transfers=rides - 1, bucket=MICROGRAM_BUCKET, router="raptor")
        cleanest = collections.defaultdict(list)  # (origin, to) -> (arrival, grams, rides)
        for f, t, arrival, grams, r in zip(fronts["from_index"], fronts["to_index"], fronts["arrival_s"],
                                           fronts["emissions"], fronts["rides"]):
            cleanest[(froms[int(f)], int(t))].append((int(arrival), float(grams), int(r)))
        for k in rows:
            arrival = clock + int(picks["travel_time_s"][k])
            grams = float(picks["emissions"][k])
            candidates = [(g, a, r) for a, g, r in cleanest[(int(picks["from"][k]), int(picks["to"][k]))]
                          if a <= arrival]
            checked += 1
            least = min(candidates)
            assert least[1] == arrival and least[2] == rides, (k, least, arrival, rides)
            if grams - least[0] > SAME_GRAMS:
                excess.append(grams - least[0])
                shares.append((grams - least[0]) / grams)
    gram_or_more = [e for e in excess if e >= 1.0]
    print(f"time candidates at one departure from {len(origins)} origins: {len(excess)} of {checked} cells with a ride "
          f"report more grams than another journey with the same departure, arrival and rides "
          f"(median {statistics.median(excess):.3g} g, {100 * statistics.median(shares):.2g} % of the cell's grams, "
          f"at most {max(excess):.0f} g; {len(gram_or_more)} cells a gram or more, median "
          f"{statistics.median(gram_or_more):.1f} g)" if gram_or_more else f"time candidates: {len(excess)} of {checked}")


def pareto_picks(net, factors, date, departure, origins):
    picks = {router: net.least_cost_matrix(origins, date, departure, WINDOW, factors, candidates="pareto",
                                           bucket=BUCKET, router=router) for router in ("tbtr", "raptor")}
    tbtr, raptor = cells(picks["tbtr"]), cells(picks["raptor"])
    common = tbtr.keys() & raptor.keys()
    slower = sum(picks["tbtr"]["travel_time_s"][tbtr[c]] != picks["raptor"]["travel_time_s"][raptor[c]]
                 for c in common)
    print(f"pareto picks at bucket {BUCKET:g} over a {WINDOW} s window from {len(origins)} origins: "
          f"{slower} of {len(common)} cells differ in travel time between McTBTR and McRAPTOR "
          f"({len(tbtr.keys() ^ raptor.keys())} cells reached by one only)")


def fronts_of(table):
    fronts = collections.defaultdict(list)
    for f, t, arrival, grams, on in zip(table["from_index"], table["to_index"], table["arrival_s"],
                                        table["emissions"], table["frontier"]):
        if on:
            fronts[(int(f), int(t))].append((int(arrival), float(grams)))
    return fronts


def met_within(front, other, buckets):
    return all(any(a <= arrival and g <= grams + buckets * BUCKET + 1e-9 for a, g in other)
               for arrival, grams in front)


def fronts(net, factors, date, departure, origins):
    stops = [stop for stop, _, _ in net.stops]
    tables = {router: fronts_of(net.mc_frontier_table(origins, stops, date, departure, factors, 1, bucket=BUCKET,
                                                      router=router)) for router in ("tbtr", "raptor")}
    pairs = sorted(tables["tbtr"].keys() | tables["raptor"].keys())
    within = {m: sum(met_within(tables["tbtr"][p], tables["raptor"][p], m) and
                     met_within(tables["raptor"][p], tables["tbtr"][p], m) for p in pairs) for m in (0, 1, 2)}
    print(f"fronts at bucket {BUCKET:g}, one departure, {len(origins)} origins: of {len(pairs)} pairs McTBTR's and "
          f"McRAPTOR's fronts agree within one bucket for {within[1]} ({100 * within[1] / len(pairs):.0f} %), "
          f"within two for {within[2]} (exactly: {within[0]})")


def ride_pricing(net, factors, date, departure, origins):
    stops = [stop for stop, _, _ in net.stops]
    rows = {}
    for router in ("tbtr", "raptor"):
        table = net.least_cost_matrix(origins, date, departure, WINDOW, factors, max_transfers=0,
                                      candidates="pareto", bucket=MICROGRAM_BUCKET, router=router)
        rows[router] = {(int(f), int(t)): (int(s), float(g)) for f, t, s, g in zip(
            table["from"], table["to"], table["travel_time_s"], table["emissions"])}
    common = [c for c in rows["tbtr"].keys() & rows["raptor"].keys() if rows["tbtr"][c][0] == rows["raptor"][c][0]]
    apart = lambda c: abs(rows["tbtr"][c][1] - rows["raptor"][c][1])
    key = max(common, key=apart)
    differ = sum(apart(c) > 0.0 for c in common)
    print(f"one-ride least-cost cells over a {WINDOW} s window, alike in travel time: {differ} of {len(common)} priced "
          f"differently; most apart from {origins[key[0]]} to {stops[key[1]]}: McTBTR {rows['tbtr'][key][1]:.6f} g, "
          f"McRAPTOR {rows['raptor'][key][1]:.6f} g")


def closure(data):
    from tarnio.streets import walking_footpaths, walking_streets

    net, _, _, _, _ = priced_network(data, "porto-alegre")
    install_walking_streets(net, walking_streets(data / "porto-alegre" / "poa_osm.pbf", net))
    footpaths = walking_footpaths(net, 400.0)
    onward = collections.defaultdict(set)
    for a, b, _, _ in footpaths:
        onward[a].add(b)
    closed = 0
    for origin in list(onward):
        seen, stack = {origin}, [origin]
        while stack:
            for target in onward.get(stack.pop(), ()):
                if target not in seen:
                    seen.add(target)
                    stack.append(target)
        closed += len(seen) - 1
    print(f"walking_footpaths(net, 400.0): {len(footpaths)} walks; closed over chains: {closed}")


def main():
    arguments = sys.argv[1:]
    data = pathlib.Path(arguments.pop(0)) if arguments and pathlib.Path(arguments[0]).is_dir() else DEFAULT_DATA
    commands = (arguments[0] if arguments else "time-candidates").split(",")
    names = arguments[1:] or list(NETWORKS)
    if commands == ["closure"]:
        closure(data)
        return
    runs = [{"time-candidates": time_candidates, "pareto-picks": pareto_picks, "fronts": fronts,
             "ride-pricing": ride_pricing}[command] for command in commands]
    for name in names:
        if not all((data / feed).exists() for feed in NETWORKS[name][0]):
            print(f"{name}: no feeds under {data}")
            continue
        network = priced_network(data, name)
        for run in runs:
            print(f"{name}: ", end="", flush=True)
            run(*network)


if __name__ == "__main__":
    main()
