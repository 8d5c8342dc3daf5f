"""Multimodal street network benchmark on Porto Alegre: the payload build
(tarnio.streets.multimodal_streets), per-mode edge counts, the install and
the checksum with the peak memory; the stops' mode links on first use;
profile compilation per mode (first and cached); _street_access_seconds
per call at 900 s under walk and bicycle beside access_stops at 900 s on the
walking network without its hierarchy; _multimodal_direct_matrix
1,000 x 1,000 at 1,800 s on one and on all workers, and, pinned to one
core, "walk" beside _walk_matrix on the same points and budget.

    python3 bench/multimodal_bench.py [data folder]
"""

import os
import pathlib
import random
import sys
import time

from tarnio.streets import MODE_BITS, multimodal_streets, walking_streets

from bench_common import DEFAULT_DATA, install_walking_streets, peak_mib, porto_alegre_with_extract, timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]


def random_points(net, count, seed):
    west, south, east, north = net._street_coordinate_bounds
    rng = random.Random(seed)
    return [(rng.uniform(south, north), rng.uniform(west, east)) for _ in range(count)]


def per_call(call, points):
    """Processor seconds per call (one thread works, so a busy machine
    hardly shifts it) and rows per call."""
    rows = 0
    started = time.process_time()
    for point in points:
        rows += len(call(point))
    return (time.process_time() - started) / len(points), rows / len(points)


def main():
    loaded = porto_alegre_with_extract(DATA)
    if loaded is None:
        return
    net, pbf = loaded
    payload, build = timed(lambda: multimodal_streets(pbf, MODES))
    print(f"payload build                 {build:8.3f} s  {len(payload['edges'])} edges  peak {peak_mib():7.1f} MiB")
    for mode in MODES:
        bit = MODE_BITS[mode]
        count = sum(1 for f, r in zip(payload["access_forward"], payload["access_reverse"]) if (f | r) & bit)
        print(f"  edges open to {mode:<12} {count:8d}")
    _, install = timed(lambda: net.set_multimodal_streets(**payload))
    print(f"set_multimodal_streets        {install:8.3f} s  peak {peak_mib():7.1f} MiB")
    _, checksum = timed(lambda: net._multimodal_checksum)
    print(f"_multimodal_checksum          {checksum:8.3f} s")
    walking = walking_streets(pbf, net)
    install_walking_streets(net, walking)

    for mode in ("walk", "bicycle", "e_scooter", "wheelchair"):
        _, first = timed(lambda: net._multimodal_direct_matrix([], [], mode, 0.0))
        _, cached = timed(lambda: net._multimodal_direct_matrix([], [], mode, 0.0))
        print(f"compile {mode:<12}          first {first * 1e3:8.2f} ms  cached {cached * 1e3:8.3f} ms")

    # Points that snap to both networks, so every call answers.
    points = [p for p in random_points(net, 600, 7) if net._link_walking_stops([p])[0] is not None]
    points = [p for p in points if net._multimodal_direct_matrix([p], [], "bicycle", 0.0)[1] == []][:300]
    probe = points[0]
    _, with_links = timed(lambda: net._street_access_seconds(*probe, "walk", 900.0))
    _, without = timed(lambda: net._street_access_seconds(*probe, "walk", 900.0))
    print(f"stop links on first use       {with_links - without:8.3f} s  peak {peak_mib():7.1f} MiB")

    walk_row, walk_rows = per_call(lambda p: net._street_access_seconds(*p, "walk", 900.0), points)
    bike_row, bike_rows = per_call(lambda p: net._street_access_seconds(*p, "bicycle", 900.0), points)
    access, access_rows = per_call(lambda p: net.access_stops(*p, max_walking_time=900.0), points)
    print(f"_street_access_seconds walk   {walk_row * 1e3:8.3f} ms/call  {walk_rows:7.1f} stops")
    print(f"_street_access_seconds bicycle{bike_row * 1e3:8.3f} ms/call  {bike_rows:7.1f} stops")
    print(f"access_stops (no hierarchy)   {access * 1e3:8.3f} ms/call  {access_rows:7.1f} stops")
    print(f"  walk row / access_stops     {walk_row / access:8.2f} (aim: at most 2)")

    origins, destinations = random_points(net, 1000, 11), random_points(net, 1000, 12)
    for mode in ("walk", "bicycle"):
        for workers in (1, None):
            _, seconds = timed(lambda: net._multimodal_direct_matrix(origins, destinations, mode, 1800.0,
                                                                     workers=workers))
            print(f"direct matrix {mode:<8} {('all' if workers is None else workers)!s:>3} workers"
                  f"  {seconds:8.3f} s  peak {peak_mib():7.1f} MiB")
    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cores)})
    try:
        _, direct = timed(lambda: net._multimodal_direct_matrix(origins, destinations, "walk", 1800.0))
        _, walk = timed(lambda: net._walk_matrix(origins, destinations, max_walking_time=1800.0))
    finally:
        os.sched_setaffinity(0, cores)
    print(f"one core: direct walk {direct:8.3f} s  _walk_matrix {walk:8.3f} s  ratio {direct / walk:6.2f}"
          " (aim: at most 1.5)")


if __name__ == "__main__":
    main()
