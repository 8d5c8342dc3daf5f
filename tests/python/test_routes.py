"""Single routes and travel times between stops and points on a small
network: the journey dictionaries key by key, the checks in their order,
the direct walk's place among the journeys, and the walking legs."""

import math
import struct

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from route_fixture import DATE, STOPS, feed_files, install_extras, street_payload

ACCESS_KEYS = ["type", "to_stop", "departure_s", "arrival_s", "distance_m", "distance_provenance", "geometry"]
TRANSIT_KEYS = ["type", "trip_id", "route_id", "route_short_name", "board_stop", "alight_stop", "departure_s",
                "arrival_s", "distance_m", "distance_provenance", "geometry"]
TRANSFER_KEYS = ["type", "from_stop", "to_stop", "departure_s", "arrival_s", "distance_m", "distance_provenance",
                 "geometry"]
EGRESS_KEYS = ["type", "from_stop", "departure_s", "arrival_s", "distance_m", "distance_provenance", "geometry"]
STREET_KEYS = ["street_edges", "street_meters"]
NO_GRAPH = "no street network installed; build the network with an OSM extract"
P = STOPS["S1"]
Q = STOPS["S2"]
FAR = (-31.0, -51.0)


def hms(seconds):
    return f"{seconds // 3600:02d}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}"


def built(folder):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, feed_files()))])
    install_extras(net)
    return net


@pytest.fixture
def bare(tmp_path):
    return built(tmp_path / "bare")


@pytest.fixture
def net(tmp_path):
    net = built(tmp_path / "streets")
    net.set_street_network(*street_payload())
    return net


def wkb_points(data):
    assert data[:5] == b"\x01\x02\x00\x00\x00"
    (count,) = struct.unpack("<I", data[5:9])
    assert len(data) == 9 + 16 * count
    return [struct.unpack("<dd", data[9 + 16 * k: 25 + 16 * k]) for k in range(count)]


def test_stop_route_dictionaries_key_by_key(bare):
    [journey] = bare.route_between_stops("S1", "S4", DATE, "07:55:00")
    assert list(journey) == ["departure_s", "arrival_s", "rides", "legs"]
    assert (journey["departure_s"], journey["arrival_s"], journey["rides"]) == (28500, 30000, 2)
    access, ride, transfer, ride2, egress = journey["legs"]
    assert [list(leg) for leg in journey["legs"]] == [ACCESS_KEYS, TRANSIT_KEYS, TRANSFER_KEYS, TRANSIT_KEYS,
                                                      EGRESS_KEYS]
    assert access == {"type": "access", "to_stop": "S1", "departure_s": 28500, "arrival_s": 28500,
                      "distance_m": None, "distance_provenance": None, "geometry": None}
    assert {k: ride[k] for k in TRANSIT_KEYS[:8]} == {
        "type": "transit", "trip_id": "T1", "route_id": "R1", "route_short_name": "10", "board_stop": "S1",
        "alight_stop": "S2", "departure_s": 28800, "arrival_s": 29100}
    # The stored single-precision cumulative distances, subtracted, widened.
    assert ride["distance_m"] == struct.unpack("<f", struct.pack("<f", 1000.3))[0]
    assert ride["distance_provenance"] == "shape_dist"
    assert wkb_points(ride["geometry"]) == [(STOPS["S1"][1], STOPS["S1"][0]), (STOPS["S2"][1], STOPS["S2"][0])]
    assert ride2["route_short_name"] is None and ride2["distance_provenance"] == "crow_fly"
    assert transfer == {"type": "transfer", "from_stop": "S2", "to_stop": "S3", "departure_s": 29100,
                        "arrival_s": 29220, "distance_m": 150.0, "distance_provenance": None, "geometry": None}
    assert egress["distance_m"] is None and egress["geometry"] is None


def test_transfer_leg_without_a_footpath_of_the_set_has_no_distance(bare):
    bare.set_transfers([("S3", "S2", 120, 150.0), ("S2", "S3", 120, 150.0)])
    [journey] = bare.route_between_stops("S1", "S4", DATE, "07:55:00")
    assert journey["legs"][2]["distance_m"] == 150.0
    bare.set_transfers([])
    assert bare.route_between_stops("S1", "S4", DATE, "07:55:00") == []


def test_stop_route_transfer_walk_drawn_over_the_streets(net):
    [journey] = net.route_between_stops("S1", "S4", DATE, "07:55:00")
    transfer = journey["legs"][2]
    assert list(transfer) == TRANSFER_KEYS + STREET_KEYS
    points = wkb_points(transfer["geometry"])
    assert points[0] == (STOPS["S2"][1], STOPS["S2"][0]) and points[-1] == (STOPS["S3"][1], STOPS["S3"][0])
    [(edge, share)] = transfer["street_edges"]
    assert isinstance(edge, int) and share == pytest.approx(2 / 3)
    assert transfer["street_meters"] == pytest.approx(192.6, abs=0.5)
    # Stop routes draw no access or egress walks.
    assert list(journey["legs"][0]) == ACCESS_KEYS and journey["legs"][0]["geometry"] is None
    [plain] = net.route_between_stops("S1", "S4", DATE, "07:55:00", geometries=False)
    assert all(leg["geometry"] is None and "street_edges" not in leg for leg in plain["legs"])


def test_merged_feeds_qualify_every_id(tmp_path):
    paths = [str(write_feed_dir(tmp_path / name, feed_files())) for name in "ab"]
    net = TransportNetwork.from_gtfs(paths)
    install_extras(net, prefixes=("0:", "1:"))
    [journey] = net.route_between_stops("1:S1", "1:S4", DATE, "07:55:00")
    _, ride, transfer, _, egress = journey["legs"]
    assert (ride["trip_id"], ride["route_id"], ride["board_stop"], ride["alight_stop"]) == ("1:T1", "1:R1", "1:S1",
                                                                                           "1:S2")
    assert (transfer["from_stop"], transfer["to_stop"], egress["from_stop"]) == ("1:S2", "1:S3", "1:S4")
    with pytest.raises(KeyError) as raised:
        net.route_between_stops("S1", "1:S4", DATE, "07:55:00")
    assert raised.value.args[0] == "stop_id 'S1' occurs in several feeds; qualify it as '<feed_index>:S1'"


def error_text(call):
    with pytest.raises((ValueError, KeyError)) as raised:
        call()
    return type(raised.value), raised.value.args[0]


def test_stop_route_checks_in_order(bare):
    route = bare.route_between_stops
    assert route("S1", "S4", "not a date", "99", exclude_stops=["S1"]) == []
    assert route("S1", "S4", "not a date", "99", exclude_stops=["S4"]) == []
    assert error_text(lambda: route("Z", "S4", "x", "y")) == (KeyError, "unknown stop_id 'Z'")
    assert error_text(lambda: route("S1", "S4", "x", "25:61:00", exclude_stops=["Z"])) == (
        KeyError, "unknown stop_id 'Z'")
    assert error_text(lambda: route("S1", "S4", "x", "25:61:00")) == (
        ValueError, "invalid time '25:61:00': expected HH:MM:SS")
    assert error_text(lambda: route("S1", "S4", "x", "08:00:00"))[1].startswith("invalid date 'x': ")
    assert route("S1", "S4", DATE, "08:30:00", window=0, arrive_by=True) == []
    assert error_text(lambda: route("S1", "S4", DATE, hms(4294967295 - 30), window=60, arrive_by=True)) == (
        ValueError, "the arrival window overflows the router clock; narrow it")
    with pytest.raises(TypeError):
        route("S1", "S4", DATE, "08:00:00", exclude_routes="R1")
    with pytest.raises(TypeError):
        route("S1", "S4", DATE, "08:00:00", geometries=1)
    with pytest.raises(OverflowError):
        route("S1", "S4", DATE, "08:00:00", window=2**32)


def test_windows(bare):
    route = bare.route_between_stops
    # A forward window of one second profiles the departure alone.
    assert route("S1", "S4", DATE, "07:55:00", window=1) == route("S1", "S4", DATE, "07:55:00")
    assert [j["departure_s"] for j in route("S1", "S2", DATE, "07:50:00", window=3600)] == [28800]
    # Arrive-by marks every 60 s: 60 gives the deadline alone, 61 one more.
    one = route("S3", "S4", DATE, "08:20:00", window=60, arrive_by=True)
    two = route("S3", "S4", DATE, "08:20:00", window=61, arrive_by=True)
    assert [j["legs"][1]["trip_id"] for j in one] == ["T2"]
    assert [j["legs"][1]["trip_id"] for j in two] == ["T3", "T2"]
    assert [j["legs"][1]["trip_id"] for j in route("S3", "S4", DATE, "08:20:00", arrive_by=True)] == ["T2"]


def walk_legs(journeys):
    return [j for j in journeys if j["legs"][0]["type"] == "walk"]


@pytest.mark.parametrize("arrive_by", [False, True])
def test_same_point_is_the_walk_alone(net, arrive_by):
    [journey] = net.route_between_coordinates(P, P, DATE, "08:00:00", arrive_by=arrive_by)
    assert journey["arrival_s"] == journey["departure_s"] == 28800 and journey["rides"] == 0
    [leg] = journey["legs"]
    assert list(leg) == ["type", "departure_s", "arrival_s", "distance_m", "distance_provenance", "geometry"] + \
        STREET_KEYS
    assert wkb_points(leg["geometry"]) == [(P[1], P[0])] * 2
    assert (leg["street_edges"], leg["street_meters"], leg["distance_m"]) == ([], 0.0, 0.0)


def test_coordinate_route_walk_against_transit(net):
    journeys = net.route_between_coordinates(P, STOPS["S4"], DATE, "07:55:00")
    walk = journeys[0]
    assert walk["rides"] == 0 and walk["departure_s"] == 28500
    seconds = walk["arrival_s"] - walk["departure_s"]
    assert all(j["arrival_s"] - j["departure_s"] < seconds for j in journeys[1:]) and len(journeys) > 1
    access, *_, egress = journeys[-1]["legs"]
    assert list(access) == ACCESS_KEYS + STREET_KEYS and access["distance_m"] == 0.0
    assert list(egress) == EGRESS_KEYS + STREET_KEYS and wkb_points(egress["geometry"])[-1] == (STOPS["S4"][1],
                                                                                               STOPS["S4"][0])
    # Shorter walking cutoffs leave the direct walk out (and nothing is dropped).
    capped = net.route_between_coordinates(P, STOPS["S4"], DATE, "07:55:00", max_walking_time=seconds - 1)
    assert walk_legs(capped) == [] and [j["arrival_s"] for j in capped] == [j["arrival_s"] for j in journeys[1:]]
    # A journey as long as the walk goes: at a later departure the walk is
    # faster than everything but the two-ride journey.
    late = net.route_between_coordinates(P, Q, DATE, "07:55:00", walking_speed_kmph=100.0)
    assert [j["rides"] for j in late] == [0]
    # Arrive-by: a deadline below the walk leaves no walking journey.
    assert net.route_between_coordinates(P, Q, DATE, "00:01:00", arrive_by=True) == []
    by = net.route_between_coordinates(P, STOPS["S4"], DATE, "08:20:00", arrive_by=True)
    assert [j["rides"] for j in by] == [2, 1, 0] and by[-1]["arrival_s"] == 30000


def test_coordinate_route_arrive_by_window_merges_the_walks(net):
    by = net.route_between_coordinates(P, STOPS["S4"], DATE, "08:20:00", window=120, arrive_by=True)
    departures = [j["departure_s"] for j in by]
    assert departures == sorted(departures, reverse=True)
    assert {j["arrival_s"] for j in walk_legs(by)} == {30000, 30060}
    assert net.route_between_coordinates(P, Q, DATE, "08:20:00", window=0, arrive_by=True) == []


def test_coordinate_route_checks_in_order(bare, net):
    def route(n, origin=P, **kw):
        return lambda: n.route_between_coordinates(origin, Q, "x", "y", **kw)
    assert error_text(route(bare, FAR, walking_speed_kmph=0.0, exclude_stops=["Z"])) == (
        KeyError, "unknown stop_id 'Z'")
    assert error_text(route(bare, FAR, walking_speed_kmph=0.0)) == (ValueError, NO_GRAPH)
    assert error_text(route(net, FAR, walking_speed_kmph=0.0)) == (
        ValueError, "walking_speed_kmph must be a positive, finite number")
    assert error_text(route(net, FAR)) == (ValueError, "origin (-31, -51) is farther than 1600 m from the walking network")
    assert error_text(route(net, (math.nan, 0.0))) == (ValueError, "origin lat and lon must be finite")
    assert error_text(lambda: net.route_between_coordinates(P, FAR, "x", "y")) == (
        ValueError, "destination (-31, -51) is farther than 1600 m from the walking network")
    assert error_text(route(net))[1] == "invalid time 'y': expected HH:MM:SS"
    with pytest.raises(TypeError):
        net.route_between_coordinates(list(P), Q, DATE, "08:00:00")


def test_travel_times_from_stop(bare):
    times = bare.travel_times_from_stop("S1", DATE, "07:55:00", walking_speed_kmph=0.0, max_snap_distance=-1.0)
    assert times == {"S1": 0, "S2": 600, "S3": 720, "S4": 1500}
    assert bare.travel_times_from_stop("S1", DATE, "07:55:00", exclude_routes=["R2"]) == {"S1": 0, "S2": 600,
                                                                                          "S3": 720}
    by = bare.travel_times_from_stop("S4", DATE, "08:30:00", arrive_by=True)
    assert by["S4"] == 0 and by["S3"] == 300 and by["S1"] == 1200
    assert "S4" not in bare.travel_times_from_stop("S4", DATE, "08:30:00", arrive_by=True, exclude_stops=["S4"])
    assert error_text(lambda: bare.travel_times_from_stop("S1", "x", "25:61:00", exclude_stops=["Z"]))[1] == \
        "invalid time '25:61:00': expected HH:MM:SS"


def test_travel_times_from_coordinate(bare, net):
    reach = net.access_stops(*STOPS["S4"])
    by = net.travel_times_from_coordinate(STOPS["S4"], DATE, "08:30:00", arrive_by=True)
    assert set(reach) <= set(by) and by["S4"] == 0
    assert net.travel_times_from_coordinate(P, DATE, "07:55:00", max_walking_time=0.0) == {"S1": 0, "S2": 600,
                                                                                         "S3": 720, "S4": 1500}

    def times(n, origin=P, **kw):
        return lambda: n.travel_times_from_coordinate(origin, "x", "25:61:00", exclude_stops=["Z"], **kw)
    assert error_text(times(bare, FAR, walking_speed_kmph=0.0)) == (ValueError, NO_GRAPH)
    assert error_text(times(net, FAR, max_walking_time=-1.0))[1] == \
        "max_walking_time must be a non-negative, finite number"
    assert error_text(times(net, FAR))[1] == "origin (-31, -51) is farther than 1600 m from the walking network"
    assert error_text(times(net))[1] == "invalid time '25:61:00': expected HH:MM:SS"
    assert error_text(lambda: net.travel_times_from_coordinate(P, "x", "08:00:00", exclude_stops=["Z"])) == (
        KeyError, "unknown stop_id 'Z'")


OFF_STREET = (-30.0001, -51.0)  # 11 m south of the street at S1


def test_walk_between_and_direct_edges(net):
    network_m, connector_m, line = net._walk_between(*OFF_STREET, *OFF_STREET, 1600.0, True)
    assert (network_m, connector_m, len(line)) == (0.0, 0.0, 41)
    assert wkb_points(line) == [(OFF_STREET[1], OFF_STREET[0])] * 2
    assert net._walk_between(*OFF_STREET, *OFF_STREET, 1600.0, False) == (0.0, 0.0, None)
    assert net._walk_between(*FAR, *FAR, 1600.0, True) is None
    network_m, connector_m, line = net._walk_between(*OFF_STREET, *STOPS["S2"], 1600.0, True)
    assert connector_m == pytest.approx(11.1, abs=0.1) and network_m > 1000
    [(edge, fraction)], total = net._direct_walk_edges(*OFF_STREET, *OFF_STREET, 1600.0)
    assert fraction == 0.0 and total == pytest.approx(2 * connector_m)
    assert wkb_points(line)[0] == (OFF_STREET[1], OFF_STREET[0])
    for bad in (math.nan, -1.0):
        assert net._direct_walk_edges(*OFF_STREET, *STOPS["S2"], bad) is None


def test_stop_walk_edges(bare, net):
    for call in (lambda n: n._coordinate_stop_walk_edges(*P, 4, 1600.0), lambda n: n._transfer_walk_edges(0, 4),
                 lambda n: n._transfer_walk_edges(4, 0)):
        assert error_text(lambda: call(bare)) == (ValueError, "stop index out of range")
    with pytest.raises(OverflowError):
        net._transfer_walk_edges(0, 2**32)
    assert error_text(lambda: bare._transfer_walk_edges(0, 1)) == (ValueError, NO_GRAPH)
    assert error_text(lambda: bare._walk_between(*P, *Q, 1600.0, True)) == (ValueError, NO_GRAPH)
    trace, total = net._transfer_walk_edges(1, 2)
    assert total == pytest.approx(192.6, abs=0.5) and len(trace) == 1
    assert net._coordinate_stop_walk_edges(*FAR, 0, 1600.0) is None


def test_stop_walk_edges_across_components_and_equal_connectors(bare):
    links = [("S1", 2, 0.5, 5.0), ("S1", 0, 0.5, 5.0), ("S2", 1, 0.5 / 3, 0.0), ("S3", 1, 2.5 / 3, 0.0)]
    bare.set_street_network(*street_payload(edges=[(0, 1), (2, 3), (4, 5)], links=links))
    assert bare._transfer_walk_edges(0, 1) is None
    assert bare._transfer_walk_edges(1, 2) is not None
    # S1's two links are equally long: the first, on S4's edge, is taken, so
    # S4 walks to S1 in a few metres (the other link is out of its reach).
    _, total = bare._coordinate_stop_walk_edges(*STOPS["S4"], 0, 1600.0)
    assert total < 200.0


@pytest.fixture
def ultra(net):
    net.compute_ultra_shortcuts()
    return net


def test_whole_day_shortcuts_route_stops_door_to_door(ultra):
    for a, b in [("S1", "S4"), ("S1", "S2"), ("S3", "S1")]:
        stops = ultra.route_between_stops(a, b, DATE, "07:55:00")
        assert stops == ultra.route_between_coordinates(STOPS[a], STOPS[b], DATE, "07:55:00")
    assert walk_legs(ultra.route_between_stops("S1", "S4", DATE, "07:55:00"))
    # Only then are the walking arguments checked.
    assert error_text(lambda: ultra.route_between_stops("S1", "S4", DATE, "07:55:00", walking_speed_kmph=0.0))[1] \
        == "walking_speed_kmph must be a positive, finite number"
    times = ultra.travel_times_from_stop("S1", DATE, "07:55:00")
    assert times == ultra.travel_times_from_coordinate(STOPS["S1"], DATE, "07:55:00")
    assert times["S1"] == ultra.travel_times_from_coordinate(STOPS["S1"], DATE, "07:55:00")["S1"]


def test_narrow_shortcuts_arrive_by_and_exclusions_keep_the_stop_forms(bare, ultra):
    def stop_forms(n, **kw):
        return n.route_between_stops("S1", "S4", DATE, "07:55:00", **kw)
    closure = stop_forms(bare)
    assert stop_forms(ultra, exclude_trips=["T3"], walking_speed_kmph=0.0, geometries=False) == \
        stop_forms(bare, exclude_trips=["T3"], geometries=False)
    assert ultra.travel_times_from_stop("S1", DATE, "07:55:00", exclude_trips=["T3"], walking_speed_kmph=0.0) == \
        bare.travel_times_from_stop("S1", DATE, "07:55:00", exclude_trips=["T3"])
    by = ultra.route_between_stops("S1", "S4", DATE, "08:20:00", arrive_by=True, walking_speed_kmph=0.0,
                                   geometries=False)
    assert by == bare.route_between_stops("S1", "S4", DATE, "08:20:00", arrive_by=True, geometries=False)
    ultra.compute_ultra_shortcuts(max_departure=86400)
    assert [j["rides"] for j in stop_forms(ultra, geometries=False)] == [j["rides"] for j in closure]
    assert ultra.travel_times_from_stop("S1", DATE, "07:55:00", walking_speed_kmph=0.0) == \
        bare.travel_times_from_stop("S1", DATE, "07:55:00")


def test_an_arrive_by_call_never_leaves_before_midnight_of_its_date(tmp_path):
    # Monday's runs leave S1 at 23:50 (reaching S3 at 24:00) and at 24:02; a
    # point 240 m west walks to the second from 23:58. Asked on Tuesday,
    # arrive-by finds the ride from S1 at 00:02, but neither the run that
    # leaves on Monday nor the walk that starts then; asked on Monday with a
    # deadline past 24:00:00, it does.
    from feeds import line_feed
    from street_payloads import payload

    files = line_feed(trips=(("T0", "23:50:00"), ("T1", "24:02:00")))
    files["calendar.txt"] = files["calendar.txt"].replace("WD,1,1,1,1,1,0,0", "WD,1,0,0,0,0,0,0")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    s1, s3 = (-30.0, -51.0), (-29.98, -50.98)
    west, east = (-30.0, -51.0 - 240 / 96486.0), (-29.98, -50.98 + 60 / 96486.0)
    # Two streets, west-S1 and S3-east, the stops linked at their ends.
    links = [("S1", 0, 1.0, 0.0), ("S3", 1, 0.0, 0.0)]
    net.set_street_network(*payload([west, s1, s3, east], [(0, 1), (2, 3)], links))
    monday, tuesday = "2024-05-06", "2024-05-07"
    times = lambda journeys: [(j["departure_s"], j["arrival_s"]) for j in journeys]
    assert times(net.route_between_stops("S1", "S3", tuesday, "01:00:00", arrive_by=True)) == [(120, 720)]
    assert net.route_between_coordinates(west, east, tuesday, "01:00:00", arrive_by=True) == []
    assert times(net.route_between_coordinates(west, east, monday, "25:00:00", arrive_by=True)) == [(86280, 87180)]
    assert times(net.route_between_coordinates(west, east, monday, "23:58:00")) == [(86280, 87180)]
    assert times(net.route_between_stops("S1", "S3", monday, "24:05:00", arrive_by=True)) == [(85800, 86400)]

