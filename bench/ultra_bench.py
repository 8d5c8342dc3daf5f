"""ULTRA and McULTRA shortcut benchmark on Porto Alegre (EPTC buses and
Trensurb rail) with the OpenStreetMap walking network of
tarnio.streets.walking_streets: stop-to-stop footpaths, shortcut counts and
wall time, split into the footpath part (a run over a window without
departures: stop-to-stop walks, day view, stations and per-source walks)
and the shortcut search (the rest), on the process-wide pool and, when run
with --one-core, pinned to one core (taskset -c 0 re-runs this script;
the pool follows the affinity mask). McULTRA runs with crow-fly trip
distances and one factor per route type.

    python3 bench/ultra_bench.py [data folder] [--one-core] [--window=13:00-14:00] [--only=ultra|mcultra]

Each shortcut computation's line also gives its process CPU seconds and
the threads busy on average (CPU over wall), with the load average at its
end: on a shared machine the other processes' load caps that ratio.

A window bounds the source departures searched (the default is the whole
day); a narrower one costs proportionally less. --only runs one of the two
computations (the setup figure is taken either way).
"""

import hashlib
import math
import os
import pathlib
import subprocess
import sys
import time
import warnings

import tarnio
from tarnio.streets import walking_footpaths, walking_streets

from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS, crow_fly_distances_and_factors, timed

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
DATA = pathlib.Path(ARGS[0]) if ARGS else DEFAULT_DATA
FEEDS = PORTO_ALEGRE_FEEDS
OSM = "porto-alegre/poa_osm.pbf"
MAX_TRANSFER_TIME = 1800.0
WINDOW_ARG = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--window=")), None)


def clock(text):
    hours, minutes = text.split(":")
    return int(hours) * 3600 + int(minutes) * 60


ONLY = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--only=")), None)
WINDOW = tuple(clock(t) for t in WINDOW_ARG.split("-")) if WINDOW_ARG else (0, 4294967294)
def timed_with_cpu(call):
    """(what call() returned, wall seconds, process CPU seconds of every thread)."""
    cpu_before = time.process_time()
    result, wall = timed(call)
    return result, wall, time.process_time() - cpu_before


def busy_text(wall, cpu):
    load = os.getloadavg()[0]
    return f"CPU {cpu:.1f} s, {cpu / max(wall, 1e-9):.2f} threads busy, load average {load:.1f}"


def run():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(DATA / f) for f in FEEDS])
    payload, payload_seconds = timed(lambda: walking_streets(DATA / OSM, net))
    net.set_street_network(**{k: (v.tolist() if hasattr(v, "tolist") else v) for k, v in payload.items()})
    cpus = len(os.sched_getaffinity(0))
    print(f"porto-alegre: {net.stop_count} stops, {net.trip_count} trips, payload {payload_seconds:.1f} s, {cpus} cpus")
    footpaths, footpath_seconds = timed(lambda: walking_footpaths(net, max_walking_time=MAX_TRANSFER_TIME))
    print(f"  stop-to-stop footpaths within {MAX_TRANSFER_TIME:.0f} s: {len(footpaths)} "
          f"(walking_footpaths {footpath_seconds:.1f} s)")
    _, setup = timed(lambda: net.compute_ultra_shortcuts(max_transfer_time=MAX_TRANSFER_TIME, min_departure=1,
                                                         max_departure=1))
    print(f"  window {WINDOW[0]}..{WINDOW[1]} s")
    total = math.nan
    if ONLY in (None, "ultra"):
        count, total, cpu = timed_with_cpu(lambda: net.compute_ultra_shortcuts(
            max_transfer_time=MAX_TRANSFER_TIME, min_departure=WINDOW[0], max_departure=WINDOW[1]))
        share = 100.0 * count / max(1, len(footpaths))
        print(f"  ULTRA: {count} shortcuts ({share:.1f} % of the footpaths) in {total:.1f} s: "
              f"footpaths and setup {setup:.1f} s, shortcut search {total - setup:.1f} s; {busy_text(total, cpu)}")
        print(f"  ULTRA set fingerprint {hashlib.sha256(repr(net.ultra_shortcuts()).encode()).hexdigest()[:16]}")
    if ONLY not in (None, "mcultra"):
        return
    distances, factors = crow_fly_distances_and_factors(DATA)
    net.set_trip_distances(distances)
    mc_count, mc_total, mc_cpu = timed_with_cpu(
        lambda: net.compute_mcultra_shortcuts(3.6, MAX_TRANSFER_TIME, factors, *WINDOW))
    versus = f", {(mc_total - setup) / max(1e-9, total - setup):.1f}x ULTRA's" if ONLY is None else ""
    print(f"  McULTRA: {mc_count} shortcuts in {mc_total:.1f} s (shortcut search {mc_total - setup:.1f} s{versus}); "
          f"{busy_text(mc_total, mc_cpu)}")
    print(f"  network fingerprint with the McULTRA set {net._artifact_checksum()[:16]}")


if __name__ == "__main__":
    if not (DATA / OSM).exists():
        sys.exit(f"no data at {DATA}")
    run()
    if "--one-core" in sys.argv and len(os.sched_getaffinity(0)) > 1:
        passed = [a for a in sys.argv[1:] if a.startswith(("--window=", "--only="))]
        subprocess.run(["taskset", "-c", "0", sys.executable, __file__, str(DATA), *passed], check=True)
