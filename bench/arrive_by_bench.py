"""Arrive-by matrix benchmark on the Porto Alegre network (buses and metro,
which run from 11:00 to 17:00 in the sample): 1,000 x 1,000 stops with the
deadline 15:00 beside the forward travel_time_matrix of the same size (one
backward search per destination against one forward search per origin), a
one-hour window with three percentiles for 200 x 1,000 stops, the table
form with one access and egress stop per row, and the point forms between
500 hexagon centroids over the OpenStreetMap walking network. Then the
analyses over one backward search: _arrive_by_reaches beside the matrix
column of every stop to the same destination, percentile reaches over an
hour and over the whole clock, _arrive_by_nearest from every stop to 50
destinations beside 50 _arrive_by_reaches calls, and
_arrive_by_nearest_points for 1,000 origins and 50 destinations beside the
arrive-by point matrix on the same points. Then single queries, 300 of
each, in process CPU per call: arrive-by travel times, reaches and routes
beside forward travel times and routes, with the day timetables the network
keeps for them. Last, the share of linking in
the 500 x 500 point matrix (both point sets' stop links and the direct
walks between them, process CPU seconds over all workers), without and
then with the walking hierarchy installed.

With `workers`, only the 1,000 x 1,000 arrive-by stop matrix on 1, 2, 4
and 8 workers, three calls each after a warm-up: the least wall seconds,
the median of the process's CPU seconds over all workers, and each
against one worker's. CPU rising with the workers shows contention for
memory or shared state, however loaded the machine is (the load average
is printed with each line).

    python3 bench/arrive_by_bench.py [data folder] [workers]
"""

import csv
import os
import pathlib
import random
import sys
import time

import tarnio

from bench_common import DEFAULT_DATA, peak_mib, porto_alegre_network, rate_line
from bench_common import timed as bench_timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
WORKERS_ONLY = len(sys.argv) > 2 and sys.argv[2] == "workers"
DATE = "2019-05-13"


def timed(label, count, unit, run):
    result, elapsed = bench_timed(run)
    print(rate_line(label, elapsed, count, unit, width=58))
    return result


def main():
    net = porto_alegre_network(DATA)
    if net is None:
        return
    stops = [s[0] for s in net.stops]
    rng = random.Random(1)
    origins = rng.choices(stops, k=1000)
    destinations = rng.choices(stops, k=1000)
    width = tarnio._tarnio._probe_workers()
    print(f"{net.stop_count} stops, {net.trip_count} trips, {width} workers")
    if WORKERS_ONLY:
        workers_sweep(net, origins, destinations)
        return

    for workers in (None, 1):
        label = f"{width} workers" if workers is None else "1 worker"
        forward = timed(f"travel_time_matrix 1,000 origins 14:00 ({label})", len(origins), "origins",
                        lambda: net.travel_time_matrix(origins, DATE, "14:00:00", router="raptor", workers=workers))
        arrive_by = timed(f"_arrive_by_time_matrix 1,000 x 1,000 by 15:00 ({label})", len(destinations),
                          "destinations",
                          lambda: net._arrive_by_time_matrix(origins, destinations, DATE, "15:00:00", workers=workers))
    print(f"reached cells: forward {(forward != 2**32 - 1).mean():.2f}, arrive-by {(arrive_by != 2**32 - 1).mean():.2f}")
    timed("_arrive_by_time_percentiles 200 x 1,000, 3600 s, 3 pcts", len(destinations), "destinations",
          lambda: net._arrive_by_time_percentiles(origins[:200], destinations, DATE, "14:00:00", 3600, [10, 50, 90]))
    tables = [[(s, 60)] for s in origins]
    timed("_arrive_by_time_matrix_with_access 1,000 x 1,000 by 15:00", len(destinations), "destinations",
          lambda: net._arrive_by_time_matrix_with_access(tables, [[(s, 60)] for s in destinations], DATE,
                                                         "15:00:00"))
    reaches_bench(net, stops)
    single_query_bench(net, stops)
    points_bench(net)


def workers_sweep(net, origins, destinations, runs=3):
    """After one warm-up call, `runs` calls per worker count: the least wall
    seconds and the median CPU seconds, each against one worker's."""
    def call(workers):
        return net._arrive_by_time_matrix(origins, destinations, DATE, "15:00:00", workers=workers)

    call(None)
    first = None
    for workers in (1, 2, 4, 8):
        load = os.getloadavg()[0]
        walls, cpus = [], []
        for _ in range(runs):
            cpu_started, wall_started = time.process_time(), time.perf_counter()
            call(workers)
            walls.append(time.perf_counter() - wall_started)
            cpus.append(time.process_time() - cpu_started)
        wall, cpu = min(walls), sorted(cpus)[runs // 2]
        first = first or (wall, cpu)
        print(f"_arrive_by_time_matrix 1,000 x 1,000, {workers} workers: {wall:7.3f} s wall "
              f"({first[0] / wall:5.2f}x one)  {cpu:7.3f} s CPU ({cpu / first[1]:5.2f}x one)  load {load:5.1f}")


def best_of(runs, run):
    """(the last result, the least wall seconds of `runs` calls)."""
    results = [bench_timed(run) for _ in range(runs)]
    return results[-1][0], min(seconds for _, seconds in results)


def ratio_line(label, seconds, baseline):
    print(f"{label:<58} {seconds:8.3f} s  {seconds / baseline:6.2f} x  peak {peak_mib():7.1f} MiB")


def reaches_bench(net, stops):
    none = ([], [], [])
    destination = stops[len(stops) // 2]
    _, column = best_of(5, lambda: net._arrive_by_time_matrix(stops, [destination], DATE, "15:00:00"))
    ratio_line("_arrive_by_time_matrix every stop x 1 by 15:00 (best of 5)", column, column)
    reaches, one = best_of(5, lambda: net._arrive_by_reaches([(destination, 0)], DATE, "15:00:00", 7, *none))
    ratio_line(f"_arrive_by_reaches by 15:00, {len(reaches)} stops (best of 5)", one, column)
    hour_reaches, hour = best_of(3, lambda: net._arrive_by_percentile_reaches(
        [(destination, 0)], DATE, "14:00:00", 3600, 50.0, 7, *none))
    ratio_line(f"_arrive_by_percentile_reaches 1 h, p50, {len(hour_reaches)} stops", hour, one)
    _, clock = best_of(3, lambda: net._arrive_by_percentile_reaches(
        [(destination, 0)], DATE, "00:00:00", 2**32 - 1, 50.0, 7, *none))
    ratio_line("_arrive_by_percentile_reaches whole clock, p50 (vs the hour)", clock, hour)

    targets = random.Random(3).sample(stops, 50)
    _, fan_out = best_of(3, lambda: [net._arrive_by_reaches([(t, 0)], DATE, "15:00:00", 7, *none) for t in targets])
    ratio_line("50 x _arrive_by_reaches by 15:00", fan_out, fan_out)
    nearest, tagged = best_of(3, lambda: net._arrive_by_nearest(stops, targets, DATE, "15:00:00", 7, *none))
    ratio_line(f"_arrive_by_nearest {len(stops)} x 50 by 15:00", tagged, fan_out)
    print(f"origins with a nearest destination {sum(n is not None for n in nearest) / len(nearest):.2f}")


def single_query_bench(net, stops):
    rng = random.Random(5)
    ends = [(rng.choice(stops), rng.choice(stops)) for _ in range(300)]
    queries = {
        "travel_times_from_stop arrive_by by 15:00": lambda a, b: net.travel_times_from_stop(
            b, DATE, "15:00:00", arrive_by=True),
        "_arrive_by_reaches by 15:00": lambda a, b: net._arrive_by_reaches([(b, 0)], DATE, "15:00:00", 7, [], [], []),
        "route_between_stops arrive_by by 15:00": lambda a, b: net.route_between_stops(
            a, b, DATE, "15:00:00", arrive_by=True, geometries=False),
        "travel_times_from_stop 14:00": lambda a, b: net.travel_times_from_stop(a, DATE, "14:00:00"),
        "route_between_stops 14:00": lambda a, b: net.route_between_stops(a, b, DATE, "14:00:00", geometries=False),
    }
    for label, query in queries.items():
        _, seconds = cpu_timed(lambda: [query(a, b) for a, b in ends])
        print(f"{label + ', 300 calls':<58} {seconds / len(ends) * 1e3:8.3f} ms CPU per call")
    kept, size = net._day_timetable_cache
    print(f"day timetables kept {kept}, {size / 2**20:.2f} MiB")


def points_bench(net):
    try:
        from tarnio.streets import walking_streets
    except ImportError:
        print("no osmium: point forms skipped")
        return
    payload = walking_streets(DATA / "porto-alegre" / "poa_osm.pbf", net)
    net.set_street_network(payload["vertex_count"], payload["edges"].tolist(),
                           payload["coordinate_offsets"].tolist(), payload["longitudes"].tolist(),
                           payload["latitudes"].tolist(), payload["stop_links"].tolist())
    with open(DATA / "porto-alegre" / "poa_hexgrid.csv") as file:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    points = random.Random(2).sample(cells, 500)
    result = timed("_arrive_by_time_matrix_from_points 500 x 500 by 15:00", len(points), "destinations",
                   lambda: net._arrive_by_time_matrix_from_points(points, points, DATE, "15:00:00"))
    print(f"reached cells {(result['matrix'] != 2**32 - 1).mean():.2f}, "
          f"unsnapped {len(result['unsnapped_from'])} of {len(points)}")
    timed("_arrive_by_time_percentiles_from_points 500 x 500, 3600 s, 3 pcts", len(points), "destinations",
          lambda: net._arrive_by_time_percentiles_from_points(points, points, DATE, "14:00:00", 3600, [10, 50, 90]))
    rng = random.Random(4)
    origins, targets = rng.choices(cells, k=1000), rng.sample(cells, 50)
    _, matrix = best_of(3, lambda: net._arrive_by_time_matrix_from_points(origins, targets, DATE, "15:00:00"))
    ratio_line("_arrive_by_time_matrix_from_points 1,000 x 50 by 15:00", matrix, matrix)
    nearest, tagged = best_of(3, lambda: net._arrive_by_nearest_points(origins, targets, DATE, "15:00:00"))
    ratio_line("_arrive_by_nearest_points 1,000 x 50 by 15:00", tagged, matrix)
    print(f"origins with a nearest destination {sum(c != 2**32 - 1 for c in nearest['costs']) / len(origins):.2f}")
    linking_share(net, points, "no hierarchy")
    net.install_walking_hierarchy()
    linking_share(net, points, "walking hierarchy")


def cpu_timed(run):
    """(what run() returned, the process CPU seconds it took on all threads)."""
    started = time.process_time()
    result = run()
    return result, time.process_time() - started


def linking_share(net, points, label):
    """The arrive-by point matrix over `points` beside what it links: the
    stop links of both point sets (the call links them together) and the
    direct walks between them."""
    links, linking = cpu_timed(lambda: net._link_walking_stops(points + points))
    _, walks = cpu_timed(lambda: net._walk_matrix(points, points))
    _, whole = cpu_timed(lambda: net._arrive_by_time_matrix_from_points(points, points, DATE, "15:00:00"))
    per_point = sum(len(l) for l in links if l) / max(1, sum(l is not None for l in links))
    print(f"{label}: {len(points)} x {len(points)} point matrix {whole:7.2f} s CPU; linking {linking:5.2f} s "
          f"({linking / whole:.1%}), direct walks {walks:5.2f} s ({walks / whole:.1%}), "
          f"{per_point:.0f} stops per point")


if __name__ == "__main__":
    main()
