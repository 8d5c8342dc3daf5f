"""Peak memory of the calls whose results are sized only as they are
computed, on Porto Alegre, each call in a fresh process: mc_frontier_table
from N random stops to every stop over 30 minutes from 13:00 (McRAPTOR),
mc_frontier_table_from_points from N random hexagon centroids to all 1,227
(both over the walking streets with their footpaths within 600 s),
and street_footpaths between L random positions on the walking streets at
1 m/s within 600 s. Each line gives the rows, the bytes of the result's
columns, the resident memory the call added at its peak (the process's
high-water mark is reset before the call, after the network is built), the
peak over the columns, the call's seconds and a fingerprint of its columns,
so that runs of two builds compare answer by answer.

    python3 bench/table_memory_bench.py [data folder] [case ...] [--workers 1]

Cases are stops:N, points:N and footpaths:L (by default stops:10 stops:25
points:8 footpaths:16000); --workers 1 pins every child to one core, so the
process-wide pool has one worker.
"""

import csv
import os
import pathlib
import random
import subprocess
import sys

from bench_common import data_folder, reset_peak, status_kib

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_CASES = ["stops:10", "stops:25", "points:8", "footpaths:16000"]
DATE, DEPARTURE, WINDOW = "2019-05-13", "13:00:00", 1800


def central_positions(walking, count, seed):
    """`count` stop links, one stop position each, at random points of the
    count / 16 walking edges whose first point lies nearest the middle of
    the extract: a dense centre, where every position reaches many."""
    offsets, lons, lats = walking["coordinate_offsets"], walking["longitudes"], walking["latitudes"]
    firsts = offsets[:-1]
    middle_lon, middle_lat = float(lons.mean()), float(lats.mean())
    nearness = (lons[firsts] - middle_lon) ** 2 + (lats[firsts] - middle_lat) ** 2
    central = nearness.argsort()[:max(1, count // 16)].tolist()
    rng = random.Random(seed)
    return [(k, rng.choice(central), rng.random(), 0.0) for k in range(count)]


def prepare(data, kind, size):
    """(what the call returns when run, a label), after building all it reads."""
    from tarnio.streets import walking_footpaths, walking_streets

    from bench_common import install_walking_streets, priced_porto_alegre_network

    net, factors = priced_porto_alegre_network(data)
    pbf = data / "porto-alegre" / "poa_osm.pbf"
    walking = walking_streets(pbf, net)
    rng = random.Random(88)
    if kind in ("stops", "points"):
        install_walking_streets(net, walking)
        net.set_transfers(walking_footpaths(net, 600.0))
    if kind == "stops":
        stops = [stop for stop, _, _ in net.stops]
        origins = rng.sample(stops, size)
        label = f"mc_frontier_table {size} stops x {len(stops)}"
        return lambda: net.mc_frontier_table(origins, stops, DATE, DEPARTURE, factors, WINDOW, router="raptor"), label
    if kind == "points":
        with open(data / "porto-alegre" / "poa_hexgrid.csv") as file:
            cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
        origins = rng.sample(cells, size)
        label = f"mc_frontier_table_from_points {size} centroids x {len(cells)}"
        return lambda: net.mc_frontier_table_from_points(origins, cells, DATE, DEPARTURE, factors, WINDOW,
                                                         router="raptor"), label
    import tarnio

    links = central_positions(walking, size, 88)
    arguments = (walking["vertex_count"], walking["edges"].tolist(), walking["coordinate_offsets"].tolist(),
                 walking["longitudes"].tolist(), walking["latitudes"].tolist(), links)
    del walking, net
    return lambda: tarnio.street_footpaths(*arguments, 1.0, 600.0), f"street_footpaths {size} links at 600 s"


def columns_of(result):
    if isinstance(result, dict):
        return [result[key] for key in ("from_index", "to_index", "departure_s", "arrival_s", "travel_time_s",
                                         "rides", "emissions", "frontier")]
    return list(result)


def child(data, case):
    import hashlib
    import time

    kind, size = case.split(":")
    call, label = prepare(data, kind, int(size))
    resident = status_kib("VmRSS")
    reset_peak()
    started = time.perf_counter()
    result = call()
    seconds = time.perf_counter() - started
    columns = columns_of(result)
    grown = (status_kib("VmHWM") - resident) / 1024
    column_mib = sum(column.nbytes for column in columns) / 2**20
    digest = hashlib.sha256()
    for column in columns:
        digest.update(column.tobytes())
    print(f"{label}: {len(columns[0])} rows, columns {column_mib:8.1f} MiB, peak +{grown:8.1f} MiB "
          f"({grown / column_mib:5.2f} x columns), {seconds:7.2f} s, network {resident / 1024:6.1f} MiB, "
          f"fingerprint {digest.hexdigest()[:16]}", flush=True)


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["--child"]:
        child(pathlib.Path(arguments[1]), arguments[2])
        return
    one_worker = "--workers" in arguments
    if one_worker:
        at = arguments.index("--workers")
        if arguments[at + 1] != "1":
            raise SystemExit("--workers takes 1")
        del arguments[at:at + 2]
    data, arguments = data_folder(arguments, lambda first: ":" not in first)
    if data is None:
        return
    pin = ["taskset", "-c", str(min(os.sched_getaffinity(0)))] if one_worker else []
    for case in arguments or DEFAULT_CASES:
        subprocess.run([*pin, sys.executable, __file__, "--child", str(data), case], check=True, cwd=HERE)


if __name__ == "__main__":
    main()
