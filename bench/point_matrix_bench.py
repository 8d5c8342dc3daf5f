"""Travel-time matrices between points on Porto Alegre (buses and metro,
2019-05-13 at 13:00, inside the bus sample's 11:00-17:00 span) with walking
streets from the OSM extract: linking time, the hexagon centroids against
each other on RAPTOR and TBTR with and without a whole-day ULTRA set on one
and all workers, a one-hour percentile run, the door-to-door stop matrix
beside the plain one (first with the final egress linked, then cached, with
the cache's memory), and the peak memory. Needs osmium. Run it on a quiet
machine.

    python3 bench/point_matrix_bench.py [data folder] [centroids]
"""

import csv
import os
import pathlib
import random
import resource
import sys
import time
import warnings

import numpy as np

import tarnio

from bench_common import DEFAULT_DATA

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
CENTROIDS = int(sys.argv[2]) if len(sys.argv) > 2 else None
DATE = "2019-05-13"
DEPARTURE = "13:00:00"
WALK = dict(max_walking_time=1800.0)  # 1.8 km at 3.6 km/h
ALL = os.cpu_count()


def timed(call):
    started = time.perf_counter()
    result = call()
    return time.perf_counter() - started, result


def report(label, seconds, origins=None, workers=None):
    line = f"{label:<58} {seconds:8.2f} s"
    if origins:
        line += f"  {seconds * (workers or 1) / origins:6.3f} core-s/origin"
    print(line, flush=True)


def main():
    root = DATA / "porto-alegre"
    feeds = [root / "poa_eptc.zip", root / "poa_trensurb.zip"]
    if not all(f.exists() for f in feeds + [root / "poa_osm.pbf", root / "poa_hexgrid.csv"]):
        print(f"no Porto Alegre data under {DATA}")
        return
    from tarnio.streets import walking_streets

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(f) for f in feeds])
    seconds, payload = timed(lambda: walking_streets(root / "poa_osm.pbf", net))
    report("walking_streets (OSM read, stop links)", seconds)
    net.set_street_network(payload["vertex_count"], payload["edges"].tolist(), payload["coordinate_offsets"].tolist(),
                           payload["longitudes"].tolist(), payload["latitudes"].tolist(),
                           payload["stop_links"].tolist())
    with open(root / "poa_hexgrid.csv", newline="") as f:
        centroids = [(float(r["lat"]), float(r["lon"])) for r in csv.DictReader(f)]
    if CENTROIDS:
        centroids = centroids[:CENTROIDS]
    n = len(centroids)
    seconds, _ = timed(lambda: net._link_walking_stops(centroids + centroids, **WALK))
    report(f"linking {2 * n} points (both lists)", seconds)
    net.compute_tbtr_transfers(DATE)

    def matrices(tag):
        reference = None
        for router in ("raptor", "tbtr"):
            for workers in (1, ALL):
                seconds, result = timed(lambda: net.travel_time_matrix_from_points(
                    centroids, centroids, DATE, DEPARTURE, router=router, workers=workers, **WALK))
                if reference is None:
                    reference = result["matrix"]
                assert np.array_equal(result["matrix"], reference)
                report(f"{n} x {n} points, {router}, {tag}, {workers} workers", seconds, n, workers)

    matrices("footpaths")
    stops = [s[0] for s in net.stops]
    origins = random.Random(2).sample(stops, min(1000, len(stops)))
    seconds, _ = timed(lambda: net.travel_time_matrix(origins, DATE, DEPARTURE, router="raptor", workers=ALL, **WALK))
    report(f"plain travel_time_matrix, {len(origins)} stops, {ALL} workers", seconds, len(origins), ALL)
    seconds, count = timed(lambda: net.compute_ultra_shortcuts())
    report(f"compute_ultra_shortcuts ({count} shortcuts)", seconds)
    matrices("ULTRA")

    sample = random.Random(1).sample(centroids, min(200, n))
    seconds, _ = timed(lambda: net.travel_time_percentiles_from_points(
        sample, centroids, DATE, DEPARTURE, 3600, [5, 25, 50, 75, 95], workers=ALL, **WALK))
    report(f"percentiles, one hour, {len(sample)} x {n} points, {ALL} workers", seconds, len(sample), ALL)

    coordinates = [(s[1], s[2]) for s in net.stops if s[1] is not None and s[2] is not None]
    seconds, _ = timed(lambda: net._link_walking_stops(coordinates, **WALK))
    report(f"final egress alone (linking {len(coordinates)} stop coordinates)", seconds)
    seconds, _ = timed(lambda: net.travel_time_matrix(origins, DATE, DEPARTURE, workers=ALL, **WALK))
    report(f"door-to-door travel_time_matrix, {len(origins)} stops, {ALL} workers", seconds, len(origins), ALL)
    seconds, _ = timed(lambda: net.travel_time_matrix(origins, DATE, DEPARTURE, workers=ALL, **WALK))
    report("door-to-door travel_time_matrix again (final egress cached)", seconds, len(origins), ALL)
    tables, size = net._final_egress_cache
    print(f"final egress cache {tables} table(s), {size / 2**20:.1f} MiB")
    print(f"peak memory {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
