"""Single-route benchmark on Porto Alegre with the OpenStreetMap walking
network and footpaths walked between stop coordinates (600 s): milliseconds
per call of route_between_stops, route_between_coordinates (over the
footpath closure, and over a whole-day ULTRA shortcut set with and without
the walking hierarchy), travel_times_from_stop and
travel_times_from_coordinate, with the share of the final walking fold
(the call over the shortcut set less the same call over the closure, whose
search costs about as much and which folds nothing, over the first), once
the first door-to-door call has linked the final egress table (its time
and the table's memory are printed apart).

    python3 bench/routes_bench.py [data folder]
"""

import pathlib
import random
import sys
import time
import warnings

import tarnio
from tarnio.streets import walking_streets

from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
FEEDS = PORTO_ALEGRE_FEEDS
PBF = "porto-alegre/poa_osm.pbf"
DATE, DEPARTURE = "2019-05-15", "13:00:00"


def per_call_ms(calls):
    started = time.perf_counter()
    for call in calls:
        call()
    return 1000 * (time.perf_counter() - started) / len(calls)


def build():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(DATA / f) for f in FEEDS])
    p = walking_streets(DATA / PBF, net)
    net.set_street_network(p["vertex_count"], p["edges"].tolist(), p["coordinate_offsets"].tolist(),
                           p["longitudes"].tolist(), p["latitudes"].tolist(), p["stop_links"].tolist())
    placed = [(s[0], (s[1], s[2])) for s in net.stops if s[1] is not None]
    links = net._link_walking_stops([at for _, at in placed], max_walking_time=600.0)
    net.set_transfers([(stop, to, seconds, meters) for (stop, _), row in zip(placed, links) if row
                       for to, seconds, meters in row if to != stop])
    return net, placed


def main():
    net, placed = build()
    rng = random.Random(7)
    ids = [s[0] for s in net.stops]
    stop_pairs = [tuple(rng.sample(ids, 2)) for _ in range(200)]
    linked = [at for (_, at), row in zip(placed, net._link_walking_stops([at for _, at in placed])) if row]
    point_pairs = [(rng.choice(linked), rng.choice(linked)) for _ in range(100)]
    origins = [rng.choice(ids) for _ in range(50)]
    points = [rng.choice(linked) for _ in range(50)]

    def coordinate_routes():
        return per_call_ms([lambda p=p, q=q: net.route_between_coordinates(p, q, DATE, DEPARTURE)
                            for p, q in point_pairs])

    print(f"stops {len(ids)}")
    print(f"route_between_stops (closure): "
          f"{per_call_ms([lambda a=a, b=b: net.route_between_stops(a, b, DATE, DEPARTURE) for a, b in stop_pairs]):.2f} ms")
    print(f"route_between_coordinates (closure): {coordinate_routes():.2f} ms")
    closure_stop = per_call_ms([lambda s=s: net.travel_times_from_stop(s, DATE, DEPARTURE) for s in origins])
    closure_point = per_call_ms([lambda p=p: net.travel_times_from_coordinate(p, DATE, DEPARTURE) for p in points])
    print(f"travel_times_from_stop (closure): {closure_stop:.2f} ms")
    print(f"travel_times_from_coordinate (closure): {closure_point:.2f} ms")

    started = time.perf_counter()
    shortcuts = net.compute_ultra_shortcuts()
    print(f"compute_ultra_shortcuts: {shortcuts} shortcuts in {time.perf_counter() - started:.1f} s")
    print(f"route_between_coordinates (ULTRA): {coordinate_routes():.2f} ms")
    print(f"route_between_stops (ULTRA, door-to-door): "
          f"{per_call_ms([lambda a=a, b=b: net.route_between_stops(a, b, DATE, DEPARTURE) for a, b in stop_pairs[:50]]):.2f} ms")
    # The first door-to-door call links every stop coordinate into the
    # network's final egress table; the calls after it reuse the table.
    cold_ms = per_call_ms([lambda: net.travel_times_from_stop(origins[20], DATE, DEPARTURE)])
    tables, size = net._final_egress_cache
    print(f"first door-to-door call (links the final egress): {cold_ms:.0f} ms; "
          f"final egress cache {tables} table(s), {size / 2**20:.1f} MiB")
    stop_ms = per_call_ms([lambda s=s: net.travel_times_from_stop(s, DATE, DEPARTURE) for s in origins[:20]])
    point_ms = per_call_ms([lambda p=p: net.travel_times_from_coordinate(p, DATE, DEPARTURE) for p in points[:20]])
    print(f"travel_times_from_stop (ULTRA): {stop_ms:.2f} ms, final egress {100 * (1 - closure_stop / stop_ms):.1f} %")
    print(f"travel_times_from_coordinate (ULTRA): {point_ms:.2f} ms, "
          f"final egress {100 * (1 - closure_point / point_ms):.1f} %")
    net.install_walking_hierarchy()
    print(f"route_between_coordinates (ULTRA + hierarchy): {coordinate_routes():.2f} ms")


if __name__ == "__main__":
    main()
