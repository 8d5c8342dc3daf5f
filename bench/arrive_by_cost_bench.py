"""Arrive-by least-cost matrix benchmark on the Porto Alegre network (buses
and metro, no footpaths; crow-fly trip distances and one emission factor
per route type): _arrive_by_least_cost_matrix 200 x 200 stops at the 15:00
deadline and over the hour 14:00 to 15:00, beside _arrive_by_time_matrix of
the same stops at the final deadline (the reverse searches both calls
share); then, with the walking streets of the OpenStreetMap extract (needs
osmium), _arrive_by_least_cost_matrix_from_points between 200 hexagon
centroids at the 15:00 deadline with 1.8 km of walking, beside
_arrive_by_time_matrix_from_points; last, with the stop-to-stop walking
footpaths users install (tarnio.streets.walking_footpaths at 600 s, not
transitively closed), the stop forms again. Each call runs three times after a
warm-up; the least wall seconds count. The hour window answers 60 minute
marks where the time matrix answers one deadline, so beside it the time
matrix also runs once at each mark, their seconds summed. A fingerprint
(sha256 over the result's arrays, in column order) shows the answers are the
same from one build to the next; the ratios are what the aim is about (at
most 2x the time matrix).

    python3 bench/arrive_by_cost_bench.py [data folder] [origins] [workers]
"""

import csv
import hashlib
import pathlib
import random
import sys

import numpy as np

from bench_common import DEFAULT_DATA, install_walking_streets, peak_mib, priced_porto_alegre_network, timed
from mc_footpaths_bench import walking_footpaths_600

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
ORIGINS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
WORKERS = int(sys.argv[3]) if len(sys.argv) > 3 else None
DATE = "2019-05-13"
RUNS = 3


def fingerprint(result):
    """sha256 over the arrays of a matrix or a long-format dictionary."""
    digest = hashlib.sha256()
    arrays = [result] if isinstance(result, np.ndarray) else [result[name] for name in sorted(result)]
    for array in arrays:
        digest.update(np.ascontiguousarray(array).tobytes())
    return digest.hexdigest()[:16]


def least_seconds(run):
    """(the last result, the least wall seconds of RUNS calls after a warm-up)."""
    run()
    results = [timed(run) for _ in range(RUNS)]
    return results[-1][0], min(seconds for _, seconds in results)


def line(label, result, seconds, baseline):
    if isinstance(result, np.ndarray):
        rows = result.size
    else:
        rows = len(result["from"]) if "from" in result else result["matrix"].size
    print(f"{label:<52} {seconds:8.3f} s  {seconds / baseline:6.2f} x  {rows:7d} cells/rows  "
          f"{fingerprint(result)}  peak {peak_mib():7.1f} MiB")


def main():
    priced = priced_porto_alegre_network(DATA)
    if priced is None:
        return
    net, factors = priced
    stops = random.Random(2).sample([s[0] for s in net.stops], ORIGINS)
    print(f"porto-alegre: {net.stop_count} stops, {ORIGINS} x {ORIGINS} stops, workers {WORKERS or 'all'}")
    stop_forms(net, factors, stops, "")
    points(net, factors)
    net.set_transfers(walking_footpaths_600(net))
    print(f"{net.transfer_count} walking footpaths (600 s)")
    stop_forms(net, factors, stops, ", footpaths")


def stop_forms(net, factors, stops, suffix):
    for arrival, window, label in (("15:00:00", 1, "by 15:00"), ("14:00:00", 3600, "14:00 + 3600 s")):
        final = "15:00:00" if window == 1 else "14:59:00"
        times, time_seconds = least_seconds(lambda: net._arrive_by_time_matrix(
            stops, stops, DATE, final, 7, [], [], [], workers=WORKERS))
        line(f"_arrive_by_time_matrix by {final[:5]}{suffix}", times, time_seconds, time_seconds)
        for objective in ("emissions",):
            costs, cost_seconds = least_seconds(lambda: net._arrive_by_least_cost_matrix(
                stops, DATE, arrival, window, factors, objective=objective, to_stops=stops, workers=WORKERS))
            line(f"_arrive_by_least_cost_matrix {label}{suffix}", costs, cost_seconds, time_seconds)
        if window > 1:
            every_mark(net, stops, arrival, window, cost_seconds, suffix)


def every_mark(net, stops, arrival, window, cost_seconds, suffix):
    """The time matrix at each of the window's minute marks, once each: what
    the window's answer would take from the time matrix, which answers one
    deadline per call."""
    hours, minutes, seconds = (int(part) for part in arrival.split(":"))
    start = hours * 3600 + minutes * 60 + seconds
    marks = [f"{(start + s) // 3600:02d}:{(start + s) // 60 % 60:02d}:{(start + s) % 60:02d}"
             for s in range(0, window, 60)]
    total = sum(timed(lambda: net._arrive_by_time_matrix(stops, stops, DATE, mark, 7, [], [], [],
                                                          workers=WORKERS))[1] for mark in marks)
    print(f"{'_arrive_by_time_matrix at each of ' + str(len(marks)) + ' marks' + suffix:<52} {total:8.3f} s  "
          f"(the window's cost matrix: {cost_seconds / total:5.2f} x their sum)")


def points(net, factors):
    try:
        from tarnio.streets import walking_streets
    except ImportError:
        print("no osmium: point forms skipped")
        return
    install_walking_streets(net, walking_streets(DATA / "porto-alegre" / "poa_osm.pbf", net))
    with open(DATA / "porto-alegre" / "poa_hexgrid.csv") as file:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    sample = random.Random(1).sample(cells, ORIGINS)
    walk = dict(max_walking_time=1800.0)
    times, time_seconds = least_seconds(lambda: net._arrive_by_time_matrix_from_points(
        sample, sample, DATE, "15:00:00", workers=WORKERS, **walk))
    line("_arrive_by_time_matrix_from_points by 15:00", times, time_seconds, time_seconds)
    costs, cost_seconds = least_seconds(lambda: net._arrive_by_least_cost_matrix_from_points(
        sample, sample, DATE, "15:00:00", 60, factors, workers=WORKERS, **walk))
    line("_arrive_by_least_cost_matrix_from_points by 15:00", costs, cost_seconds, time_seconds)


if __name__ == "__main__":
    main()
