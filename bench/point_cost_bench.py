"""Cost matrices between points on Porto Alegre (buses and metro,
2019-05-13, departures at 13:00, deadline 15:00) with walking streets from
the OSM extract, crow-fly trip distances and emission factors by route
type, each beside the time matrix of the same points, routers and workers:

- travel_cost_matrix_from_points against travel_time_matrix_from_points,
  the hexagon centroids against each other;
- least_cost_matrix_from_points for 200 origins over one hour against
  least_cost_matrix from 200 stops over the same hour, the linking of the
  points reported apart, and against least_cost_matrix from every access
  stop of the same origins (what a caller would run instead: the ratio per
  origin point), with a fingerprint of the point rows that a faster fold
  must leave unchanged;
- _arrive_by_least_cost_matrix_from_points 200 x 200 against
  _arrive_by_time_matrix_from_points on the same points;
- door-to-door travel_cost_matrix from 1,000 stops against the
  door-to-door travel_time_matrix (needs a whole-day ULTRA set: computed
  once, minutes on Porto Alegre, and kept in an artifact that later runs
  load).

Rows per second, peak memory and the cost/time ratios. Needs osmium.

    python3 bench/point_cost_bench.py [data folder] [--centroids N] [--least-origins N] [--no-ultra]
                                      [--door-to-door-only] [--least-only] [--workers N] [--artifact PATH]
"""

import argparse
import csv
import os
import pathlib
import random
import tempfile

import tarnio

from bench_common import (DEFAULT_DATA, crow_fly_distances_and_factors, fingerprint, install_walking_streets,
                          porto_alegre_with_extract, rate_line, timed)

DATE = "2019-05-13"
DEPARTURE = "13:00:00"
DEADLINE = "15:00:00"
WALK = dict(max_walking_time=1800.0)  # 1.8 km at 3.6 km/h
ALL = os.cpu_count()


def rows_of(result):
    """Rows of a long-format result, cells of a matrix (bare or in a dict)."""
    if isinstance(result, dict):
        return len(result["from"]) if "from" in result else result["matrix"].size
    return result.size


def pair(label, cost, time):
    """Times the cost call and the time call, prints both and their ratio."""
    cost_result, cost_seconds = timed(cost)
    print(rate_line(f"{label}: cost", cost_seconds, rows_of(cost_result), "rows", 62), flush=True)
    time_result, time_seconds = timed(time)
    print(rate_line(f"{label}: time", time_seconds, rows_of(time_result), "cells", 62), flush=True)
    print(f"{label}: cost/time ratio {cost_seconds / time_seconds:.2f}", flush=True)
    return cost_seconds, time_seconds


def network(data):
    found = porto_alegre_with_extract(data)
    if found is None:
        return None
    net, pbf = found
    from tarnio.streets import walking_streets

    distances, factors = crow_fly_distances_and_factors(data)
    net.set_trip_distances(distances)
    payload, seconds = timed(lambda: walking_streets(pbf, net))
    print(f"walking_streets (OSM read, stop links) {seconds:.2f} s")
    install_walking_streets(net, payload)
    return net, factors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data", nargs="?", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--centroids", type=int, default=None)
    parser.add_argument("--no-ultra", action="store_true")
    parser.add_argument("--door-to-door-only", action="store_true")
    parser.add_argument("--least-only", action="store_true", help="only the least-cost point pair")
    parser.add_argument("--workers", type=int, default=ALL)
    parser.add_argument("--least-origins", type=int, default=200,
                        help="origins (points and stops) of the least-cost pair; fewer on a busy machine")
    parser.add_argument("--artifact", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir()) / "point_cost_bench_poa_ultra.tarnio")
    args = parser.parse_args()
    built = network(args.data)
    if built is None:
        return
    net, factors = built
    with open(args.data / "porto-alegre" / "poa_hexgrid.csv", newline="") as f:
        centroids = [(float(r["lat"]), float(r["lon"])) for r in csv.DictReader(f)]
    if args.centroids:
        centroids = centroids[:args.centroids]
    n = len(centroids)
    sample = random.Random(1).sample(centroids, min(200, n))
    least_sample = sample[:args.least_origins]
    stops = [s[0] for s in net.stops]
    stop_sample = random.Random(2).sample(stops, args.least_origins)
    print(f"{n} centroids, {ALL} workers, {len(factors)} factors")

    if not args.door_to_door_only:
        _, seconds = timed(lambda: net._link_walking_stops(centroids + centroids, **WALK))
        print(f"linking {2 * n} points (both lists) {seconds:.2f} s")
        _, link_seconds = timed(lambda: net._link_walking_stops(least_sample + centroids, **WALK))
        print(f"linking {len(least_sample)} + {n} points {link_seconds:.2f} s")

        if not args.least_only:
            pair(f"{n} x {n} points, raptor, fastest",
                 lambda: net.travel_cost_matrix_from_points(centroids, centroids, DATE, DEPARTURE, factors,
                                                            router="raptor", workers=ALL, **WALK),
                 lambda: net.travel_time_matrix_from_points(centroids, centroids, DATE, DEPARTURE, router="raptor",
                                                            workers=ALL, **WALK))

        points_result, points_seconds = timed(lambda: net.least_cost_matrix_from_points(
            least_sample, centroids, DATE, DEPARTURE, 3600, factors, workers=args.workers, **WALK))
        print(f"least cost point rows fingerprint {fingerprint(points_result)}", flush=True)
        stop_result, stop_seconds = timed(lambda: net.least_cost_matrix(stop_sample, DATE, DEPARTURE, 3600, factors,
                                                                         workers=args.workers))
        print(rate_line(f"least cost, {len(least_sample)} points x {n}, one hour", points_seconds,
                        rows_of(points_result), "rows", 62))
        print(rate_line(f"least cost, {len(stop_sample)} stops x all stops, one hour", stop_seconds,
                        rows_of(stop_result), "rows", 62))
        print(f"least cost: points / (stops + linking) ratio {points_seconds / (stop_seconds + link_seconds):.2f}",
              flush=True)
        access_stops = [stop for links in net._link_walking_stops(least_sample, **WALK) if links
                        for stop in sorted({link[0] for link in links})]
        access_result, access_seconds = timed(lambda: net.least_cost_matrix(access_stops, DATE, DEPARTURE, 3600,
                                                                             factors, workers=args.workers))
        print(rate_line(f"least cost, their {len(access_stops)} access stops x all stops", access_seconds,
                        rows_of(access_result), "rows", 62))
        print(f"least cost: points / (access stops + linking) ratio "
              f"{points_seconds / (access_seconds + link_seconds):.2f}", flush=True)
        if args.least_only:
            return

        arrive_sample = sample[:200]
        pair(f"arrive-by {len(arrive_sample)} x {len(arrive_sample)} points, one mark",
             lambda: net._arrive_by_least_cost_matrix_from_points(arrive_sample, arrive_sample, DATE, DEADLINE, 60,
                                                                  factors, workers=ALL, **WALK),
             lambda: net._arrive_by_time_matrix_from_points(arrive_sample, arrive_sample, DATE, DEADLINE, workers=ALL,
                                                            **WALK))

    if args.no_ultra:
        print("door to door skipped (--no-ultra)")
    else:
        if args.artifact.exists():
            loaded, seconds = timed(lambda: tarnio.TransportNetwork.load(str(args.artifact)))
            print(f"loaded the ULTRA network from {args.artifact} in {seconds:.2f} s")
            net = loaded
        else:
            count, seconds = timed(lambda: net.compute_ultra_shortcuts())
            print(f"compute_ultra_shortcuts ({count} shortcuts) {seconds:.2f} s; saved to {args.artifact}")
            net.save(str(args.artifact))
        origins = random.Random(3).sample(stops, 1000)
        net.travel_time_matrix(origins[:1], DATE, DEPARTURE, **WALK)  # the final egress, linked once and cached
        pair(f"door-to-door {len(origins)} stops x all stops",
             lambda: net.travel_cost_matrix(origins, DATE, DEPARTURE, factors, workers=ALL, **WALK),
             lambda: net.travel_time_matrix(origins, DATE, DEPARTURE, workers=ALL, **WALK))


if __name__ == "__main__":
    main()
