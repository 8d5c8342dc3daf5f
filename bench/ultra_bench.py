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

A window bounds the source departures searched (the default is the whole
day); a narrower one costs proportionally less. --only runs one of the two
computations (the setup figure is taken either way).
"""

import csv
import hashlib
import io
import math
import os
import pathlib
import subprocess
import sys
import warnings
import zipfile

import tarnio
from tarnio.streets import walking_footpaths, walking_streets

from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS, timed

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
# Grams CO2e per passenger-kilometre by GTFS route type.
FACTOR_BY_ROUTE_TYPE = {0: 35.0, 1: 30.0, 2: 40.0, 3: 90.0}


def meters(a, b):
    lat1, lon1, lat2, lon2 = map(math.radians, (*a, *b))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * 6371008.8 * math.asin(math.sqrt(min(1.0, h)))


def read_table(archive, name):
    with archive.open(name) as raw:
        return list(csv.DictReader(io.TextIOWrapper(raw, encoding="utf-8-sig")))


def crow_fly_distances_and_factors():
    """Per public trip id, cumulative straight-line metres between its
    stops, and its factor by route type."""
    distances, factors = [], []
    for index, feed in enumerate(FEEDS):
        prefix = f"{index}:"
        with zipfile.ZipFile(DATA / feed) as archive:
            stops = {r["stop_id"]: (float(r["stop_lat"]), float(r["stop_lon"])) for r in read_table(archive, "stops.txt")}
            route_type = {r["route_id"]: int(r["route_type"]) for r in read_table(archive, "routes.txt")}
            trip_route = {r["trip_id"]: r["route_id"] for r in read_table(archive, "trips.txt")}
            calls = {}
            for r in read_table(archive, "stop_times.txt"):
                calls.setdefault(r["trip_id"], []).append((int(r["stop_sequence"]), r["stop_id"]))
        for trip, seq in calls.items():
            seq.sort()
            cumulative = [0.0]
            for (_, a), (_, b) in zip(seq, seq[1:]):
                cumulative.append(cumulative[-1] + meters(stops[a], stops[b]))
            distances.append((prefix + trip, cumulative, "crow_fly"))
            factors.append((prefix + trip, FACTOR_BY_ROUTE_TYPE.get(route_type[trip_route[trip]], 90.0)))
    return distances, factors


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
        count, total = timed(lambda: net.compute_ultra_shortcuts(max_transfer_time=MAX_TRANSFER_TIME,
                                                                 min_departure=WINDOW[0], max_departure=WINDOW[1]))
        share = 100.0 * count / max(1, len(footpaths))
        print(f"  ULTRA: {count} shortcuts ({share:.1f} % of the footpaths) in {total:.1f} s: "
              f"footpaths and setup {setup:.1f} s, shortcut search {total - setup:.1f} s")
        print(f"  ULTRA set fingerprint {hashlib.sha256(repr(net.ultra_shortcuts()).encode()).hexdigest()[:16]}")
    if ONLY not in (None, "mcultra"):
        return
    distances, factors = crow_fly_distances_and_factors()
    net.set_trip_distances(distances)
    mc_count, mc_total = timed(lambda: net.compute_mcultra_shortcuts(3.6, MAX_TRANSFER_TIME, factors, *WINDOW))
    versus = f", {(mc_total - setup) / max(1e-9, total - setup):.1f}x ULTRA's" if ONLY is None else ""
    print(f"  McULTRA: {mc_count} shortcuts in {mc_total:.1f} s (shortcut search {mc_total - setup:.1f} s{versus})")
    print(f"  network fingerprint with the McULTRA set {net._artifact_checksum()[:16]}")


if __name__ == "__main__":
    if not (DATA / OSM).exists():
        sys.exit(f"no data at {DATA}")
    run()
    if "--one-core" in sys.argv and len(os.sched_getaffinity(0)) > 1:
        passed = [a for a in sys.argv[1:] if a.startswith(("--window=", "--only="))]
        subprocess.run(["taskset", "-c", "0", sys.executable, __file__, str(DATA), *passed], check=True)
