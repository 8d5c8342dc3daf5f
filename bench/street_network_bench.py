"""StreetNetwork benchmark on Porto Alegre: construction from
tarnio.streets.multimodal_streets; travel_time_matrix 1,000 x 1,000 for walk,
bicycle and car at 1,800 s on one and on all workers; cost_matrix with and
without geometries beside travel_time_matrix on the same points; travel_time
per pair beside a one-origin matrix row for pairs 1-1.5 km apart;
street_footpaths for all stops at 600 s; save and both loads. Pinned to one
core: walk travel_time_matrix beside a TransportNetwork's _walk_matrix on the
same points and budget over the walking payload of the same extract.

    python3 bench/street_network_bench.py [data folder]
"""

import math
import os
import pathlib
import random
import sys
import tempfile
import time

import tarnio
from tarnio.streets import multimodal_streets, walking_streets

from bench_common import DEFAULT_DATA, meters, peak_mib, porto_alegre_network, timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]


def random_points(net, count, seed):
    """Points within about 30 m of random street coordinates, so they snap."""
    rng = random.Random(seed)
    coordinates = net._coordinates
    points = []
    for _ in range(count):
        lon, lat = rng.choice(coordinates)
        points.append((lat + rng.uniform(-3e-4, 3e-4), lon + rng.uniform(-3e-4, 3e-4)))
    return points


def pairs_apart(net, count, seed, low=1000.0, high=1500.0):
    """Pairs of street coordinates low to high metres apart."""
    rng = random.Random(seed)
    coordinates = [(lat, lon) for lon, lat in net._coordinates]
    pairs = []
    while len(pairs) < count:
        a = rng.choice(coordinates)
        bearing, distance = rng.uniform(0, 2 * math.pi), rng.uniform(low, high)
        b = (a[0] + distance * math.cos(bearing) / 111_195.0,
             a[1] + distance * math.sin(bearing) / (111_195.0 * math.cos(math.radians(a[0]))))
        if low <= meters(a, b) <= high:
            pairs.append((a, b))
    return pairs


def one_core(run):
    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cores)})
    try:
        return timed(run)
    finally:
        os.sched_setaffinity(0, cores)


def main():
    pbf = DATA / "porto-alegre" / "poa_osm.pbf"
    network = porto_alegre_network(DATA)
    if network is None or not pbf.exists():
        print("no Porto Alegre data")
        return
    payload, build = timed(lambda: multimodal_streets(pbf, MODES))
    del payload["modes"]
    net, construct = timed(lambda: tarnio.StreetNetwork(**payload))
    print(f"multimodal_streets            {build:8.3f} s")
    print(f"construction                  {construct:8.3f} s  {net.edge_count} edges  peak {peak_mib():7.1f} MiB")

    origins, destinations = random_points(net, 1000, 11), random_points(net, 1000, 12)
    for mode in ("walk", "bicycle", "car"):
        net.travel_time_matrix([], [], mode, 0.0, 1600.0)  # compile outside the timing
        for workers in (1, None):
            _, seconds = timed(lambda: net.travel_time_matrix(origins, destinations, mode, 1800.0, 1600.0,
                                                              workers=workers))
            label = "all" if workers is None else str(workers)
            print(f"travel_time_matrix {mode:<8} {label:>3} workers {seconds:8.3f} s  "
                  f"{len(origins) / seconds:8.1f} origins/s  peak {peak_mib():7.1f} MiB")

    few = origins[:300]
    _, times = one_core(lambda: net.travel_time_matrix(few, destinations, "walk", 1800.0, 1600.0))
    _, plain = one_core(lambda: net.cost_matrix(few, destinations, "walk", 1800.0, 1600.0, False))
    _, shaped = one_core(lambda: net.cost_matrix(few, destinations, "walk", 1800.0, 1600.0, True))
    print(f"one core, 300 x 1,000 walk: travel_time_matrix {times:7.3f} s  cost_matrix {plain:7.3f} s "
          f"(ratio {plain / times:5.2f}, aim at most 1.5)  with geometries {shaped:7.3f} s")

    pairs = pairs_apart(net, 200, 5)
    for mode in ("walk", "bicycle", "car"):
        started = time.process_time()
        for a, b in pairs:
            try:
                net.travel_time(a, b, mode, 1800.0, 1600.0)
            except ValueError:
                pass
        single = (time.process_time() - started) / len(pairs)
        started = time.process_time()
        for a, b in pairs:
            net.travel_time_matrix([a], [b], mode, 1800.0, 1600.0, workers=1)
        row = (time.process_time() - started) / len(pairs)
        print(f"travel_time {mode:<8} {single * 1e3:8.3f} ms/pair  one-origin row {row * 1e3:8.3f} ms  "
              f"(row / pair {row / single:5.2f}{', aim at least 2' if mode == 'walk' else ''})")

    walking = walking_streets(pbf, network)
    position = {stop_id: k for k, (stop_id, _, _) in enumerate(network.stops)}
    links = [(position[s], e, f, c) for s, e, f, c in walking["stop_links"].tolist()]
    arguments = (walking["vertex_count"], walking["edges"].tolist(), walking["coordinate_offsets"].tolist(),
                 walking["longitudes"].tolist(), walking["latitudes"].tolist())
    footpaths, seconds = timed(lambda: tarnio.street_footpaths(*arguments, links, 1.0, 600.0))
    print(f"street_footpaths all stops    {seconds:8.3f} s  {len(footpaths[0])} footpaths")

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "poa.streets")
        _, save = timed(lambda: net.save(path))
        _, owned = timed(lambda: tarnio.StreetNetwork.load(path))
        _, mapped = timed(lambda: tarnio.StreetNetwork.load(path, mmap="require"))
        print(f"save {save:7.3f} s  owned load {owned:7.3f} s  mapped load {mapped:7.3f} s  "
              f"(build + construction / mapped load {(build + construct) / mapped:8.1f}, aim at least 10)")

    network.set_street_network(*arguments, walking["stop_links"].tolist())
    points_from, points_to = origins[:200], destinations[:200]
    _, street = one_core(lambda: net.travel_time_matrix(points_from, points_to, "walk", 1800.0, 1600.0))
    _, walk = one_core(lambda: network._walk_matrix(points_from, points_to, max_walking_time=1800.0))
    print(f"one core: travel_time_matrix walk {street:8.3f} s  _walk_matrix {walk:8.3f} s  "
          f"ratio {street / walk:6.2f} (aim at most 1.5)")


if __name__ == "__main__":
    main()
