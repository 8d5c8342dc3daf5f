"""The nearest destination of a set, arrive-by, against the matrix whose
per-row argmin gives the same answer, on Porto Alegre (buses and metro)
with the walking footpaths of the OpenStreetMap extract within 600 s,
deadline 15:00 on 2019-05-13, one worker:

- `_arrive_by_nearest` from every stop to 60 and 240 destinations spread
  evenly over the stops, beside `_arrive_by_time_matrix` of the same
  origins and destinations;
- `_arrive_by_nearest_points` from 1,000 hexagon centroids to 60 and 240
  others, beside `_arrive_by_time_matrix_from_points` of the same points.

The two calls of a pair run interleaved, best of three each (wall and
process CPU seconds); every pair also checks that the nearest answers are the matrix's per-row argmin
(lowest duration, then lowest destination index). Printed per pair: both
times, their ratio, and per form the time at 240 destinations against the
time at 60.

    python3 bench/nearest_bench.py [data folder] [destinations ...]
"""

import csv
import sys
import time
import warnings

import numpy as np

from bench_common import data_folder, install_walking_streets, porto_alegre_network

DATE = "2019-05-13"
DEADLINE = "15:00:00"
UNREACHABLE = 2**32 - 1
NONE = ([], [], [])
RUNS = 3
POINT_ORIGINS = 1000


def interleaved_best(runs, first, second):
    """(first's last result, second's last result, least (wall, CPU)
    seconds of each), the two calls taking turns. On a loaded machine the
    process's CPU seconds (one worker) move less than the wall seconds."""
    times = ([], [])
    results = [None, None]
    for _ in range(runs):
        for i, call in enumerate((first, second)):
            wall, cpu = time.perf_counter(), time.process_time()
            results[i] = call()
            times[i].append((time.perf_counter() - wall, time.process_time() - cpu))
    best = [(min(t[0] for t in ts), min(t[1] for t in ts)) for ts in times]
    return results[0], results[1], best[0], best[1]


def argmin_rows(matrix):
    """Per row (duration, column) of the least duration, the lowest column
    on ties; None where the row reaches nothing."""
    answers = []
    for row in matrix:
        k = int(np.argmin(row))
        answers.append(None if row[k] == UNREACHABLE else (int(row[k]), k))
    return answers


def spread(items, count):
    return [items[i * len(items) // count] for i in range(count)]


def stop_pair(net, origins, stops, count):
    destinations = spread(stops, count)
    nearest, matrix, fast, fan_out = interleaved_best(
        RUNS,
        lambda: net._arrive_by_nearest(origins, destinations, DATE, DEADLINE, 7, *NONE, workers=1),
        lambda: net._arrive_by_time_matrix(origins, destinations, DATE, DEADLINE, workers=1))
    agrees = nearest == argmin_rows(matrix)
    return fast, fan_out, agrees


def point_pair(net, origins, cells, count):
    destinations = spread(cells, count)
    nearest, matrix, fast, fan_out = interleaved_best(
        RUNS,
        lambda: net._arrive_by_nearest_points(origins, destinations, DATE, DEADLINE, workers=1),
        lambda: net._arrive_by_time_matrix_from_points(origins, destinations, DATE, DEADLINE, workers=1))
    expected = argmin_rows(matrix["matrix"])
    agrees = list(zip(nearest["costs"], nearest["seeds"])) == [e or (UNREACHABLE, 0) for e in expected]
    return fast, fan_out, agrees


def report(form, counts, pairs):
    for count, (fast, fan_out, agrees) in zip(counts, pairs):
        print(f"{form} x {count:>4}: nearest {fast[0]:8.3f} s ({fast[1]:8.3f} s CPU)  "
              f"matrix {fan_out[0]:8.3f} s ({fan_out[1]:8.3f} s CPU)  ratio {fast[0] / fan_out[0]:5.2f} "
              f"({fast[1] / fan_out[1]:5.2f} CPU)  {'answers equal' if agrees else 'ANSWERS DIFFER'}")
    if len(pairs) > 1:
        first, last = pairs[0], pairs[-1]
        print(f"{form}: {counts[-1]} / {counts[0]} destinations, nearest {last[0][0] / first[0][0]:5.2f} x "
              f"({last[0][1] / first[0][1]:5.2f} CPU), matrix {last[1][0] / first[1][0]:5.2f} x "
              f"({last[1][1] / first[1][1]:5.2f} CPU)")


def main():
    warnings.simplefilter("ignore")  # street islands: the same points every call
    data, arguments = data_folder(sys.argv[1:], lambda a: not a.isdigit())
    if data is None:
        return
    counts = [int(a) for a in arguments] or [60, 240]
    try:
        from tarnio.streets import walking_footpaths, walking_streets
    except ImportError:
        print("no osmium: the walking network cannot be built")
        return
    net = porto_alegre_network(data)
    install_walking_streets(net, walking_streets(data / "porto-alegre" / "poa_osm.pbf", net))
    net.set_transfers(walking_footpaths(net, 600.0))
    stops = [s[0] for s in net.stops]
    print(f"{len(stops)} stops, walking footpaths within 600 s, deadline {DEADLINE}, one worker, "
          f"best of {RUNS} interleaved")
    report(f"stops {len(stops)}", counts, [stop_pair(net, stops, stops, n) for n in counts])
    with open(data / "porto-alegre" / "poa_hexgrid.csv", newline="") as file:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    origins = spread(cells, POINT_ORIGINS)
    targets = cells[1::2]
    report(f"points {len(origins)}", counts, [point_pair(net, origins, targets, n) for n in counts])


if __name__ == "__main__":
    main()
