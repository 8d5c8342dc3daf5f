"""Catchment fields: the forward and arrive-by walking fields over the
walking graph and the directed field over the multimodal graph, against
fields from single seeds, against each other and against the multimodal
direct matrix."""

import math

import numpy as np
import pytest

from tarnio import _tarnio
from tarnio._tarnio import StreetNetwork
from conftest import write_feed_dir
from feeds import grid_feed, line_feed
from multimodal_payloads import P, S1, multimodal_payload
from street_payloads import POINT_A, POINT_B, POINT_C, payload

TransportNetwork = _tarnio.TransportNetwork
FAR = (10.0, 10.0)  # snaps to nothing
NO_STREETS = "no street network installed; build the network with an OSM extract"
NO_GRAPH = "no multimodal street graph is installed; build with street_modes="
CAR = ("the car is a street-only mode; it cannot serve transit access or egress \u2014 park-and-ride rides "
       "street_policy=CarParkPolicy(...)")
SPEED = 1.4
SNAP = 500.0
BIG = 1e6

# A street A-B-C, a branch B-N towards stop D, and vertex 4 that no edge
# touches (it has no coordinates). B links twice: at the crossing and 5 m
# off the branch's start.
POINT_N = (0.01, 0.01)
VERTICES = [POINT_A, POINT_B, POINT_C, POINT_N, (0.5, 0.5)]
EDGES = [(0, 1), (1, 2), (1, 3)]
LINKS = [("A", 0, 0.0, 0.0), ("B", 1, 0.0, 0.0), ("B", 2, 0.0, 5.0), ("C", 1, 1.0, 0.0), ("D", 2, 1.0, 0.0)]


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_street_network(*payload(VERTICES, EDGES, LINKS))
    return net


@pytest.fixture(scope="module")
def bare(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("bare") / "feed", line_feed())
    return TransportNetwork.from_gtfs([str(folder)])


@pytest.fixture(scope="module")
def multimodal(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("line") / "feed", line_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_multimodal_streets(**multimodal_payload())
    return net


def stop(net, stop_id):
    return net._stop_indices([stop_id])[0]


def field_of(result):
    """{(latitude, longitude): value} of a field, checking its form."""
    assert type(result) is tuple and len(result) == 3
    assert all(isinstance(a, np.ndarray) and a.dtype == np.float64 and a.ndim == 1 for a in result)
    latitudes, longitudes, values = result
    assert len(latitudes) == len(longitudes) == len(values)
    assert np.isfinite(latitudes).all() and np.isfinite(longitudes).all()
    field = dict(zip(zip(latitudes.tolist(), longitudes.tolist()), values.tolist()))
    assert len(field) == len(values)  # every vertex once
    return field


def walk(net, origin, costs, speed=SPEED, cutoff=BIG, snap=SNAP):
    return net._catchment_walk_field(origin, costs, speed, cutoff, snap)


def arrive_by(net, origin, seeds, speed=SPEED, cutoff=BIG, snap=SNAP, workers=None):
    return net._arrive_by_catchment_walk_field(origin, seeds, speed, cutoff, snap, workers=workers)


def is_empty(result):
    return all(len(a) == 0 and a.dtype == np.float64 for a in result)


# --- walking fields -----------------------------------------------------------


def test_missing_street_network(bare):
    for call in (lambda: walk(bare, POINT_A, []), lambda: arrive_by(bare, POINT_A, [])):
        with pytest.raises(ValueError, match=NO_STREETS):
            call()


def test_a_field_reaches_every_vertex_with_coordinates_once(grid):
    field = field_of(walk(grid, POINT_A, []))
    # The densified street's vertices, never the one without coordinates.
    assert POINT_A in field and POINT_C in field and POINT_N in field and (0.5, 0.5) not in field
    assert field[POINT_A] == 0.0
    assert field[POINT_B] == pytest.approx(1111.95 / SPEED, rel=1e-3)


def test_multi_seed_field_is_the_least_of_single_seed_fields(grid):
    b, d = stop(grid, "B"), stop(grid, "D")
    costs = [(b, 300.0), (d, 20.0)]
    together = field_of(walk(grid, POINT_C, costs))
    singles = [field_of(walk(grid, POINT_C, [])), field_of(walk(grid, FAR, [costs[0]])),
               field_of(walk(grid, FAR, [costs[1]]))]
    assert set(together) == set().union(*singles)
    for point, seconds in together.items():
        assert seconds == pytest.approx(min(s[point] for s in singles if point in s), abs=1e-9)
    # Each seed wins somewhere.
    assert together[POINT_C] == 0.0 and together[POINT_N] == 20.0
    assert together[POINT_B] == pytest.approx(300.0)


def test_unsnapped_origin_spreads_from_stops_only(grid):
    b = stop(grid, "B")
    assert is_empty(walk(grid, FAR, []))
    assert is_empty(arrive_by(grid, FAR, []))
    from_stop = field_of(walk(grid, FAR, [(b, 10.0)]))
    assert from_stop[POINT_B] == 10.0
    assert min(from_stop.values()) == 10.0


@pytest.mark.parametrize("speed, cutoff", [(0.0, BIG), (-1.0, BIG), (math.nan, BIG), (math.inf, BIG),
                                           (SPEED, -1.0), (SPEED, math.nan), (SPEED, math.inf)])
def test_unusable_speed_or_cutoff_gives_empty_fields(grid, speed, cutoff):
    b = stop(grid, "B")
    assert is_empty(walk(grid, POINT_A, [(b, 0.0)], speed=speed, cutoff=cutoff))
    assert is_empty(arrive_by(grid, POINT_A, [(b, 0.0, 0, 0.0)], speed=speed, cutoff=cutoff))


def test_cutoff_zero_keeps_only_vertices_reached_at_no_cost(grid):
    assert field_of(walk(grid, POINT_A, [], cutoff=0.0)) == {POINT_A: 0.0}
    assert field_of(arrive_by(grid, POINT_A, [], cutoff=0.0)) == {POINT_A: 0.0}


def test_unusable_stop_costs_add_nothing(grid):
    b = stop(grid, "B")
    plain = field_of(walk(grid, POINT_A, []))
    ignored = [(b, -1.0), (b, math.nan), (b, math.inf), (grid.stop_count, 0.0), (4294967295, 0.0),
               (stop(grid, "F"), 0.0)]  # F has no links
    assert field_of(walk(grid, POINT_A, ignored)) == plain
    seeds = [(s, k, 0, 0.0) for s, k in ignored] + [(b, 0.0, 0, -1.0), (b, 0.0, 0, math.nan)]
    assert field_of(arrive_by(grid, POINT_A, seeds)) == field_of(arrive_by(grid, POINT_A, []))


@pytest.mark.parametrize("origin", [POINT_A, POINT_B, (0.0005, 0.015)])
def test_arrive_by_field_without_stops_is_the_forward_field(grid, origin):
    forward = walk(grid, origin, [], cutoff=1500.0)
    backward = arrive_by(grid, origin, [], cutoff=1500.0)
    assert set(zip(*(a.tolist() for a in forward))) == set(zip(*(a.tolist() for a in backward)))


def test_arrive_by_duration_is_seconds_less_slack(grid):
    b = stop(grid, "B")
    # From B alone at 100 s, the forward field gives each vertex key + walk.
    forward = field_of(walk(grid, FAR, [(b, 100.0)]))
    # Equal keys: fewer rides beats more slack; then the larger slack wins.
    cases = [([(b, 100.0, 2, 60.0), (b, 100.0, 1, 10.0)], 10.0),
             ([(b, 100.0, 1, 10.0), (b, 100.0, 1, 30.0)], 30.0),
             ([(b, 100.0, 1, 30.0), (b, 100.0, 1, 10.0)], 30.0)]
    for seeds, slack in cases:
        field = field_of(arrive_by(grid, FAR, seeds))
        assert field.keys() == forward.keys()
        for point, duration in field.items():
            assert duration == pytest.approx(forward[point] - slack, abs=1e-9)
    # A slack above the seconds reads 0.0.
    field = field_of(arrive_by(grid, FAR, [(b, 10.0, 1, 500.0)], cutoff=400.0))
    assert field[POINT_B] == 0.0
    assert all(v == pytest.approx(max(0.0, forward[p] - 90.0 - 500.0), abs=1e-9) for p, v in field.items())


def test_arrive_by_point_seed_beats_an_equal_stop_seed_with_rides(grid):
    # At A the point's own seed (0 s, 0 rides) ties a stop seed at A with
    # key 0 and one ride: the point wins, duration 0 - 0.
    a = stop(grid, "A")
    field = field_of(arrive_by(grid, POINT_A, [(a, 0.0, 1, 0.0)]))
    assert field == field_of(arrive_by(grid, POINT_A, []))


def test_arrive_by_field_is_the_same_on_any_pool(grid):
    b, d = stop(grid, "B"), stop(grid, "D")
    seeds = [(b, 120.0, 1, 30.0), (d, 400.0, 2, 0.0)]
    results = [arrive_by(grid, POINT_C, seeds, workers=w) for w in (None, 1, 4)]
    for result in results[1:]:
        assert all(a.tobytes() == b_.tobytes() for a, b_ in zip(results[0], result))


def test_the_arrive_by_job_is_logged(grid, log_records):
    _tarnio.set_log_level(10)
    arrive_by(grid, POINT_A, [], workers=2)
    assert ("tarnio.matrix", 10, "arrive_by_catchment_walk_field on 2 workers", None, None, None) in log_records


@pytest.mark.parametrize("value", ["ab", [(1, 2.0, 3)], [(1,)], [[1, 2.0]], [("x", 2.0)]])
def test_malformed_stop_costs_are_type_errors_naming_the_argument(grid, value):
    with pytest.raises(TypeError, match="argument 'stop_costs'"):
        walk(grid, POINT_A, value)


@pytest.mark.parametrize("value", ["ab", [(1, 2.0, 3)], [(1, 2.0, 3, 4.0, 5)], [(1, 2.0, "r", 4.0)]])
def test_malformed_stop_seeds_are_type_errors_naming_the_argument(grid, value):
    with pytest.raises(TypeError, match="argument 'stop_seeds'"):
        arrive_by(grid, POINT_A, value)


def test_negative_stop_index_overflows(grid):
    with pytest.raises(OverflowError):
        walk(grid, POINT_A, [(-1, 0.0)])


# --- directed field -----------------------------------------------------------


def directed(net, origin, costs, mode="walk", cutoff=BIG, snap=SNAP):
    return net._catchment_directed_field(origin, costs, mode, cutoff, snap)


def test_directed_profile_errors_come_in_order(bare, multimodal):
    with pytest.raises(ValueError, match=NO_GRAPH):
        directed(bare, P, [(bare.stop_count, 0.0)], mode="car")
    # "car" is refused although the graph carries a car side.
    with pytest.raises(ValueError) as raised:
        directed(multimodal, P, [(multimodal.stop_count, 0.0)], mode="car")
    assert str(raised.value) == CAR
    with pytest.raises(ValueError, match="unknown street mode 'boat'"):
        directed(multimodal, P, [(multimodal.stop_count, 0.0)], mode="boat")


def test_directed_stop_index_must_be_a_stop(multimodal):
    count = multimodal.stop_count
    with pytest.raises(ValueError) as raised:
        directed(multimodal, P, [(0, 1.0), (count, 0.0), (count + 1, 0.0)])
    assert str(raised.value) == f"stop index {count} is outside the network's stop range"
    assert len(directed(multimodal, P, [(count - 1, 0.0)])[0]) > 0


@pytest.mark.parametrize("mode", ["walk", "bicycle", "e_scooter", "wheelchair"])
@pytest.mark.parametrize("origin", [P, S1])
def test_directed_field_against_the_direct_matrix(multimodal, mode, origin):
    """Without stop costs each vertex's seconds, rounded up to whole
    seconds, are the direct street seconds from the origin to its
    coordinate."""
    field = field_of(directed(multimodal, origin, [], mode=mode, cutoff=900.0))
    points = list(field)
    if not points:
        return
    [row], _, unsnapped = multimodal._multimodal_direct_matrix([origin], points, mode, 900.0)
    for point, cell in zip(points, row):
        if points.index(point) in unsnapped:
            continue
        assert cell == math.ceil(field[point] * 1000 / 1000 - 1e-6), (point, field[point], cell)


@pytest.mark.parametrize("mode", ["walk", "bicycle", "e_scooter", "wheelchair"])
@pytest.mark.parametrize("origin", [P, S1])
def test_directed_field_without_stops_is_the_street_networks_reach(multimodal, mode, origin):
    """Without stop costs the field is the street-only network's reach over
    the same payload, array for array."""
    payload = multimodal_payload()
    del payload["modes"]
    streets = StreetNetwork(**payload)
    field = directed(multimodal, origin, [], mode=mode, cutoff=900.0)
    reached = streets._reached_vertices(origin, mode, 900.0, "time", SNAP)
    assert len(field[0]) > 0
    assert [a.tolist() for a in field] == [b.tolist() for b in reached]


def test_directed_field_counts_whole_milliseconds(multimodal):
    s1 = stop(multimodal, "S1")
    base = directed(multimodal, FAR, [(s1, 1.0)], cutoff=60.0)
    for costs, cutoff in (([(s1, 1.0009)], 60.0), ([(s1, 1.0)], 60.0009)):
        assert all(a.tobytes() == b.tobytes() for a, b in zip(base, directed(multimodal, FAR, costs, cutoff=cutoff)))
    field = field_of(base)
    assert field and all(round(v * 1000) == v * 1000 for v in field.values())


def test_directed_stop_seeds_use_the_mode_link_only(multimodal):
    s1 = stop(multimodal, "S1")
    walked = field_of(directed(multimodal, FAR, [(s1, 0.0)], mode="walk"))
    rolled = field_of(directed(multimodal, FAR, [(s1, 0.0)], mode="wheelchair"))
    v0, v1 = (-30.0, -51.0005), (-30.0, -50.9995)
    # Walking starts on e0 at S1, between v0 and v1; the wheelchair link is
    # v1's end of e1 (48 m off) and e0 is closed to wheelchairs, so v0
    # stays out of its field and v1 is where it starts.
    assert walked[v0] == walked[v1] > 0.0
    assert v0 not in rolled and rolled[v1] == min(rolled.values())


@pytest.mark.parametrize("cutoff", [-1.0, math.nan, math.inf])
def test_directed_unusable_cutoff_gives_empty_fields(multimodal, cutoff):
    assert is_empty(directed(multimodal, P, [(stop(multimodal, "S1"), 0.0)], cutoff=cutoff))


def test_directed_unsnapped_origin_spreads_from_stops(multimodal):
    s1 = stop(multimodal, "S1")
    assert is_empty(directed(multimodal, FAR, []))
    assert field_of(directed(multimodal, FAR, [(s1, 5.0)]))
