"""What the Python benchmarks share: where the real data lives, the peak
memory of this process (and a way to measure it afresh), a stopwatch around one call, and the Porto Alegre
network (EPTC buses and Trensurb metro) built from its two feeds, with its
crow-fly trip distances and emission factors per route type."""

import csv
import hashlib
import io
import math
import pathlib
import resource
import time
import warnings
import zipfile

import tarnio

DEFAULT_DATA = pathlib.Path(__file__).resolve().parents[2] / "shared" / "data"
PORTO_ALEGRE_FEEDS = ["porto-alegre/poa_eptc.zip", "porto-alegre/poa_trensurb.zip"]


def data_folder(arguments, names_data):
    """(the data folder, the remaining arguments): the first argument when
    names_data(it) says it names the folder, else DEFAULT_DATA; (None, ...)
    after saying so when the folder holds no Porto Alegre feed."""
    data = DEFAULT_DATA
    if arguments and names_data(arguments[0]):
        data, arguments = pathlib.Path(arguments[0]), arguments[1:]
    if not (data / "porto-alegre" / "poa_eptc.zip").exists():
        print(f"no Porto Alegre data under {data}")
        return None, arguments
    return data, arguments


def peak_mib():
    """The peak resident memory of this process so far, in MiB."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def status_kib(field):
    """A field of /proc/self/status in KiB (VmRSS, VmHWM, ...)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def reset_peak():
    """Starts the high-water mark of resident memory afresh at what is
    resident now."""
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")


def timed(run):
    """(what run() returned, its wall seconds)."""
    started = time.perf_counter()
    result = run()
    return result, time.perf_counter() - started


def fingerprint(result):
    """A short digest of a result: every column of a long-format dict, by
    column name, or a bare matrix's bytes."""
    digest = hashlib.sha256()
    if not isinstance(result, dict):
        digest.update(result.tobytes())
        return digest.hexdigest()[:16]
    for name in sorted(result):
        digest.update(name.encode())
        digest.update(repr(result[name]).encode() if isinstance(result[name], list) else result[name].tobytes())
    return digest.hexdigest()[:16]


def rate_line(label, seconds, amount, unit, width=40):
    """One result line: the label, the seconds, amount per second and the
    process's peak memory so far."""
    return f"{label:<{width}} {seconds:8.3f} s  {amount / seconds:12.1f} {unit}/s  peak {peak_mib():7.1f} MiB"


def porto_alegre_network(data):
    """The network of both Porto Alegre feeds under data (their warnings
    silenced), or None after saying so when a feed is missing."""
    feeds = [data / feed for feed in PORTO_ALEGRE_FEEDS]
    if not all(f.exists() for f in feeds):
        print(f"no Porto Alegre feeds under {data}")
        return None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tarnio.TransportNetwork.from_gtfs([str(f) for f in feeds])



def porto_alegre_with_extract(data):
    """(network, path of its OpenStreetMap extract), or None after saying so
    when the feeds or the extract are missing."""
    pbf = data / "porto-alegre" / "poa_osm.pbf"
    net = porto_alegre_network(data)
    if net is None or not pbf.exists():
        print("no Porto Alegre data")
        return None
    return net, pbf


def install_walking_streets(net, walking):
    """Installs a walking_streets payload on the network."""
    net.set_street_network(walking["vertex_count"], walking["edges"].tolist(), walking["coordinate_offsets"].tolist(),
                           walking["longitudes"].tolist(), walking["latitudes"].tolist(),
                           walking["stop_links"].tolist())


def install_both_street_payloads(net, pbf, modes):
    """The walking streets of the extract, footpaths walked within 600 s
    over them, then the multimodal streets of `modes`."""
    from tarnio.streets import multimodal_streets, walking_footpaths, walking_streets

    install_walking_streets(net, walking_streets(pbf, net))
    net.set_transfers(walking_footpaths(net, 600.0))
    net.set_multimodal_streets(**multimodal_streets(pbf, modes))

# Grams CO2e per passenger-kilometre by GTFS route type.
FACTOR_BY_ROUTE_TYPE = {0: 35.0, 1: 30.0, 2: 40.0, 3: 90.0}
# The extended route types (Canton Zug's) by the basic type they refine.
BASIC_ROUTE_TYPE = {range(100, 200): 2, range(400, 500): 1, range(700, 800): 3, range(900, 1000): 0}


def route_type_factor(route_type):
    """The grams per passenger-kilometre of a basic or extended route type."""
    for types, basic in BASIC_ROUTE_TYPE.items():
        if route_type in types:
            route_type = basic
    return FACTOR_BY_ROUTE_TYPE.get(route_type, 90.0)


def meters(a, b):
    lat1, lon1, lat2, lon2 = map(math.radians, (*a, *b))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * 6371008.8 * math.asin(math.sqrt(min(1.0, h)))


def read_table(archive, name):
    with archive.open(name) as raw:
        return list(csv.DictReader(io.TextIOWrapper(raw, encoding="utf-8-sig")))


def route_spread(route_id, spread):
    """A route's own multiplier of its type's factor, 1 - spread ... 1 +
    spread, the same for a route id on every run."""
    share = int.from_bytes(hashlib.sha256(route_id.encode()).digest()[:8], "big") / 2.0**64
    return 1.0 - spread + 2.0 * spread * share


def crow_fly_distances_and_factors(data, feeds=PORTO_ALEGRE_FEEDS, spread=0.0):
    """Per public trip id of the feeds under data (by default Porto
    Alegre's two), cumulative straight-line metres between its stops
    (set_trip_distances rows), and its factor by route type ((trip id,
    grams) pairs). With a spread, each route's factor is its type's times
    the route's own multiplier (route_spread), to a tenth of a gram, so
    routes of one type price the same metres differently."""
    distances, factors = [], []
    for index, feed in enumerate(feeds):
        prefix = f"{index}:" if len(feeds) > 1 else ""
        with zipfile.ZipFile(data / feed) as archive:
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
            factor = route_type_factor(route_type[trip_route[trip]])
            if spread:
                factor = round(factor * route_spread(trip_route[trip], spread), 1)
            factors.append((prefix + trip, factor))
    return distances, factors


def priced_porto_alegre_network(data):
    """The Porto Alegre network with crow-fly trip distances installed and
    the factors by route type, as (network, factors), or None after saying
    so when a feed is missing."""
    net = porto_alegre_network(data)
    if net is None:
        return None
    distances, factors = crow_fly_distances_and_factors(data)
    net.set_trip_distances(distances)
    return net, factors
