"""The analyst's guide (docs/guide.md), call for call: the fare-tables
dictionary in both forms, the street speeds and the walked connector,
budgets that reach nothing, multipliers built from the graph's edge rows
and from payload edges, footpaths walked one at a time (none before the
first ride from a stop) and how to close a set, street islands judged per
mode, and cost rows asked for in slices. Each test runs the guide's snippet
as it stands, on the grid feed or a tiny street grid."""

import math
import pathlib
import re
import textwrap
import warnings

import numpy as np
import pytest

from tarnio import StreetNetwork, _tarnio
from tarnio.streets import HIGHWAY_CODES
from capped import run_capped, under_sanitizer
from conftest import write_feed_dir
from feeds import grid_feed
from street_network_grid import VERTICES, grid_payload
from street_payloads import POINT_A, POINT_B, POINT_C, payload
from trip_geometry import install_stop_geometry

MONDAY = "2024-05-06"
NAN = float("nan")
ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("guide") / "feed", grid_feed())
    net = _tarnio.TransportNetwork.from_gtfs([str(folder)])
    install_stop_geometry(net, [folder])
    return net


def fares_to(net, fares, to_stop):
    factors = [(trip, 10.0) for trip in net.trip_ids]
    rows = net.travel_cost_matrix(["A"], MONDAY, "07:00:00", factors, fares=fares)
    stop = [s for s, _, _ in net.stops].index(to_stop)
    return {int(t): float(f) for t, f in zip(rows["to"], rows["fare"])}[stop]


def test_rule_fares_worked_example(grid):
    # Routes in the order of net.routes: R1 (A-B-C), R2 (D-B-E).
    assert [route[0] for route in grid.routes] == ["R1", "R2"]
    rule_fares = {
        "route_type": [0, 1],                   # per route: its fare type (4294967295: no fare)
        "route_fare": [2.0, 3.0],               # per route: its base price
        "unlimited_transfers": [False, False],  # per type
        "allow_same_route": [False, False],     # per type
        "pair_fare": [NAN, 4.5,                 # T x T, row = previous ride's type,
                      4.5, NAN],                # column = next ride's type; NaN: no pair fare
        "max_discounted_transfers": 1,
        "transfer_allowance": 3600.0,           # seconds after the last charged boarding
        "fare_cap": NAN,                        # NaN: no cap
    }
    assert fares_to(grid, rule_fares, "C") == 2.0  # one R1 ride: its base price
    assert fares_to(grid, rule_fares, "E") == 4.5  # R1 then R2: the pair fare replaces 2.0 + 3.0
    assert fares_to(grid, {**rule_fares, "transfer_allowance": 60.0}, "E") == 5.0  # boarded too late
    assert fares_to(grid, {**rule_fares, "fare_cap": 4.0}, "E") == 4.0
    assert math.isnan(fares_to(grid, {**rule_fares, "route_type": [0, 4294967295]}, "E"))


def test_zone_fares_worked_example(grid):
    zone_of = {"A": 0, "B": 0, "C": 0, "D": 1, "E": 1, "F": 4294967295}
    zone_fares = {
        "stop_zone": [zone_of[stop] for stop, _, _ in grid.stops],  # per stop; 4294967295: no zone
        "products": [
            # (price, zones as a bit set: bit z for zone z, validity in seconds, max_legs)
            (2.5, 1 << 0, 3600.0, 0),                 # zone 0, one leg
            (4.0, (1 << 0) | (1 << 1), 5400.0, 1),    # zones 0 and 1, up to two legs
        ],
    }
    assert fares_to(grid, zone_fares, "C") == 2.5  # A-C lies in zone 0
    assert fares_to(grid, zone_fares, "E") == 4.0  # A-B then B-E: one two-zone ticket covers both
    single_legs = {**zone_fares, "products": [(2.5, 1, 3600.0, 0), (4.0, 3, 5400.0, 0)]}
    assert fares_to(grid, single_legs, "E") == 6.5  # max_legs 0: a ticket per leg


def test_stop_zones_and_route_types_are_checked(grid):
    with pytest.raises(ValueError, match="stop_zone must cover every stop"):
        fares_to(grid, {"stop_zone": [0], "products": []}, "C")
    with pytest.raises(ValueError, match="fare tables are missing \"fare_cap\""):
        fares_to(grid, {"route_type": [0, 0], "route_fare": [1.0, 1.0], "unlimited_transfers": [False],
                        "allow_same_route": [False], "pair_fare": [NAN], "max_discounted_transfers": 0,
                        "transfer_allowance": 0.0}, "C")


@pytest.fixture(scope="module")
def streets():
    return StreetNetwork(**grid_payload(coordinate_elevations=None, elevation_metadata=None))


# Seconds over 192.6 m of flat street both ways (the grid's first edge is
# one-way for cyclists and cars, so their way back is longer); the car at the
# payload's 30 km/h.
SPEEDS = [("walk", 193), ("wheelchair", 193), ("bicycle", 49), ("e_bike", 49), ("e_scooter", 47), ("car", 24)]


@pytest.mark.parametrize("mode, seconds", SPEEDS)
def test_street_speeds_and_the_connector_walked_in_every_mode(streets, mode, seconds):
    start, end = VERTICES[0], VERTICES[2]
    assert streets.travel_time(start, end, mode, 3600.0, 100.0) == seconds
    # About 50 m off the street: the connector is walked at 1 m/s whatever the
    # mode (whole seconds are rounded up once, over the whole trip).
    off_street = (start[0] - 0.00045, start[1])
    connector = streets.cost_matrix([off_street], [end], mode, 3600.0, 100.0, False)["connector_distance"][0]
    assert connector == pytest.approx(50.0, abs=0.5)
    assert streets.travel_time(off_street, end, mode, 3600.0, 100.0) - seconds == pytest.approx(connector, abs=1.0)


@pytest.mark.parametrize("max_seconds", [NAN, -1.0, math.inf])
def test_street_budgets_that_reach_nothing(streets, max_seconds):
    result = streets.travel_time_matrix([VERTICES[0]], [VERTICES[2]], "walk", max_seconds, 100.0)
    assert result["matrix"][0, 0] == 4294967295 and len(result["unsnapped_from"]) == 0
    rows = streets.cost_matrix([VERTICES[0]], [VERTICES[2]], "walk", max_seconds, 100.0, True)
    assert len(rows["from"]) == 0 and len(rows["unsnapped_from"]) == 0


def test_an_infinite_snap_distance_snaps_nothing_a_large_one_everything(streets):
    with pytest.warns(UserWarning, match="1 of 1 origins and 1 of 1 destinations lie farther"):
        result = streets.travel_time_matrix([VERTICES[0]], [VERTICES[2]], "walk", 3600.0, math.inf)
    assert list(result["unsnapped_from"]) == [0]
    result = streets.travel_time_matrix([VERTICES[0]], [VERTICES[2]], "walk", 3600.0, 1e9)
    assert result["matrix"][0, 0] == 193


def test_the_transport_network_refuses_what_its_streets_cannot_answer(tmp_path):
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", grid_feed()))])
    net.set_street_network(*payload([POINT_A, POINT_B, POINT_C], [(0, 1), (1, 2)]))
    for arguments, message in ((dict(max_snap_distance=math.inf), "max_snap_distance"),
                               (dict(max_walking_time=NAN), "max_walking_time"),
                               (dict(walking_speed_kmph=0.0), "walking_speed_kmph")):
        with pytest.raises(ValueError, match=message):
            net.travel_time_matrix_from_points([POINT_A], [POINT_C], MONDAY, "07:00:00", **arguments)


def test_a_mode_the_payload_was_not_built_for_warns(streets):
    walk_only = StreetNetwork(**grid_payload(coordinate_elevations=None, elevation_metadata=None,
                                             access_forward=[1] * 12, access_reverse=[1] * 12))
    with pytest.warns(UserWarning, match="from the streets open to mode 'bicycle'.*built for the mode"):
        result = walk_only.cost_matrix([VERTICES[0]], [VERTICES[2]], "bicycle", 3600.0, 100.0, False)
    assert list(result["unsnapped_from"]) == [0] and len(result["from"]) == 0


def graph_edges_of(streets, payload):
    """Per payload edge, its id in the street graph: edges matched by their
    end coordinates (to 1e-7 degree) and length."""
    def key(lons, lats, length):
        return (round(lons[0] * 1e7), round(lats[0] * 1e7), round(lons[-1] * 1e7), round(lats[-1] * 1e7),
                round(length, 3))
    graph = {}
    for edge, (lons, lats, length, _, _) in enumerate(streets._street_edge_layer()):
        graph.setdefault(key(lons, lats, length), []).append(edge)
    offsets, lons, lats = payload["coordinate_offsets"], payload["longitudes"], payload["latitudes"]
    return [graph[key(lons[a:b], lats[a:b], length)].pop(0)
            for a, b, (_, _, length) in zip(offsets, offsets[1:], payload["edges"])]


def test_multipliers_from_the_graph_rows_and_from_payload_edges():
    street_payload = grid_payload(coordinate_elevations=None, elevation_metadata=None,
                                  edge_highway=[6, 6] + [12] * 10)  # the first two edges are primary
    streets = StreetNetwork(**street_payload)
    # By road class, straight from the graph's own rows:
    exposure = {"primary": 3.0, "secondary": 2.0, "tertiary": 1.5}
    multipliers = [exposure.get(HIGHWAY_CODES[highway], 1.0) for _, _, _, highway, _ in streets._street_edge_layer()]
    # From one value per payload edge (here the same classes), through the mapping:
    per_payload_edge = [exposure.get(HIGHWAY_CODES[code], 1.0) for code in street_payload["edge_highway"]]
    by_graph_edge = [1.0] * streets.edge_count
    for payload_edge, graph_edge in enumerate(graph_edges_of(streets, street_payload)):
        by_graph_edge[graph_edge] = per_payload_edge[payload_edge]
    assert by_graph_edge == multipliers
    assert multipliers != per_payload_edge  # the graph does not keep the payload's order

    origins, destinations = [VERTICES[0]], [VERTICES[2], VERTICES[8]]
    plain = streets.cost_matrix(origins, destinations, "bicycle", 1800.0, 400.0, False, street_edges=True)
    rows = streets.cost_matrix(origins, destinations, "bicycle", 1800.0, 400.0, False,
                               multipliers=multipliers, street_edges=True)
    # The exposure of a cell: seconds on each edge times its multiplier.
    exposure_s = [sum(seconds * multipliers[edge] for edge, _, seconds in pieces) for pieces in rows["street_edges"]]
    plain_exposure = [sum(seconds * multipliers[edge] for edge, _, seconds in pieces)
                      for pieces in plain["street_edges"]]
    # Avoiding the primary road takes longer and exposes less.
    assert rows["travel_time_s"][0] > plain["travel_time_s"][0] and exposure_s[0] < plain_exposure[0]
    same = streets.cost_matrix(origins, destinations, "bicycle", 1800.0, 400.0, False,
                               multipliers=[1.0] * streets.edge_count, street_edges=True)
    assert same["travel_time_s"].tolist() == plain["travel_time_s"].tolist()


def test_cost_rows_in_slices_of_origins_are_the_whole_call(streets):
    origins = VERTICES[:9]
    whole = streets.cost_matrix(origins, VERTICES[:9], "bicycle", 1800.0, 400.0, True, street_edges=True)
    parts = []
    for start in range(0, len(origins), 4):
        part = streets.cost_matrix(origins[start:start + 4], VERTICES[:9], "bicycle", 1800.0, 400.0, True,
                                   street_edges=True)
        part["from"] += start  # "from" counts within the slice
        parts.append(part)
    for column in ("from", "to", "travel_time_s", "network_distance"):
        assert np.concatenate([part[column] for part in parts]).tolist() == whole[column].tolist()
    assert sum((part["geometry"] for part in parts), []) == whole["geometry"]
    assert sum((part["street_edges"] for part in parts), []) == whole["street_edges"]


def closed(footpaths, max_seconds):
    """The footpaths with every chain of them within max_seconds as one
    footpath of its own (seconds and metres added up along the fastest chain)."""
    out = {}
    for a, b, seconds, meters in footpaths:
        out.setdefault(a, []).append((b, seconds, meters))
    result = []
    for origin in out:
        best, frontier = {origin: (0, 0.0)}, [origin]
        while frontier:
            stop = frontier.pop()
            for target, seconds, meters in out.get(stop, ()):
                total = best[stop][0] + seconds
                if total <= max_seconds and total < best.get(target, (math.inf,))[0]:
                    best[target] = (total, best[stop][1] + meters)
                    frontier.append(target)
        result += [(origin, target, s, m) for target, (s, m) in best.items() if target != origin]
    return result


def test_one_footpath_between_rides_and_a_closed_set(grid):
    # Alighting at C, E lies two footpaths away (C-F-E); a set that is not
    # closed reaches E only by riding R2.
    chain = [("C", "F", 60, 80.0), ("F", "E", 60, 80.0)]
    grid.set_transfers(chain)
    stops = [s for s, _, _ in grid.stops]
    before = grid.travel_time_matrix(["A"], MONDAY, "07:00:00")[0]
    closed_set = closed(chain, 600)
    assert sorted(closed_set) == [("C", "E", 120, 160.0), ("C", "F", 60, 80.0), ("F", "E", 60, 80.0)]
    grid.set_transfers(closed_set)
    after = grid.travel_time_matrix(["A"], MONDAY, "07:00:00")[0]
    assert after[stops.index("E")] == 600 + 120 < before[stops.index("E")]
    assert after[stops.index("F")] == before[stops.index("F")] == 660
    grid.set_transfers([])


def test_islands_from_an_extract_are_dropped_or_reported(tmp_path, caplog):
    pytest.importorskip("osmium")
    from tarnio.streets import multimodal_streets
    from test_walking_streets import grid_and_island_osm

    osm = grid_and_island_osm(tmp_path / "map.osm")  # a street grid, and a footway 1.2 km away
    grid_point, beside_footway = (-30.0, -51.0), (-29.9902, -50.99)
    with caplog.at_level("INFO", logger="tarnio.streets"):
        payload = multimodal_streets(osm, ["walk", "bicycle"])
    assert [r.getMessage() for r in caplog.records] == ["dropped 1 street islands (1 edges) smaller than 40 edges"]
    modes = payload.pop("modes")
    streets = StreetNetwork(**payload)
    with pytest.warns(UserWarning, match="^1 of 1 origins lie farther than max_snap_distance from the streets open "
                                         "to mode 'walk'"):
        result = streets.travel_time_matrix([beside_footway], [grid_point], "walk", 3600.0, 400.0)
    assert list(result["unsnapped_from"]) == [0]

    kept = multimodal_streets(osm, modes, min_component_edges=0)
    kept.pop("modes")
    streets = StreetNetwork(**kept)
    with pytest.warns(UserWarning, match="^1 of 1 origins snapped onto street islands, pieces of the street "
                                         "network detached from its largest piece"):
        result = streets.travel_time_matrix([beside_footway], [grid_point], "walk", 3600.0, 400.0)
    assert result["matrix"][0, 0] == 4294967295 and len(result["unsnapped_from"]) == 0


def test_the_catchment_fields_take_metres_per_second(tmp_path):
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", grid_feed()))])
    net.set_street_network(*payload([POINT_A, POINT_B, POINT_C], [(0, 1), (1, 2)]))
    _, longitudes, seconds = net._catchment_walk_field(POINT_A, [], 1.0, 3600.0, 100.0)  # 1 m/s = 3.6 km/h
    at_b = float(seconds[list(longitudes).index(POINT_B[1])])
    assert at_b == pytest.approx(1112.0, abs=0.1)  # B lies 1,112 m from A
    _, longitudes, _ = net._catchment_walk_field(POINT_A, [], 0.25, 3600.0, 100.0)  # 900 m within the hour
    assert POINT_B[1] not in list(longitudes)


def test_twice_the_budget_covers_every_chain_of_two_walks():
    pytest.importorskip("osmium")
    from conftest import shared_data
    from tarnio.streets import walking_footpaths, walking_streets
    from test_walking_integration import install_args

    feed, pbf = shared_data("sao-paulo", "spo_gtfs.zip"), shared_data("sao-paulo", "spo_osm.pbf")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = _tarnio.TransportNetwork.from_gtfs([str(feed)])
    net.set_street_network(*install_args(walking_streets(pbf, net)))
    short = walking_footpaths(net, 300.0)
    doubled = {(a, b): seconds for a, b, seconds, _ in walking_footpaths(net, 600.0)}
    onward = {}
    for a, b, seconds, _ in short:
        onward.setdefault(a, []).append((b, seconds))
    chains = 0
    for a, b, first, _ in short:
        for c, second in onward.get(b, ()):
            if c != a:
                chains += 1
                assert doubled[(a, c)] <= first + second
    assert chains > 500


def test_porto_alegre_islands_dropped_by_both_builders(caplog):
    pytest.importorskip("osmium")
    from conftest import shared_data
    from tarnio.streets import multimodal_streets, walking_streets

    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    feeds = [shared_data("porto-alegre", name) for name in ("poa_eptc.zip", "poa_trensurb.zip")]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = _tarnio.TransportNetwork.from_gtfs([str(feed) for feed in feeds])
    with caplog.at_level("INFO", logger="tarnio.streets"):
        walking_streets(pbf, net)
        multimodal_streets(pbf, ["walk", "bicycle"])
    assert [r.getMessage() for r in caplog.records if r.name == "tarnio.streets"] == [
        "dropped 56 street islands (169 edges) smaller than 40 edges",
        "dropped 51 street islands (144 edges) smaller than 40 edges"]


def test_a_bicycle_exposure_matrix_on_porto_alegre_as_the_readme_builds_it():
    pytest.importorskip("osmium")
    from conftest import shared_data
    from tarnio.streets import multimodal_streets

    payload = multimodal_streets(shared_data("porto-alegre", "poa_osm.pbf"), ["walk", "bicycle"])
    modes = payload.pop("modes")
    streets = StreetNetwork(**payload)
    assert modes == ["walk", "bicycle"]
    exposure = {"primary": 3.0, "secondary": 2.0, "tertiary": 1.5}
    multipliers = [exposure.get(HIGHWAY_CODES[highway], 1.0)
                   for _, _, _, highway, _ in streets._street_edge_layer()]
    # The same multipliers through the payload's own edges: every payload
    # edge finds its own graph edge.
    graph_edges = graph_edges_of(streets, payload)
    assert sorted(graph_edges) == list(range(streets.edge_count))
    per_payload_edge = [exposure.get(HIGHWAY_CODES[code], 1.0) for code in payload["edge_highway"]]
    by_graph_edge = [1.0] * streets.edge_count
    for payload_edge, graph_edge in enumerate(graph_edges):
        by_graph_edge[graph_edge] = per_payload_edge[payload_edge]
    assert by_graph_edge == multipliers

    origins = destinations = [(-30.05, -51.21), (-30.03, -51.19)]
    rows = streets.cost_matrix(origins, destinations, "bicycle", 1800.0, 400.0, False,
                               multipliers=multipliers, street_edges=True)
    exposure_s = [sum(seconds * multipliers[edge] for edge, _, seconds in pieces) for pieces in rows["street_edges"]]
    assert len(rows["from"]) == 4
    for k, seconds in enumerate(rows["travel_time_s"]):
        # Exposure counts street seconds only (not the connectors), each at least once.
        street_seconds = sum(s for _, _, s in rows["street_edges"][k])
        assert street_seconds <= seconds + 1 and exposure_s[k] >= street_seconds - 1e-9


def test_porto_alegre_centroids_walk_alike_on_both_networks():
    # With both builders dropping islands, a hexagon centroid walks the same
    # streets on a StreetNetwork and on the transport network's walking
    # network (with islands kept in the union payload only, some centroids
    # snapped onto islands there and reached nothing, or walked minutes longer).
    pytest.importorskip("osmium")
    import csv
    from conftest import shared_data
    from tarnio.streets import multimodal_streets, walking_streets
    from test_walking_integration import install_args

    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as file:
        centroids = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    feeds = [shared_data("porto-alegre", name) for name in ("poa_eptc.zip", "poa_trensurb.zip")]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = _tarnio.TransportNetwork.from_gtfs([str(feed) for feed in feeds])
    net.set_street_network(*install_args(walking_streets(pbf, net)))
    street_payload = multimodal_streets(pbf, ["walk"])
    street_payload.pop("modes")
    streets = StreetNetwork(**street_payload)
    origins = centroids[::12]
    # Real islands (40 edges or more) remain, and some centroids lie on them.
    with pytest.warns(UserWarning, match="^9 of 1227 destinations snapped onto street islands"):
        on_streets = streets.travel_time_matrix(origins, centroids, "walk", 1800.0, 1600.0)["matrix"]
    walked = net._walk_matrix(origins, centroids, 3.6, 1800.0, 1600.0)
    on_walking = np.array([[cell[0] if cell else 4294967295 for cell in row] for row in walked], dtype=np.int64)
    on_streets = on_streets.astype(np.int64)
    # Away from the budget's edge (where the two round differently) both reach
    # the same cells, within a second.
    inside = (on_streets < 1790) | (on_walking < 1790)
    assert inside.sum() > 3000
    assert np.abs(on_streets[inside] - on_walking[inside]).max() <= 1
    # Centroid 1117, an island on foot of the walk and bicycle payload,
    # reaches 470 centroids within 7,200 s on the walking network.
    [from_1117] = net._walk_matrix(centroids[1117:1118], centroids, 3.6, 7200.0, 1600.0)
    assert sum(cell is not None for cell in from_1117) == 470


def test_porto_alegre_islands_are_judged_for_each_mode():
    # Centroid 1117 lies on a piece that only cycle tracks join to the rest
    # of the walk and bicycle network: an island on foot, not by bicycle.
    pytest.importorskip("osmium")
    import csv
    from conftest import shared_data
    from tarnio.streets import multimodal_streets

    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as file:
        centroids = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    payload = multimodal_streets(shared_data("porto-alegre", "poa_osm.pbf"), ["walk", "bicycle"])
    payload.pop("modes")
    streets = StreetNetwork(**payload)
    for mode, on_islands, reached in [("walk", "^1 of 1 origins and 10 of 1227 destinations", 1),
                                      ("bicycle", "^14 of 1227 destinations", 1207)]:
        with pytest.warns(UserWarning, match=on_islands + " snapped onto street islands"):
            matrix = streets.travel_time_matrix(centroids[1117:1118], centroids, mode, 7200.0, 1600.0)["matrix"]
        assert (matrix != 4294967295).sum() == reached


def test_a_journey_from_a_stop_starts_with_a_ride(tmp_path):
    # S0 has no trips, one footpath from S1 of the line S1-S2-S3: only the
    # zone fare frontier table boards one footpath away; both frontier
    # tables list the footpath itself as a walk of fare 0.
    from feeds import line_feed

    files = line_feed()
    files["stops.txt"] += "S0,Stop S0,-30.001,-51.0\n"
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    net.set_transfers([("S0", "S1", 60, 80.0)])
    net.set_trip_distances([("T1", [0.0, 1500.0, 3000.0], "crow_fly")])
    factors = [("T1", 50.0)]
    zone = {"stop_zone": [0] * net.stop_count, "products": [(2.0, 1, 3600.0, 4294967295)]}
    rule = {"route_type": [0], "route_fare": [2.0], "unlimited_transfers": [False], "allow_same_route": [False],
            "pair_fare": [NAN], "max_discounted_transfers": 0, "transfer_allowance": 0.0, "fare_cap": NAN}
    ids = [stop for stop, _, _ in net.stops]
    s0, s3 = ids.index("S0"), ids.index("S3")
    clock = "07:55:00"
    assert net.travel_time_matrix(["S0"], MONDAY, clock)[0, s3] == 4294967295
    assert net.travel_time_percentiles(["S0"], MONDAY, clock, 600, [50])[0, s3, 0] == 4294967295
    assert net.route_between_stops("S0", "S3", MONDAY, clock) == []
    assert net.mc_route_between_stops("S0", "S3", MONDAY, clock, factors) == []
    assert net.pareto_oracle("S0", "S3", MONDAY, clock, factors) == []
    assert list(net.travel_cost_matrix(["S0"], MONDAY, clock, factors)["to"]) == [s0]
    for objective, fares in [("emissions", None), ("fare", zone), ("fare", rule)]:
        rows = net.least_cost_matrix(["S0"], MONDAY, clock, 600, factors, objective=objective, fares=fares)
        assert list(rows["to"]) == [s0]
    tables = {"rule": net._fare_frontier_table(["S0"], ["S3", "S1"], MONDAY, clock, 600, rule, [10.0]),
              "zone": net._zone_fare_frontier_table(["S0"], ["S3", "S1"], MONDAY, clock, 600, zone, [10.0])}
    walk = (1, 60, 0.0, 0)  # to S1: the footpath's 60 s, fare 0, no ride
    cells = {name: sorted(zip(t["to_index"], t["travel_time_s"], t["fare"], t["rides"])) for name, t in tables.items()}
    assert cells == {"rule": [walk], "zone": [(0, 660, 2.0, 1), walk]}


def test_blank_stop_times_are_spread_by_stop_count_and_bare_ids_resolve_when_unambiguous(tmp_path):
    from feeds import line_feed

    # S2 lies far nearer S1 than S3 does; the blanks are spread by stop
    # count all the same: 08:00, 08:03, 08:06, 08:10 less a second, rounded down.
    files = line_feed(stops=("S1", "S2", "S3", "S4"))
    files["stops.txt"] = files["stops.txt"].replace("S2,Stop S2,-29.99,-50.99", "S2,Stop S2,-29.9999,-50.9999")
    files["stop_times.txt"] = (files["stop_times.txt"].replace("T1,08:05:00,08:05:00,S2,2", "T1,,,S2,2")
                               .replace("T1,08:10:00,08:10:00,S3,3", "T1,,,S3,3")
                               .replace("T1,08:15:00,08:15:00,S4,4", "T1,08:09:59,08:09:59,S4,4"))
    with pytest.warns(UserWarning, match=r"^interpolated blank stop times on 1 trip\(s\)"):
        net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    times = net.travel_times_from_stop("S1", MONDAY, "08:00:00")
    assert [times[stop] for stop in ("S2", "S3", "S4")] == [199, 399, 599]

    # Merged, S9 is only in the second feed: its bare id still resolves.
    other = line_feed(stops=("S1", "S9"), route="R9", trips=(("T9", "09:00:00"),))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        merged = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "one", line_feed())),
                                                     str(write_feed_dir(tmp_path / "two", other))])
    assert merged.travel_times_from_stop("S9", MONDAY, "09:00:00") == {"1:S9": 0}
    with pytest.raises(KeyError):
        merged.travel_times_from_stop("S1", MONDAY, "09:00:00")


def test_porto_alegre_island_counts_follow_the_snap_distance_and_miss_one_way_traps():
    # The guide's counts at the default 1,600 m and at 400 m; the pieces are
    # judged with every edge taken both ways, so the centroids that by
    # bicycle can be reached but reach no other centroid go unreported.
    pytest.importorskip("osmium")
    import csv
    from conftest import shared_data
    from tarnio.streets import multimodal_streets

    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as file:
        centroids = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    networks = {}
    for modes in (["walk"], ["walk", "bicycle"]):
        payload = multimodal_streets(pbf, modes)
        payload.pop("modes")
        networks[tuple(modes)] = StreetNetwork(**payload)
    calls = [(("walk",), "walk"), (("walk", "bicycle"), "walk"), (("walk", "bicycle"), "bicycle")]
    for snap, counts, unsnapped in [(1600.0, [9, 10, 14], 1), (400.0, [7, 8, 12], 8)]:
        for (modes, mode), count in zip(calls, counts):
            with pytest.warns(UserWarning, match=f"^{count} of 1227 destinations snapped onto street islands"):
                result = networks[modes].travel_time_matrix(centroids[:1], centroids, mode, 60.0, snap)
            assert len(result["unsnapped_to"]) == unsnapped

    streets = networks[("walk", "bicycle")]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        matrix = streets.travel_time_matrix(centroids, centroids, "bicycle", 7200.0, 1600.0)["matrix"]
    reached = matrix != 4294967295
    alone = [i for i in range(len(centroids)) if reached[i].sum() == 1 and reached[i, i]]
    trapped = []
    for i in alone:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            streets.travel_time_matrix([centroids[i]], centroids[:1], "bicycle", 7200.0, 1600.0)
        if not caught:
            trapped.append(i)
    assert len(trapped) == 9
    assert all(reached[:, i].sum() == 1204 for i in trapped)



@pytest.mark.skipif(under_sanitizer(), reason="the watch follows the address-space cap")
def test_the_rental_watch_counts_each_movement_with_its_edge_and_token_beside_the_rides(tmp_path):
    # 2,000 stops on one street, each riding to every other and walking to
    # none: 3,998,000 movements, each one ride. Under a 1 GiB cap the watch
    # refuses after a sixteenth of the stops; what it held then and where it
    # was heading give its count a movement and, beside it, a ride.
    from test_peak_memory import RENTALS

    stops = 2000
    movements = stops * (stops - 1)
    setup = textwrap.dedent(RENTALS).replace("'FOLDER_TEXT'", "FOLDER")
    [message] = run_capped(f"import pathlib\nFOLDER = pathlib.Path({str(tmp_path)!r})\nN = {stops}\n{setup}"
                           "print(outcome(call))\n", timeout=300, cap=1 << 30)
    found = re.fullmatch(r"MemoryError: the rental movements from 2000 stops holds ([\d.]+) MiB after (\d+) of 2000 "
                         r"stops, on course for about ([\d.]+) MiB: .*", message)
    assert found, message
    held, done, heading = float(found[1]) * 2**20, int(found[2]), float(found[3]) * 2**20
    # The stops not yet done, at what each done stop added.
    assert (heading - held) / ((stops - done) * (stops - 1)) == pytest.approx(152, abs=0.1)
    # Held from the start: the rides (24 bytes each, a row reserved with
    # room for the stop itself) and each worker's search (about half a MiB,
    # a byte a movement on eight workers).
    assert 24 <= (heading - 152 * movements) / movements < 40
    guide = " ".join((ROOT / "docs" / "guide.md").read_text().split())
    assert ("a rental movement counts 152 bytes (56 for itself, 96 for its edge and token) beside the rides, 24 "
            "bytes a ride held from the start, so 176 bytes a movement where each movement is one ride") in guide
