"""Walking street network benchmark on the Porto Alegre and São Paulo
extracts: the payload build (tarnio.streets.walking_streets, reported
apart), set_street_network time and peak memory, install_walking_hierarchy,
access_stops per call at the default cutoff with and without the
hierarchy, _link_walking_stops on 10,000 points and _walk_matrix
100 x 1,000.

    python3 bench/walking_bench.py [data folder]
"""

import pathlib
import pickle
import random
import subprocess
import sys
import tempfile
import time
import warnings

import tarnio
from tarnio.streets import walking_streets

from bench_common import DEFAULT_DATA, timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] != "--install" else DEFAULT_DATA
EXTRACTS = {
    "porto-alegre": (["porto-alegre/poa_eptc.zip", "porto-alegre/poa_trensurb.zip"], "porto-alegre/poa_osm.pbf"),
    "sao-paulo": (["sao-paulo/spo_gtfs.zip"], "sao-paulo/spo_osm.pbf"),
}


def random_points(net, count, seed):
    west, south, east, north = net._street_coordinate_bounds
    rng = random.Random(seed)
    return [(rng.uniform(south, north), rng.uniform(west, east)) for _ in range(count)]


def access_per_call(net, points, cutoff):
    """Processor seconds per call (one thread works, so a busy machine
    hardly shifts it) and stops per call."""
    snapped = []
    started = time.process_time()
    for point in points:
        snapped.append(len(net.access_stops(*point, max_walking_time=cutoff)))
    return (time.process_time() - started) / len(points), sum(snapped) / len(snapped)


def load_network(feeds):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tarnio.TransportNetwork.from_gtfs([str(DATA / f) for f in feeds])


def install_in_fresh_process(feeds, args):
    """(seconds, MiB) of set_street_network in a process that holds only the
    network and the converted payload, so its peak is the install's own."""
    with tempfile.NamedTemporaryFile(suffix=".pickle") as file:
        pickle.dump((feeds, args), file)
        file.flush()
        out = subprocess.run([sys.executable, __file__, str(DATA), "--install", file.name], check=True,
                             capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def status_mib(field):
    for line in pathlib.Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1]) / 1024
    return 0.0


def install_only(path):
    with open(path, "rb") as file:
        feeds, args = pickle.load(file)
    net = load_network(feeds)
    # Linux: writing 5 to clear_refs resets the peak resident size, so the
    # peak read after the call is the call's own high-water mark.
    pathlib.Path("/proc/self/clear_refs").write_text("5")
    before = status_mib("VmRSS")
    _, elapsed = timed(lambda: net.set_street_network(*args))
    print(elapsed, status_mib("VmHWM") - before)


def bench(name, feeds, pbf):
    net = load_network(feeds)
    payload, elapsed = timed(lambda: walking_streets(DATA / pbf, net))
    print(f"{name}: payload {elapsed:.3f} s ({payload['vertex_count']} vertices, {len(payload['edges'])} edges, "
          f"{len(payload['longitudes'])} coordinates, {len(payload['stop_links'])} stop links)")
    args = [payload["vertex_count"], payload["edges"].tolist(), payload["coordinate_offsets"].tolist(),
            payload["longitudes"].tolist(), payload["latitudes"].tolist(), payload["stop_links"].tolist()]
    elapsed, extra = install_in_fresh_process(feeds, args)
    print(f"  set_street_network {elapsed:.3f} s, peak memory {extra:.1f} MiB above the network and its payload")
    net.set_street_network(*args)

    # Points that snap: random points of the bounding box that access_stops takes.
    candidates = random_points(net, 2000, seed=3)
    linked = net._link_walking_stops(candidates)
    snapping = [p for p, rows in zip(candidates, linked) if rows is not None][:200]
    cutoffs = (7200.0, 900.0)  # the default, and a typical access walk
    plain = [access_per_call(net, snapping, cutoff) for cutoff in cutoffs]
    _, elapsed = timed(net.install_walking_hierarchy)
    print(f"  install_walking_hierarchy {elapsed:.3f} s")
    for cutoff, (search, reached) in zip(cutoffs, plain):
        with_ch, _ = access_per_call(net, snapping, cutoff)
        print(f"  access_stops ({cutoff:.0f} s cutoff, {reached:.0f} stops per call): {search * 1e3:.3f} ms CPU per "
              f"call, {with_ch * 1e3:.3f} ms with the hierarchy")

    points = random_points(net, 10_000, seed=4)
    width = tarnio._tarnio._probe_workers()
    for label in ("hierarchy", "search"):
        if label == "search":
            net.set_street_network(*args)
        for cutoff in (7200.0, 900.0):
            rows, elapsed = timed(lambda: net._link_walking_stops(points, max_walking_time=cutoff))
            per_point = sum(len(r) for r in rows if r) / len(rows)
            del rows
            print(f"  _link_walking_stops 10,000 points ({label}, cutoff {cutoff:.0f} s, {per_point:.0f} stops per "
                  f"point, {width} workers): {elapsed:.3f} s, {len(points) / elapsed:,.0f} points/s")
    origins, destinations = points[:100], points[100:1100]
    _, elapsed = timed(lambda: net._walk_matrix(origins, destinations))
    print(f"  _walk_matrix 100 x 1,000: {elapsed:.3f} s")


def main():
    if "--install" in sys.argv:
        install_only(sys.argv[sys.argv.index("--install") + 1])
        return
    for name, (feeds, pbf) in EXTRACTS.items():
        if not all((DATA / f).exists() for f in [*feeds, pbf]):
            print(f"{name}: data missing under {DATA}")
            continue
        bench(name, feeds, pbf)


if __name__ == "__main__":
    main()
