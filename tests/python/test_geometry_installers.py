import math

import pytest

from tarnio import _tarnio
from conftest import write_feed_dir
from feeds import line_feed

TransportNetwork = _tarnio.TransportNetwork

# T1 runs every 30 minutes from 08:00 to 09:00, so the timetable holds two
# trips for it (indices 0 and 1); T2 leaves at 09:30 (index 2). Stop k lies
# at (-51 + 0.01 k, -30 + 0.01 k).
FREQUENCIES = "trip_id,start_time,end_time,headway_secs\nT1,08:00:00,09:00:00,1800\n"
CHAIN_LONS = [-51.0, -50.99, -50.98]
CHAIN_LATS = [-30.0, -29.99, -29.98]


@pytest.fixture
def net(tmp_path):
    feed = line_feed(trips=(("T1", "08:00:00"), ("T2", "09:30:00")), extra={"frequencies.txt": FREQUENCIES})
    network = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed))])
    assert network.trip_count == 3
    return network


GOOD_DISTANCES = [("T1", [0.0, 100.0, 250.0], "shape_dist"), ("T2", [0, 120, 260], "crow_fly")]


def test_set_trip_distances_covers_split_trips_and_ignores_unknown_ones(net):
    assert net.distance_provenance_counts == {}
    # An unknown trip is skipped before its provenance or distances are read.
    net.set_trip_distances([("NOPE", [1.0], "not_a_tier")] + GOOD_DISTANCES)
    assert net.distance_provenance_counts == {"shape_dist": 2, "crow_fly": 1}
    net.set_trip_distances([("T1", [0, 1, 2], "osm_relation"), ("T2", [0, 1, 2], "osm_relation")])
    assert net.distance_provenance_counts == {"osm_relation": 3}


@pytest.mark.parametrize(
    "rows, message",
    [
        # A distance that is not finite or falls names the trip id given.
        ([GOOD_DISTANCES[0], ("T2", [0, 100, 90], "crow_fly")],
         "trip 'T2' has a decreasing or non-finite distance at position 2"),
        ([("T1", [math.nan, 1, 2], "crow_fly"), GOOD_DISTANCES[1]],
         "trip 'T1' has a decreasing or non-finite distance at position 0"),
        ([GOOD_DISTANCES[0], ("T2", [0, -math.inf, 2], "crow_fly")],
         "trip 'T2' has a decreasing or non-finite distance at position 1"),
        # Finite as a double, infinite as the stored single-precision value:
        # the trip id and the limit, in the order of the other checks.
        ([GOOD_DISTANCES[0], ("T2", [0, 100, 1e40], "crow_fly")],
         "trip 'T2' has a distance of 1e40 at position 2; a stored distance is at most 3.4028234663852886e38 "
         "metres in magnitude"),
        ([("T1", [-1e39, 1, 2], "crow_fly"), ("T2", [0, 100, 1e40], "crow_fly")],
         "trip 'T1' has a distance of -1e39 at position 0; a stored distance is at most 3.4028234663852886e38 "
         "metres in magnitude"),
        ([("T1", [0, 1], "crow_fly"), ("T2", [0, 100, 1e40], "crow_fly")],
         "trip index 0 has 2 distances but its pattern has 3 stops"),
        ([("T1", [math.inf, 1, 1e40], "crow_fly"), GOOD_DISTANCES[1]],
         "trip 'T1' has a decreasing or non-finite distance at position 0"),
        # Trip indices are the timetable's: T2 is trip 2, the third row.
        ([GOOD_DISTANCES[0], ("T2", [0, 100], "crow_fly")], "trip index 2 has 2 distances but its pattern has 3 stops"),
        ([GOOD_DISTANCES[0], GOOD_DISTANCES[1], GOOD_DISTANCES[0]], "trip index 0 was given distances twice"),
        ([GOOD_DISTANCES[1]], "2 trip(s) were given no distances"),
        ([GOOD_DISTANCES[0]], "1 trip(s) were given no distances"),
        ([], "3 trip(s) were given no distances"),
        # Provenance names are read over all rows before any distance check.
        ([("T1", [0, 100, 90], "crow_fly"), ("T2", [0, 1, 2], "Crow_Fly")], "unknown distance provenance 'Crow_Fly'"),
    ],
)
def test_set_trip_distances_refusals_keep_the_installed_table(net, rows, message):
    net.set_trip_distances([("T1", [0, 1, 2], "map_matched"), ("T2", [0, 1, 2], "map_matched")])
    with pytest.raises(ValueError) as raised:
        net.set_trip_distances(rows)
    assert str(raised.value) == message
    assert net.distance_provenance_counts == {"map_matched": 3}


@pytest.mark.parametrize(
    "payload",
    [
        "T1",
        [["T1", [0, 1, 2], "crow_fly"]],
        [("T1", [0, 1, 2])],
        [("T1", "012", "crow_fly")],
        [("T1", [0, "1", 2], "crow_fly")],
        [(1, [0, 1, 2], "crow_fly")],
    ],
)
def test_set_trip_distances_argument_types(net, payload):
    with pytest.raises(TypeError) as raised:
        net.set_trip_distances(payload)
    assert str(raised.value).startswith("argument 'distances': ")
    assert net.distance_provenance_counts == {}


# Polyline 0 is the stop chain itself, polyline 1 a real shape with a bend.
CHAIN = (CHAIN_LONS, CHAIN_LATS, [0.0, 1.0, 2.0])
SHAPE = ([-51.0, -50.995, -50.99, -50.98], [-30.0, -29.9, -29.99, -29.98], [0.0, 5.0, 10.0, 20.0])
GOOD_TRIPS = [("T1", 0, [0.0, 1.0, 2.0]), ("T2", 1, [0.0, 10.0, 20.0])]


def test_set_leg_geometries_replaces_the_route_geometries(net):
    assert net._route_geometries() == [[(2, CHAIN_LONS, CHAIN_LATS)]]
    net.set_leg_geometries([CHAIN, SHAPE], [("NOPE", 7, [])] + GOOD_TRIPS)
    assert net._route_geometries() == [[(2, CHAIN[0], CHAIN[1]), (1, SHAPE[0], SHAPE[1])]]
    # Both trips on the shape, one polyline left unused.
    net.set_leg_geometries([CHAIN, SHAPE], [("T1", 1, [0.0, 10.0, 20.0]), ("T2", 1, [0.0, 10.0, 20.0])])
    assert net._route_geometries() == [[(1, SHAPE[0], SHAPE[1])]]


def test_stop_positions_may_stray_by_a_millionth(net):
    net.set_leg_geometries([CHAIN], [("T1", 0, [-0.0000005, 1.0, 2.0000005]), ("T2", 0, [0.0, 1.0, 2.0])])
    assert net._route_geometries() == [[(2, CHAIN[0], CHAIN[1])]]


@pytest.mark.parametrize(
    "polylines, trips, message",
    [
        ([CHAIN, ([0.0], [0.0], [0.0])], GOOD_TRIPS[:1] + [("T2", 0, [0, 1, 2])], "polyline 1 is malformed"),
        ([([0.0, 1.0], [0.0], [0.0, 1.0]), CHAIN], [], "polyline 0 is malformed"),
        ([([0.0, 1.0], [0.0, 1.0], [1.0, 0.0])], [], "polyline 0 is malformed"),
        ([([0.0, math.inf], [0.0, 1.0], [0.0, 1.0])], [], "polyline 0 is malformed"),
        ([CHAIN], [("T1", 0, [-0.00001, 1.0, 2.0]), ("T2", 0, [0, 1, 2])], "trip index 0 has invalid stop positions"),
        ([CHAIN], [("T1", 0, [0.0, 1.0]), ("T2", 0, [0, 1, 2])], "trip index 0 has invalid stop positions"),
        ([CHAIN], [("T1", 0, [0.0, 2.0, 1.0]), ("T2", 0, [0, 1, 2])], "trip index 0 has invalid stop positions"),
        ([CHAIN, SHAPE], [("T1", 5, [0, 1, 2]), ("T2", 0, [0, 1, 2])],
         "trip index 0 references a polyline out of range (2 polylines)"),
        ([CHAIN], [("T1", 0, [0, 1, 2]), ("T2", 0, [0, 1, 2]), ("T2", 0, [0, 1, 2])],
         "trip index 2 was given positions twice"),
        ([CHAIN], [("T2", 0, [0, 1, 2])], "2 trip(s) were given no positions"),
    ],
)
def test_set_leg_geometries_refusals_keep_the_installed_geometry(net, polylines, trips, message):
    net.set_leg_geometries([SHAPE], [("T1", 0, [0.0, 10.0, 20.0]), ("T2", 0, [0.0, 10.0, 20.0])])
    installed = net._route_geometries()
    with pytest.raises(ValueError) as raised:
        net.set_leg_geometries(polylines, trips)
    assert str(raised.value) == message
    assert net._route_geometries() == installed


@pytest.mark.parametrize(
    "polylines, trips, error, prefix",
    [
        ([CHAIN], [("T1", -1, [0, 1, 2])], OverflowError, None),
        ([CHAIN], [("T1", 2**32, [0, 1, 2])], OverflowError, None),
        ([CHAIN], [("T1", 0.0, [0, 1, 2])], TypeError, "argument 'trips': "),
        ([list(CHAIN)], [("T1", 0, [0, 1, 2])], TypeError, "argument 'polylines': "),
        # The polylines convert first, so their fault is the one reported.
        ([(CHAIN[0], CHAIN[1])], "T1", TypeError, "argument 'polylines': "),
        ([CHAIN], [("T1", 0, [0, "1", 2])], TypeError, "argument 'trips': "),
    ],
)
def test_set_leg_geometries_argument_types(net, polylines, trips, error, prefix):
    with pytest.raises(error) as raised:
        net.set_leg_geometries(polylines, trips)
    if prefix:
        assert str(raised.value).startswith(prefix)
    assert net._route_geometries() == [[(2, CHAIN_LONS, CHAIN_LATS)]]


def test_route_geometry_masks_combine_over_the_patterns_of_a_route(tmp_path):
    # T3 rides only S1 -> S2 on the same route: the three-vertex chain is a
    # stop chain for T1's pattern and a real shape for T3's.
    feed = line_feed()
    feed["trips.txt"] += "R1,WD,T3\n"
    feed["stop_times.txt"] += "T3,09:00:00,09:00:00,S1,1\nT3,09:05:00,09:05:00,S2,2\n"
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed))])
    assert net._route_geometries() == [[(2, CHAIN_LONS, CHAIN_LATS), (2, CHAIN_LONS[:2], CHAIN_LATS[:2])]]
    net.set_leg_geometries([SHAPE, CHAIN], [("T1", 1, [0.0, 1.0, 2.0]), ("T3", 1, [0.0, 1.0])])
    assert net._route_geometries() == [[(3, CHAIN[0], CHAIN[1])]]
