"""Per-call CPU of small TBTR and RAPTOR calls, where laying out the
service date can cost as much as the search: a single street-policy query
(_travel_times_with_access) and a 10-origin travel_time_matrix, on one
worker, on Porto Alegre (2019-05-13 13:00, 400 m crow-fly footpaths) and
Canton Zug (2021-05-04 08:00, its transfers.txt), TBTR with and without a
precomputed transfer set for the date. Prints the median process CPU
milliseconds per call (pin the process with taskset for one-core figures)
and a digest of every answer, so that two builds can be compared.

    python3 bench/tbtr_call_bench.py [data folder] [--calls N]
"""

import argparse
import hashlib
import math
import os
import pathlib
import random
import statistics
import time
import warnings

import numpy as np

import tarnio

from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS

NETWORKS = {
    "Porto Alegre": (PORTO_ALEGRE_FEEDS, "2019-05-13", "13:00:00", 400.0),
    "Canton Zug": (["canton-zug/gtfs_ch_zg.zip"], "2021-05-04", "08:00:00", None),
}


def crow_fly_footpaths(net, metres):
    """Footpaths between stops within `metres` of each other, at 1 m/s."""
    stops = net.stops
    ids = [s[0] for s in stops]
    lat = np.radians(np.array([s[1] for s in stops], dtype=np.float64))
    lon = np.radians(np.array([s[2] for s in stops], dtype=np.float64))
    frm, to, secs, dist = [], [], [], []
    for i in range(len(ids)):
        x = (lon - lon[i]) * np.cos((lat + lat[i]) / 2)
        d = 6371000.0 * np.hypot(x, lat - lat[i])
        near = np.nonzero((d <= metres) & (np.arange(len(ids)) != i))[0]
        frm.extend([i] * len(near))
        to.extend(near.tolist())
        secs.extend(math.ceil(v) for v in d[near])
        dist.extend(d[near].tolist())
    net.set_transfer_arrays(ids, np.array(frm, dtype=np.uint32), np.array(to, dtype=np.uint32),
                            np.array(secs, dtype=np.uint32), np.array(dist, dtype=np.float64))


def per_call(calls, run):
    """(median CPU milliseconds per call, digest of the answers)."""
    digest = hashlib.sha256()
    spent = []
    for argument in calls:
        started = time.process_time()
        result = run(argument)
        spent.append((time.process_time() - started) * 1000.0)
        digest.update(repr(result.tolist() if isinstance(result, np.ndarray) else result).encode())
    return statistics.median(spent), digest.hexdigest()[:16]


def bench_network(name, data, count):
    feeds, date, departure, footpath_metres = NETWORKS[name]
    paths = [data / feed for feed in feeds]
    if not all(p.exists() for p in paths):
        print(f"{name}: no feeds under {data}")
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(p) for p in paths])
    if footpath_metres is not None:
        crow_fly_footpaths(net, footpath_metres)
    stops = [s[0] for s in net.stops]
    rng = random.Random(7)
    singles = [[(stop, 0)] for stop in rng.sample(stops, count)]
    matrices = [rng.sample(stops, 10) for _ in range(max(3, count // 4))]

    def single(router):
        return lambda access: net._travel_times_with_access(access, date, departure, 7, router=router, workers=1)

    def matrix(router):
        return lambda origins: net.travel_time_matrix(origins, date, departure, router=router, workers=1)

    def line(label, calls, run):
        run(calls[0])  # warm: the first call of a date may lay it out
        ms, digest = per_call(calls, run)
        print(f"{name:<13} {label:<36} {ms:9.3f} ms/call  {digest}  load {os.getloadavg()[0]:.1f}", flush=True)

    for cached_set in (False, True):
        if cached_set:
            net.compute_tbtr_transfers(date)
        tag = "set cached" if cached_set else "no set"
        line(f"single tbtr ({tag})", singles, single("tbtr"))
        line(f"matrix 10 tbtr ({tag})", matrices, matrix("tbtr"))
    line("single raptor", singles, single("raptor"))
    line("matrix 10 raptor", matrices, matrix("raptor"))
    # Search cost without the layout: a matrix large enough for the layout
    # not to count, per origin.
    large = [rng.sample(stops, 200) for _ in range(3)]
    for router in ("tbtr", "raptor"):
        run = matrix(router)
        ms, digest = per_call(large, run)
        print(f"{name:<13} {'matrix 200 ' + router + ' per origin':<36} {ms / 200:9.3f} ms/orig  {digest}  "
              f"load {os.getloadavg()[0]:.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data", nargs="?", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--calls", type=int, default=40)
    parser.add_argument("--network", choices=sorted(NETWORKS), default=None)
    args = parser.parse_args()
    for name in NETWORKS:
        if args.network in (None, name):
            bench_network(name, args.data, args.calls)


if __name__ == "__main__":
    main()
