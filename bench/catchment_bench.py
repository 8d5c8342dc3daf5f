"""Catchment fields and accessibility from stops on Porto Alegre (buses and
metro; the transit parts at 13:00 on 2019-05-13, deadlines at 15:00):

- forward walking fields from hexagon centroids with 300 stop costs at
  1,800 s (fields per second on one core);
- arrive-by walking fields from 300 stop seeds of _arrive_by_reaches;
- the wheelchair directed field beside the walking field from the same
  points and cutoff (the ratio of their times);
- _accessibility_from_stops from 1,000 stops to every stop with the
  hexagon opportunities beside travel_time_matrix followed by
  aggregate_opportunity_sums, each with its own peak memory, from the stops
  and on the door-to-door branch (whole-day ULTRA over the walking graph).

    python3 bench/catchment_bench.py [data folder]
"""

import csv
import math
import pathlib
import random
import sys
import time

import numpy as np

import tarnio

from bench_common import DEFAULT_DATA, porto_alegre_network

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
DATE = "2019-05-13"
CUTOFF = 1800.0
SPEED = 1.0
SNAP = 1600.0
FIELDS = ("population", "schools", "jobs", "healthcare")
BUDGETS = [900.0, 1800.0, 3600.0]


def reset_peak():
    """Starts a new peak-memory measurement (Linux: VmHWM back to VmRSS)."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def peak_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return math.nan


def per_call(calls, run):
    """(processor seconds per call, the last result)."""
    started = time.process_time()
    for _ in range(calls):
        result = run()
    return (time.process_time() - started) / calls, result


def measured(run):
    """(wall seconds, peak MiB during the run, result)."""
    reset_peak()
    started = time.perf_counter()
    result = run()
    return time.perf_counter() - started, peak_mib(), result


def install_streets(net, pbf):
    from tarnio.streets import multimodal_streets, walking_streets

    walking = walking_streets(pbf, net)
    net.set_street_network(walking["vertex_count"], walking["edges"].tolist(), walking["coordinate_offsets"].tolist(),
                           walking["longitudes"].tolist(), walking["latitudes"].tolist(),
                           walking["stop_links"].tolist())
    net.set_multimodal_streets(**multimodal_streets(pbf, ["walk", "wheelchair"]))


def stop_opportunities(stops, path):
    """Each hexagon's opportunities added to its nearest stop, flat."""
    lat = np.array([s[1] if s[1] is not None else math.nan for s in stops])
    lon = np.array([s[2] if s[2] is not None else math.nan for s in stops])
    values = np.zeros((len(stops), len(FIELDS)))
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            hex_lat, hex_lon = float(row["lat"]), float(row["lon"])
            dx = (lon - hex_lon) * math.cos(math.radians(hex_lat))
            values[int(np.nanargmin(dx * dx + (lat - hex_lat) ** 2))] += [float(row[n] or 0) for n in FIELDS]
    return values.ravel().tolist()


def field_bench(net, points, ids):
    # 300 stop costs: a row of the time matrix from a central stop, nearest first.
    row = net.travel_time_matrix([ids[len(ids) // 2]], DATE, "13:00:00")[0]
    reached = [s for s in np.argsort(row, kind="stable") if row[s] != 2**32 - 1]
    costs = [(int(s), float(row[s])) for s in reached[:300]]
    print(f"{len(points)} points, {len(costs)} stop costs at most {costs[-1][1]:.0f} s, cutoff {CUTOFF:.0f} s")

    def each(run):
        started = time.process_time()
        sizes = [len(run(p)[0]) for p in points]
        return (time.process_time() - started) / len(points), sum(sizes) / len(sizes)

    walk_plain, walk_size = each(lambda p: net._catchment_walk_field(p, [], SPEED, CUTOFF, SNAP))
    walk_costs, costs_size = each(lambda p: net._catchment_walk_field(p, costs, SPEED, CUTOFF, SNAP))
    chair_plain, chair_size = each(lambda p: net._catchment_directed_field(p, [], "wheelchair", CUTOFF, SNAP))
    chair_costs, _ = each(lambda p: net._catchment_directed_field(p, costs, "wheelchair", CUTOFF, SNAP))
    print(f"walking field, no stops          {walk_plain * 1e3:8.3f} ms  {1 / walk_plain:8.1f} fields/s  "
          f"{walk_size:8.0f} vertices")
    print(f"walking field, 300 stop costs    {walk_costs * 1e3:8.3f} ms  {1 / walk_costs:8.1f} fields/s  "
          f"{costs_size:8.0f} vertices")
    print(f"wheelchair field, no stops       {chair_plain * 1e3:8.3f} ms  {chair_plain / walk_plain:6.2f} x walking  "
          f"{chair_size:8.0f} vertices")
    print(f"wheelchair field, 300 stop costs {chair_costs * 1e3:8.3f} ms  {chair_costs / walk_costs:6.2f} x walking")

    deadline = 15 * 3600
    destination = ids[reached[0]]
    reaches = net._arrive_by_reaches([(destination, 0)], DATE, "15:00:00", 7, [], [], [])
    seeds = sorted(((s, float(deadline - d), r, float(deadline - a)) for s, d, r, a in reaches),
                   key=lambda seed: seed[1])[:300]
    slack = max(seed[3] for seed in seeds)
    arrive_by, size = each(lambda p: net._arrive_by_catchment_walk_field(p, seeds, SPEED, CUTOFF + slack, SNAP))
    print(f"arrive-by field, {len(seeds)} seeds       {arrive_by * 1e3:8.3f} ms  {1 / arrive_by:8.1f} fields/s  "
          f"{size:8.0f} vertices")


def accessibility_bench(net, origins, ids, opportunities, label):
    args = (DATE, "13:00:00", 7, "auto", [], [], [], 3.6, 1800.0, 1600.0)
    # Warm: the door-to-door branch links every stop coordinate once and
    # keeps the table for later calls with the same walking arguments.
    net.travel_time_matrix(origins[:10], DATE, "13:00:00", max_walking_time=1800.0)
    for workers in (1, None):
        pool = "1 worker" if workers == 1 else f"{tarnio._tarnio._probe_workers()} workers"
        sums_seconds, sums_peak, sums = measured(lambda: net._accessibility_from_stops(
            origins, ids, opportunities, len(FIELDS), BUDGETS, "step", None, *args, workers=workers))

        def matrix_then_sums():
            matrix = net.travel_time_matrix(origins, DATE, "13:00:00", max_walking_time=1800.0, workers=workers)
            return tarnio._tarnio.aggregate_opportunity_sums(matrix, opportunities, len(FIELDS), BUDGETS, "step",
                                                             None, workers=workers)

        pair_seconds, pair_peak, reference = measured(matrix_then_sums)
        assert sums.tobytes() == reference.tobytes()
        # The times: the best of three alternating runs of each.
        for _ in range(2):
            sums_seconds = min(sums_seconds, measured(lambda: net._accessibility_from_stops(
                origins, ids, opportunities, len(FIELDS), BUDGETS, "step", None, *args, workers=workers))[0])
            pair_seconds = min(pair_seconds, measured(matrix_then_sums)[0])
        print(f"{label} ({pool}): _accessibility_from_stops {sums_seconds:7.3f} s  peak {sums_peak:7.1f} MiB; "
              f"matrix + sums {pair_seconds:7.3f} s  peak {pair_peak:7.1f} MiB; "
              f"time ratio {sums_seconds / pair_seconds:5.2f}")


def main():
    pbf = DATA / "porto-alegre" / "poa_osm.pbf"
    hexgrid = DATA / "porto-alegre" / "poa_hexgrid.csv"
    net = porto_alegre_network(DATA)
    if net is None or not pbf.exists():
        print("no Porto Alegre data")
        return
    install_streets(net, pbf)
    ids = [s[0] for s in net.stops]
    with open(hexgrid, newline="") as f:
        centroids = [(float(r["lat"]), float(r["lon"])) for r in csv.DictReader(f)]
    # Centroids that snap to both graphs, so every field spreads.
    points = [p for p in centroids if len(net._catchment_walk_field(p, [], SPEED, 0.0, SNAP)[0]) or
              net._link_walking_stops([p])[0] is not None]
    points = [p for p in points if len(net._catchment_directed_field(p, [], "wheelchair", 60.0, SNAP)[0])][:200]
    field_bench(net, points, ids)

    opportunities = stop_opportunities(net.stops, hexgrid)
    origins = random.Random(1).choices(ids, k=1000)
    accessibility_bench(net, origins, ids, opportunities, "from stops")
    net.compute_ultra_shortcuts()
    accessibility_bench(net, origins, ids, opportunities, "door to door")


if __name__ == "__main__":
    main()
