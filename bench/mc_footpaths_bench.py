"""Multicriteria searches over the footpaths users install on Porto Alegre
(tarnio.streets.walking_footpaths at 600 s; not transitively closed), with
crow-fly trip distances and factors per route type, at 13:00:

- check: McRAPTOR, McTBTR (mc_frontier_table, one departure, a microgram
  bucket) and pareto_oracle on sampled pairs that some journey connects,
  their fronts compared once near-ties are folded away; and
  least_cost_matrix(candidates="pareto") with 1e-3 g buckets against 25 g
  buckets, counting the cells where the finer bucket reports more grams.
- time: seconds of the McTBTR set (and its size), of mc_frontier_table on
  both engines (McTBTR over the cached set) and of pareto_oracle, without
  footpaths and with the walking footpaths.

    python3 bench/mc_footpaths_bench.py [data folder] [check|time] [pairs]
"""

import pathlib
import pickle
import random
import sys
import tempfile

from bench_common import DEFAULT_DATA, install_walking_streets, peak_mib, priced_porto_alegre_network, timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
MODE = sys.argv[2] if len(sys.argv) > 2 else "check"
PAIRS = int(sys.argv[3]) if len(sys.argv) > 3 else 200
DATE, DEPARTURE, MAX_TRANSFERS = "2019-05-13", "13:00:00", 4
GRAMS_TOLERANCE = 1e-4
FOOTPATHS_CACHE = pathlib.Path(tempfile.gettempdir()) / "tarnio_poa_walking_footpaths_600.pickle"


def walking_footpaths_600(net):
    """The footpaths walked within 600 s over the extract's streets, kept in
    a temporary file between runs (the street build dominates otherwise)."""
    if FOOTPATHS_CACHE.exists():
        return pickle.loads(FOOTPATHS_CACHE.read_bytes())
    from tarnio.streets import walking_footpaths, walking_streets

    install_walking_streets(net, walking_streets(DATA / "porto-alegre" / "poa_osm.pbf", net))
    footpaths = walking_footpaths(net, 600.0)
    FOOTPATHS_CACHE.write_bytes(pickle.dumps(footpaths))
    return footpaths


def folded(points):
    kept = []
    for arrival, grams in sorted(points):
        if not kept or grams < kept[-1][1] - GRAMS_TOLERANCE:
            kept.append((arrival, grams))
    return kept


def same(a, b):
    a, b = folded(a), folded(b)
    return [t for t, _ in a] == [t for t, _ in b] and all(
        abs(x - y) <= GRAMS_TOLERANCE for (_, x), (_, y) in zip(a, b))


def table_fronts(net, factors, pairs, router):
    origins = sorted({o for o, _ in pairs})
    destinations = sorted({d for _, d in pairs})
    table = net.mc_frontier_table(origins, destinations, DATE, DEPARTURE, factors, 1, bucket=1e-6,
                                  max_transfers=MAX_TRANSFERS, router=router)
    fronts = {}
    for k in range(len(table["from_index"])):
        if table["frontier"][k]:
            cell = (origins[table["from_index"][k]], destinations[table["to_index"][k]])
            fronts.setdefault(cell, []).append((int(table["arrival_s"][k]), float(table["emissions"][k])))
    return fronts


def check(net, factors):
    ids = [stop for stop, _, _ in net.stops]
    rng = random.Random(46)
    pairs, oracle = [], {}
    while len(pairs) < PAIRS:
        origin, destination = rng.sample(ids, 2)
        points = net.pareto_oracle(origin, destination, DATE, DEPARTURE, factors, MAX_TRANSFERS)
        if points:
            pairs.append((origin, destination))
            oracle[(origin, destination)] = [(a, g) for a, g, _ in points]
    for router in ("raptor", "tbtr"):
        fronts = table_fronts(net, factors, pairs, router)
        differ = [pair for pair in pairs if not same(fronts.get(pair, []), oracle[pair])]
        print(f"{router}: {len(pairs) - len(differ)} of {len(pairs)} sampled pairs equal the oracle"
              + (f"; first differing {differ[0]}" if differ else ""))

    origins = rng.sample(ids, 20)
    rows = {}
    for bucket in (25.0, 1e-3):
        result = net.least_cost_matrix(origins, DATE, DEPARTURE, 600, factors, candidates="pareto", bucket=bucket,
                                       max_transfers=MAX_TRANSFERS)
        rows[bucket] = {(int(f), int(t)): float(e)
                        for f, t, e in zip(result["from"], result["to"], result["emissions"])}
    coarse, fine = rows[25.0], rows[1e-3]
    # Within its own width a bucket may keep a faster journey that is
    # dirtier by less than the width: only more than that is a lost journey.
    excess = [fine.get(cell, float("inf")) - grams for cell, grams in coarse.items()]
    within = sum(1 for e in excess if 1e-6 < e <= 1e-3 + 1e-6)
    beyond = sum(1 for e in excess if e > 1e-3 + 1e-6)
    print(f"least_cost_matrix pareto, 20 origins, 600 s window, {len(coarse)} cells: 1e-3 g buckets report more "
          f"grams than 25 g buckets by more than 1e-3 g in {beyond} cells, by at most 1e-3 g in {within}")


def time_searches(net, factors, label):
    if not net.has_mctbtr_transfers:
        _, seconds = timed(lambda: net.compute_mctbtr_transfers(DATE, factors))
        print(f"compute_mctbtr_transfers: {seconds:.2f} s, {net.mctbtr_transfer_count} transfers")
    ids = [stop for stop, _, _ in net.stops]
    rng = random.Random(7)
    origins, destinations = rng.sample(ids, 40), rng.sample(ids, 200)
    for router in ("raptor", "tbtr"):
        _, seconds = timed(lambda: net.mc_frontier_table(origins, destinations, DATE, DEPARTURE, factors, 1800,
                                                         max_transfers=MAX_TRANSFERS, router=router))
        print(f"{label}: mc_frontier_table {router} 40 x 200, 1800 s window: {seconds:.2f} s")
    pairs = [tuple(rng.sample(ids, 2)) for _ in range(10)]
    _, seconds = timed(lambda: [net.pareto_oracle(a, b, DATE, DEPARTURE, factors, MAX_TRANSFERS) for a, b in pairs])
    print(f"{label}: pareto_oracle 10 pairs: {seconds:.2f} s")


def main():
    priced = priced_porto_alegre_network(DATA)
    if priced is None:
        return
    net, factors = priced
    footpaths = walking_footpaths_600(net)
    if MODE == "time":
        time_searches(net, factors, "no footpaths")
    net.set_transfers(footpaths)
    print(f"{net.transfer_count} walking footpaths (600 s)")
    if MODE == "time":
        time_searches(net, factors, "walking footpaths")
    else:
        check(net, factors)
    print(f"peak {peak_mib():.0f} MiB")


if __name__ == "__main__":
    main()
