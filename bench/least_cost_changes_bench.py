"""How the least-cost picks of two builds differ, call by call, and why the
slower ones are slower.

Every least-cost form runs twice, once under each interpreter (say, the
previous release's and this checkout's), each in a child process that
dumps its rows to an npz file: least_cost_matrix with candidates="time" on
RAPTOR and TBTR, with candidates="pareto" on McRAPTOR and McTBTR at a
25 g and a 1e-9 g bucket, the arrive-by _arrive_by_least_cost_matrix, and
on Porto Alegre least_cost_matrix_from_points (RAPTOR, TBTR) and
_arrive_by_least_cost_matrix_from_points between the hexagon centroids.

Networks: Porto Alegre (both feeds, 2019-05-13) with footpaths walked
within 600 s over the extract's streets (tarnio.streets.walking_footpaths),
and Canton Zug (2021-05-04) with crow-fly footpaths of up to 600 s at
3.6 km/h; crow-fly trip distances and factors by route type, each route's
spread by up to 20 % (--spread; bench_common.crow_fly_distances_and_factors); up to
800 origins (stops, or centroids in the point forms) spread evenly over
the list, to every stop (every centroid); departures from 13:00 over a
30-minute window (deadlines from 13:30 for arrive-by); points walk up to
600 s.

Per network and form it prints the changed cells (any column), how many of
them now pick a quicker, an equally quick or a slower journey, and the
rows that appear or vanish. Every slower pick is listed with both
journeys' seconds, rides and reported grams. With --price the children
run again from the origins of the slower picks only, with leg geometries
that name each ride's trip and stop positions, and each slower pick's two
journeys are priced ride by ride: by the least-cost key (the plain sum of
the rides' grams, metres x factor / 1000 each, newest first, snapped to
1e-10 g and rounded to 6 decimals), by the previous rule (grams rounded to
6 decimals after every ride, oldest first) and as McTBTR's labels carry
them (cumulative products from the trip's first stop, rounded after every
ride), besides the plain sum over the distances in doubles, before they
were stored in 32 bits. The replayed rows of both builds are checked
against what the forms report, bit for bit. A slower pick follows the key
when its key is lower; else it breaks the rule.

    python3 bench/least_cost_changes_bench.py [data folder] \\
        --python-before /work/venv-prev/bin/python --python-after /work/venv-lc-compare/bin/python \\
        [--networks porto-alegre,canton-zug] [--forms NAME,...] [--origins 800] [--workers 4] \\
        [--spread 0.2] [--out /tmp/least_cost_changes] [--price] [--reuse]

With --check-picks N it runs no comparison: under the interpreter that
runs it, the pareto picks from N of the origins must each be the least
(key, travel time) among the journeys mc_frontier_table lists for the cell
over the same window and bucket, or below them all.

    python3 bench/least_cost_changes_bench.py [data folder] --check-picks 100

The previous release builds in a worktree of its own with a virtual
environment of its own (git worktree add --detach ../wt-prev fea7d38;
PYTHON=... bash scripts/build.sh there). The two children run at once,
each on --workers threads: about 20 minutes on Porto Alegre (most of it
McRAPTOR and McTBTR at 1e-9 g) and one on Canton Zug with 4 workers each
on a busy 8-core machine; --origins 200 gives a first look in a quarter of
that. --reuse keeps the dumps of an earlier run with the same settings
(in --out) instead of running the children again.
"""

import argparse
import csv
import hashlib
import json
import pathlib
import struct
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS, crow_fly_distances_and_factors, install_walking_streets

NETWORKS = {
    # feeds, date, the extract of its streets (None: crow-fly footpaths, no point forms)
    "porto-alegre": (PORTO_ALEGRE_FEEDS, "2019-05-13", "porto-alegre/poa_osm.pbf"),
    "canton-zug": (["canton-zug/gtfs_ch_zg.zip"], "2021-05-04", None),
}
DEPARTURE, ARRIVAL, WINDOW = "13:00:00", "13:30:00", 1800
FOOTPATH_SECONDS = 600.0
WALKING_METRES_PER_SECOND = 1.0  # 3.6 km/h, as crow_fly_footpaths walks
POINT_WALK = dict(max_walking_time=600.0)
COLUMNS = ("from", "to", "travel_time_s", "rides", "transit_distance", "walk_distance", "emissions")
# Leg geometries that name a ride: a vertex per stop at longitude
# LON0 + trip index / SCALE and latitude stop position / SCALE.
LON0, SCALE = -170.0, 100.0


# The pareto stop forms: their router and bucket.
PARETO_FORMS = {
    "stops pareto mcraptor 25g": ("raptor", 25.0),
    "stops pareto mctbtr 25g": ("tbtr", 25.0),
    "stops pareto mcraptor 1e-9g": ("raptor", 1e-9),
    "stops pareto mctbtr 1e-9g": ("tbtr", 1e-9),
}


def stop_forms(origins, date, factors, workers):
    """{form name: call(net, origin list, geometries)} of the stop forms."""
    def least(candidates, router, bucket=25.0):
        return lambda net, chosen, geometries: net.least_cost_matrix(
            chosen, date, DEPARTURE, WINDOW, factors, candidates=candidates, bucket=bucket, router=router,
            geometries=geometries, workers=workers)
    return {
        "stops time raptor": least("time", "raptor"),
        "stops time tbtr": least("time", "tbtr"),
        **{name: least("pareto", router, bucket) for name, (router, bucket) in PARETO_FORMS.items()},
        "stops arrive-by raptor": lambda net, chosen, geometries: net._arrive_by_least_cost_matrix(
            chosen, date, ARRIVAL, WINDOW, factors, geometries=geometries, workers=workers),
    }


def point_forms(centroids, date, factors, workers):
    """{form name: call(net, origin list, geometries)} of the point forms."""
    def least(router):
        return lambda net, chosen, geometries: net.least_cost_matrix_from_points(
            chosen, centroids, date, DEPARTURE, WINDOW, factors, router=router, geometries=geometries,
            workers=workers, **POINT_WALK)
    return {
        "points time raptor": least("raptor"),
        "points time tbtr": least("tbtr"),
        "points arrive-by raptor": lambda net, chosen, geometries: net._arrive_by_least_cost_matrix_from_points(
            chosen, centroids, date, ARRIVAL, WINDOW, factors, geometries=geometries, workers=workers, **POINT_WALK),
    }


def spread_evenly(items, count):
    """At most `count` of items, evenly spread over the list."""
    if len(items) <= count:
        return list(items)
    return [items[k * len(items) // count] for k in range(count)]


# --- the child: one build's rows ---------------------------------------------


def build_network(data, name, spread):
    """(network, factors, date, footpath digest, centroids or None) as this
    interpreter's tarnio builds them, each route's factor spread by up to
    `spread`."""
    import tarnio
    from tbtr_call_bench import crow_fly_footpaths

    feeds, date, pbf = NETWORKS[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(data / feed) for feed in feeds])
    distances, factors = crow_fly_distances_and_factors(data, feeds, spread=spread)
    routable = set(net.trip_ids)
    net.set_trip_distances([row for row in distances if row[0] in routable])
    net.set_leg_geometries(*naming_geometries(net, {trip: cumulative for trip, cumulative, _ in distances}))
    centroids = None
    if pbf is None:
        crow_fly_footpaths(net, FOOTPATH_SECONDS * WALKING_METRES_PER_SECOND)
    else:
        from tarnio.streets import walking_footpaths, walking_streets

        install_walking_streets(net, walking_streets(data / pbf, net))
        net.set_transfers(walking_footpaths(net, FOOTPATH_SECONDS))
        with open(data / "porto-alegre" / "poa_hexgrid.csv", newline="") as f:
            centroids = [(float(r["lat"]), float(r["lon"])) for r in csv.DictReader(f)]
    footpaths = hashlib.sha256(repr(sorted(net._transfer_edges())).encode()).hexdigest()[:16]
    return net, factors, date, footpaths, centroids


def naming_geometries(net, cumulative_of):
    """set_leg_geometries arguments whose ride polylines name the ride: per
    routable trip its own polyline, one vertex per stop."""
    polylines, trips = [], []
    for index, trip in enumerate(net.trip_ids):
        count = len(cumulative_of[trip])
        measures = [float(k) for k in range(count)]
        polylines.append(([LON0 + index / SCALE] * count, [k / SCALE for k in range(count)], measures))
        trips.append((trip, index, measures))
    return polylines, trips


def rides_of_wkb(blob):
    """[(trip index, board position, alight position)] of a row's geometry
    built over naming_geometries, oldest ride first."""
    if blob is None:
        return []
    order = "<" if blob[0] == 1 else ">"
    kind, parts = struct.unpack_from(order + "II", blob, 1)
    assert kind % 1000 == 5, kind
    offset, rides = 9, []
    for _ in range(parts):
        part_order = "<" if blob[offset] == 1 else ">"
        _, points = struct.unpack_from(part_order + "II", blob, offset + 1)
        coordinates = struct.unpack_from(part_order + "d" * (2 * points), blob, offset + 9)
        offset += 9 + 16 * points
        trips = {round((lon - LON0) * SCALE) for lon in coordinates[0::2]}
        assert len(trips) == 1, trips
        positions = [round(lat * SCALE) for lat in coordinates[1::2]]
        rides.append((trips.pop(), positions[0], positions[-1]))
    return rides


def child(args):
    # Points on street islands reach little; the bench takes them as they are.
    warnings.filterwarnings("ignore", message=".*snapped onto street islands")
    net, factors, date, footpaths, centroids = build_network(args.data, args.network, args.spread)
    stops = [stop for stop, _, _ in net.stops]
    forms = stop_forms(stops, date, factors, args.workers)
    if centroids is not None:
        forms.update(point_forms(centroids, date, factors, args.workers))
    chosen_origins = json.loads(args.chosen) if args.chosen else None
    dump = {"trip_ids": np.array(net.trip_ids), "stop_ids": np.array(stops), "footpaths": np.array(footpaths)}
    seconds = {}
    for name in args.forms.split(","):
        if name not in forms:
            continue
        pool = stops if name.startswith("stops") else centroids
        origins = spread_evenly(pool, args.origins)
        if chosen_origins is not None:
            if name not in chosen_origins:
                continue
            origins = [origins[k] for k in chosen_origins[name]]
        if "tbtr" in name and "pareto" in name:
            net.compute_mctbtr_transfers(date, factors)
        elif "tbtr" in name:
            net.compute_tbtr_transfers(date)
        started = time.perf_counter()
        rows = forms[name](net, origins, chosen_origins is not None)
        seconds[name] = time.perf_counter() - started
        for column in COLUMNS:
            dump[f"{name}/{column}"] = np.asarray(rows[column])
        if chosen_origins is not None:
            rides = [rides_of_wkb(blob) for blob in rows["geometry"]]
            dump[f"{name}/ride_counts"] = np.array([len(r) for r in rides], dtype=np.uint32)
            dump[f"{name}/rides_flat"] = np.array([x for r in rides for x in r], dtype=np.int64).reshape(-1, 3)
        print(f"  {args.network} {args.side} {name}: {len(rows['from'])} rows, {seconds[name]:.1f} s", flush=True)
    dump["seconds"] = np.array(json.dumps(seconds))
    np.savez(args.dump, **dump)


# --- the parent: comparing two dumps -----------------------------------------


def run_children(args, network, forms, label, chosen=None):
    """Runs the two builds' children at once, each on --workers threads;
    returns their dumps, before then after."""
    children, paths = [], []
    for side, python in (("before", args.python_before), ("after", args.python_after)):
        path = args.out / f"{network}-{side}-{label}.npz"
        paths.append(path)
        if args.reuse and path.exists() and chosen is None:
            continue
        print(f"{network}: {side} on {python}", flush=True)
        command = [python, str(pathlib.Path(__file__).resolve()), str(args.data), "--dump", str(path),
                   "--network", network, "--side", side, "--forms", forms, "--origins", str(args.origins),
                   "--workers", str(args.workers), "--spread", repr(args.spread)]
        if chosen is not None:
            command += ["--chosen", json.dumps(chosen)]
        children.append(subprocess.Popen(command, cwd=pathlib.Path(__file__).resolve().parent))
    for process in children:
        if process.wait() != 0:
            raise SystemExit(f"a child failed: {process.args}")
    return [np.load(path) for path in paths]


def rows_by_cell(dump, name):
    """{(from, to): row index} and the columns of one form."""
    columns = {column: dump[f"{name}/{column}"] for column in COLUMNS}
    cells = {(int(f), int(t)): k for k, (f, t) in enumerate(zip(columns["from"], columns["to"]))}
    return cells, columns


def describe(dump, name, cell):
    """A cell as the form's origin and destination: stop ids, or the
    positions of the origin among the form's origins and of the
    destination point."""
    if name.startswith("stops"):
        stops = dump["stop_ids"]
        return f"origin {cell[0]} -> stop {stops[cell[1]]}"
    return f"origin {cell[0]} -> point {cell[1]}"


def compare(before, after, name):
    """(counts, slower picks) of one form: the picks as (cell, before row,
    after row), rows as (seconds, rides, grams, metres ridden, metres
    walked)."""
    columns = [{c: dump[f"{name}/{c}"] for c in COLUMNS} for dump in (before, after)]
    keys = [(c["from"].astype(np.int64) << 32) | c["to"].astype(np.int64) for c in columns]
    common, at_before, at_after = np.intersect1d(*keys, assume_unique=True, return_indices=True)
    b = {c: v[at_before] for c, v in columns[0].items()}
    a = {c: v[at_after] for c, v in columns[1].items()}
    changed = np.zeros(len(common), dtype=bool)
    for column in COLUMNS[2:]:
        same = b[column] == a[column]
        if b[column].dtype.kind == "f":
            same |= np.isnan(b[column]) & np.isnan(a[column])
        changed |= ~same
    t0, t1 = b["travel_time_s"].astype(np.int64), a["travel_time_s"].astype(np.int64)
    counts = dict(changed=int(changed.sum()), quicker=int((changed & (t1 < t0)).sum()),
                  equal=int((changed & (t1 == t0)).sum()), slower=int((changed & (t1 > t0)).sum()),
                  appear=len(keys[1]) - len(common), vanish=len(keys[0]) - len(common), cells=len(keys[1]))
    row = lambda side, k: tuple(side[c][k].item() for c in COLUMNS[2:])
    slower = [((int(b["from"][k]), int(b["to"][k])), row(b, k), row(a, k)) for k in np.flatnonzero(changed & (t1 > t0))]
    return counts, slower


# --- pricing a journey -------------------------------------------------------


def leg_metres(d, board, alight):
    """A ride's metres as a cost row takes them: the single-precision
    difference of the two stored distances, widened."""
    return float(np.float32(d[alight]) - np.float32(d[board]))


class Pricing:
    """The trips' distances (as stored, and as the bench computed them in
    doubles) and factors of a network, to price journeys ride by ride."""

    def __init__(self, data, network, spread):
        tests = pathlib.Path(__file__).resolve().parents[1] / "tests"
        sys.path[:0] = [str(tests), str(tests / "python")]
        from ride_reference import least_cost_key, round6

        self.least_cost_key, self.round6 = least_cost_key, round6
        distances, factors = crow_fly_distances_and_factors(data, NETWORKS[network][0], spread=spread)
        self.stored = {trip: np.asarray(c, dtype=np.float32) for trip, c, _ in distances}
        self.doubles = {trip: c for trip, c, _ in distances}
        self.factor = dict(factors)

    def prices(self, rides):
        """A journey's grams, rides oldest first as (trip id, board,
        alight): "plain", the sum of its rides' grams newest first as a row
        sums them; "rounded", rounded after every ride, oldest first (the
        previous rule; McRAPTOR's labels); "mctbtr", McTBTR's label grams
        (cumulative products from the trip's first stop, rounded after
        every ride); "doubles", the plain sum over the distances before
        they were stored in 32 bits."""
        grams = [leg_metres(self.stored[t], b, a) / 1000.0 * self.factor[t] for t, b, a in rides]
        plain = 0.0
        for ride in reversed(grams):
            plain += ride
        rounded = mctbtr = doubles = 0.0
        for ride, (t, b, a) in zip(grams, rides):
            rounded = self.round6(ride + rounded)
            d, f = self.stored[t], self.factor[t]
            mctbtr = self.round6((leg_metres(d, 0, a) / 1000.0 * f - leg_metres(d, 0, b) / 1000.0 * f) + mctbtr)
            doubles += (self.doubles[t][a] - self.doubles[t][b]) / 1000.0 * f
        return dict(plain=plain, rounded=rounded, mctbtr=mctbtr, doubles=doubles, key=self.least_cost_key(plain))


def reported_as(name):
    """Which price a form reports in its emissions column."""
    return "mctbtr" if "mctbtr" in name else "rounded" if "mcraptor" in name else "plain"


def replayed_journeys(dump, name, chosen):
    """{(origin position, destination): (rides, row)} of a replay dump."""
    trip_ids = [str(t) for t in dump["trip_ids"]]
    flat = dump[f"{name}/rides_flat"]
    starts = [0] + np.cumsum(dump[f"{name}/ride_counts"]).tolist()
    cells, columns = rows_by_cell(dump, name)
    journeys = {}
    for (origin, to), k in cells.items():
        rides = [(trip_ids[t], int(b), int(a)) for t, b, a in flat[starts[k]:starts[k + 1]]]
        journeys[(chosen[origin], to)] = (rides, tuple(columns[c][k].item() for c in COLUMNS[2:]))
    return journeys


def why(before, after, reported):
    """(verdict, cause, how the reported grams moved) of a slower pick from
    its two journeys' prices."""
    verdict = "follows the key" if after["key"] < before["key"] else "breaks the rule"
    apart = after["doubles"] - before["doubles"]
    if abs(apart) <= 1e-9:
        cause = "the same grams in doubles: the 32-bit distances split them apart"
    elif abs(apart) < 1e-6:
        cause = "under a microgram apart in doubles"
    else:
        cause = "a microgram or more " + ("cleaner" if apart < 0 else "dirtier") + " in doubles"
    move = after[reported] - before[reported]
    moved = "reported lower" if move < 0 else "reported equal" if move == 0 else "reported higher"
    return verdict, cause, moved


def price_slower(pricing, name, slower, before, after):
    """Prints each slower pick's two journeys priced and why the pick moved;
    returns {(verdict, cause, reported move): [(seconds slower, micrograms
    of key less)]}."""
    chosen = sorted({cell[0] for cell, _, _ in slower})
    sides = [replayed_journeys(dump, name, chosen) for dump in (before, after)]
    met = sum(pricing.prices(rides)[reported_as(name)] == row[4]
              for side in sides for rides, row in side.values())
    print(f"    the replayed rows of both builds priced as reported: {met} of {sum(map(len, sides))} bit for bit")
    classes = {}
    for cell, row_before, row_after in slower:
        journeys = [side[cell] for side in sides]
        assert [row for _, row in journeys] == [row_before, row_after], (name, cell, journeys)
        p0, p1 = (pricing.prices(rides) for rides, _ in journeys)
        verdict, cause, moved = why(p0, p1, reported_as(name))
        classes.setdefault((verdict, cause, moved), []).append((row_after[0] - row_before[0], p0["key"] - p1["key"]))
        print(f"    {describe(after, name, cell)}: {verdict}, {cause}, {moved}: {row_before[0]} -> {row_after[0]} s; "
              f"key {p0['key']:.0f} -> {p1['key']:.0f} ug; plain {p0['plain']:.9f} -> {p1['plain']:.9f}; "
              f"ride by ride {p0['rounded']:.6f} -> {p1['rounded']:.6f}; "
              f"McTBTR labels {p0['mctbtr']:.6f} -> {p1['mctbtr']:.6f}; doubles {p1['doubles'] - p0['doubles']:+.3g} g")
        for label, (rides, _) in zip(("before", "after"), journeys):
            print(f"      {label}: " + " | ".join(f"{t} {b}->{a}" for t, b, a in rides))
    return classes


def check_picks(args):
    """Within this interpreter's build: whether every pareto pick from
    --check-picks origins is the least (key, travel time) of the journeys
    mc_frontier_table lists for its cell over the same window and bucket
    (or below them all: the folds see journeys a front drops later)."""
    for network in args.networks.split(","):
        net, factors, date, _, _ = build_network(args.data, network, args.spread)
        pricing = Pricing(args.data, network, args.spread)
        stops, trip_ids = [stop for stop, _, _ in net.stops], net.trip_ids
        origins = spread_evenly(spread_evenly(stops, args.origins), args.check_picks)
        for name, (router, bucket) in PARETO_FORMS.items():
            if name not in args.forms.split(","):
                continue
            if router == "tbtr":
                net.compute_mctbtr_transfers(date, factors)
            picks = stop_forms(origins, date, factors, args.workers)[name](net, origins, True)
            table = net.mc_frontier_table(origins, stops, date, DEPARTURE, factors, WINDOW, bucket=bucket,
                                          router=router)
            least = {}
            for cell in zip(table["from_index"].tolist(), table["to_index"].tolist(),
                            table["emissions"].tolist(), table["travel_time_s"].tolist()):
                offered = (pricing.least_cost_key(cell[2]), cell[3])
                least[cell[:2]] = min(least.get(cell[:2], offered), offered)
            counts = dict.fromkeys(("the least", "below them all", "beaten", "not listed"), 0)
            for k, cell in enumerate(zip(picks["from"].tolist(), picks["to"].tolist())):
                rides = [(trip_ids[t], b, a) for t, b, a in rides_of_wkb(picks["geometry"][k])]
                pick = (pricing.prices(rides)["key"], int(picks["travel_time_s"][k]))
                listed = least.get(cell)
                counts["not listed" if listed is None else "the least" if listed == pick else
                       "below them all" if pick < listed else "beaten"] += 1
            print(f"{network} {name} from {len(origins)} origins: of {len(picks['from'])} picks, "
                  + ", ".join(f"{n} {kind}" for kind, n in counts.items())
                  + " of the frontier's journeys (not listed: an origin's own stop)", flush=True)


def parent(args):
    out = args.out
    out.mkdir(parents=True, exist_ok=True)
    settings = f"origins{args.origins}-workers{args.workers}-spread{args.spread:g}"
    for network in args.networks.split(","):
        if not all((args.data / feed).exists() for feed in NETWORKS[network][0]):
            print(f"{network}: no feeds under {args.data}")
            continue
        before, after = run_children(args, network, args.forms, settings)
        if str(before["footpaths"]) != str(after["footpaths"]):
            print(f"{network}: the two builds installed other footpaths; the picks are not comparable")
        seconds = [json.loads(str(d["seconds"])) for d in (before, after)]
        priced_forms = {}
        for name in args.forms.split(","):
            if f"{name}/from" not in after.files:
                continue
            counts, slower = compare(before, after, name)
            print(f"{network} {name}: {counts['changed']} of {counts['cells']} cells changed: "
                  f"{counts['quicker']} quicker, {counts['equal']} equally quick, {counts['slower']} slower; "
                  f"{counts['appear']} rows appear, {counts['vanish']} vanish "
                  f"({seconds[0].get(name, 0):.0f} s before, {seconds[1].get(name, 0):.0f} s after)", flush=True)
            for cell, row0, row1 in slower:
                print(f"    {describe(after, name, cell)}: {row0[0]} s, {row0[1]} rides, {row0[4]:.6f} g  ->  "
                      f"{row1[0]} s, {row1[1]} rides, {row1[4]:.6f} g")
            if slower:
                priced_forms[name] = slower
        if args.price and priced_forms:
            price_network(args, network, priced_forms)


def price_network(args, network, priced_forms):
    chosen = {name: sorted({cell[0] for cell, _, _ in slower}) for name, slower in priced_forms.items()}
    replays = run_children(args, network, ",".join(priced_forms), "replay", chosen)
    pricing = Pricing(args.data, network, args.spread)
    for name, slower in priced_forms.items():
        print(f"{network} {name}: the slower picks priced")
        classes = price_slower(pricing, name, slower, *replays)
        for (verdict, cause, moved), picks in sorted(classes.items()):
            slower_by, keys_apart = sorted(s for s, _ in picks), sorted(k for _, k in picks)
            print(f"{network} {name}: {len(picks)} {verdict}: {cause}, {moved}; slower by {slower_by[0]} ... "
                  f"{slower_by[-1]} s (median {slower_by[len(picks) // 2]}), keys {keys_apart[0]:.0f} ... "
                  f"{keys_apart[-1]:.0f} ug apart")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("data", nargs="?", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--python-before")
    parser.add_argument("--python-after", default=sys.executable)
    parser.add_argument("--networks", default="porto-alegre,canton-zug")
    all_forms = list(stop_forms([], "", [], None)) + list(point_forms([], "", [], None))
    parser.add_argument("--forms", default=",".join(all_forms))
    parser.add_argument("--origins", type=int, default=800)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--spread", type=float, default=0.2, help="each route's factor within this share of its type's")
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path(tempfile.gettempdir()) / "least_cost_changes")
    parser.add_argument("--price", action="store_true")
    parser.add_argument("--reuse", action="store_true")
    parser.add_argument("--check-picks", type=int, metavar="ORIGINS",
                        help="instead: check this build's pareto picks against its frontier tables")
    parser.add_argument("--dump", type=pathlib.Path, help=argparse.SUPPRESS)
    parser.add_argument("--network", help=argparse.SUPPRESS)
    parser.add_argument("--side", help=argparse.SUPPRESS)
    parser.add_argument("--chosen", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.dump is not None:
        child(args)
    elif args.check_picks:
        check_picks(args)
    elif args.python_before is None:
        parser.error("--python-before is needed")
    else:
        parent(args)


if __name__ == "__main__":
    main()
