"""The street-policy time and cost matrices on Porto Alegre (2019-05-13,
13:00) with walking streets from the OSM extract, 600 s walking footpaths,
crow-fly trip distances and emission factors by route type: the hexagon
centroids' walking-only cells (their links to stops) against each other,

- _time_matrix_with_access beside travel_time_matrix_from_points,
- _cost_matrix_with_access beside travel_cost_matrix_from_points,

on the same pairs, on 1 and on all workers, nested result lists included.
The access calls skip the linking (the tables are built before the clock
starts), the point calls link their points themselves. With --rental the
cost matrix runs again over the merged bicycle rental set. Seconds, rows
per second, peak memory and the access/point ratios. Needs osmium.

    python3 bench/street_policy_bench.py [data folder] [--centroids N] [--rental]
"""

import argparse
import csv
import math
import os
import pathlib

from bench_common import (DEFAULT_DATA, crow_fly_distances_and_factors, install_both_street_payloads,
                          porto_alegre_with_extract, rate_line, timed)

DATE = "2019-05-13"
DEPARTURE = "13:00:00"
ALL = os.cpu_count()


def pair(label, access, points, amount, unit):
    access_result, access_seconds = timed(access)
    print(rate_line(f"{label}: access tables", access_seconds, amount, unit, 58), flush=True)
    points_result, points_seconds = timed(points)
    print(rate_line(f"{label}: points", points_seconds, amount, unit, 58), flush=True)
    print(f"{label}: access/points ratio {access_seconds / points_seconds:.2f}", flush=True)
    return access_result, points_result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data", nargs="?", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--centroids", type=int, default=None)
    parser.add_argument("--rental", action="store_true", help="also over the merged bicycle rental set")
    args = parser.parse_args()
    found = porto_alegre_with_extract(args.data)
    if found is None:
        return
    net, pbf = found
    distances, factors = crow_fly_distances_and_factors(args.data)
    net.set_trip_distances(distances)
    _, seconds = timed(lambda: install_both_street_payloads(net, pbf, ["walk", "bicycle"]))
    print(f"streets, footpaths and multimodal streets {seconds:.2f} s")
    with open(args.data / "porto-alegre" / "poa_hexgrid.csv", newline="") as f:
        centroids = [(float(r["lat"]), float(r["lon"])) for r in csv.DictReader(f)]
    if args.centroids:
        centroids = centroids[:args.centroids]
    n = len(centroids)
    links, seconds = timed(lambda: net._link_walking_stops(centroids))
    print(f"{n} centroids linked in {seconds:.2f} s, {ALL} workers")
    tables = [[(stop, s) for stop, s, _ in row or []] for row in links]
    cells = [[(stop, s, 0.0, 0.0, m, math.nan, 0.0, 0.0, False) for stop, s, m in row or []] for row in links]

    for workers in (1, ALL):
        pair(f"time {n} x {n}, {workers} workers",
             lambda: net._time_matrix_with_access(tables, tables, DATE, DEPARTURE, 7, router="raptor", workers=workers),
             lambda: net.travel_time_matrix_from_points(centroids, centroids, DATE, DEPARTURE, router="raptor",
                                                        workers=workers),
             n * n, "cells")
        pair(f"cost {n} x {n}, {workers} workers",
             lambda: net._cost_matrix_with_access(cells, cells, centroids, centroids, DATE, DEPARTURE, factors,
                                                  1800.0, 7, workers=workers),
             lambda: net.travel_cost_matrix_from_points(centroids, centroids, DATE, DEPARTURE, factors,
                                                        router="raptor", workers=workers),
             n * n, "pairs")
    if args.rental:
        count, seconds = timed(lambda: net._compute_mode_transfers("bicycle", 600.0))
        print(f"merged bicycle set ({count}) {seconds:.2f} s")
        result, seconds = timed(lambda: net._cost_matrix_with_access(
            cells, cells, centroids, centroids, DATE, DEPARTURE, factors, 1800.0, 7,
            transfer_mode=("bicycle", 600.0, 0.05), workers=ALL))
        print(rate_line(f"cost {n} x {n} over the rental set, {ALL} workers", seconds, len(result["from"]), "rows",
                        58))


if __name__ == "__main__":
    main()
