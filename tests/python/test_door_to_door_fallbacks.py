"""Which calls walk a whole-day ULTRA (or McULTRA) set door to door and
which leave it aside: an arrive-by call, any exclusion, "tbtr" or pieces in
the stop matrices, the stop percentiles, the stop frontiers, and a stop whose
coordinate does not snap answer exactly as the same network without the set
does, boarding at the stop over the installed footpaths, so that a footpath
(and from a coordinate the walk to it) may follow the last ride. Each small
random network is built twice from one seed, once with the set."""

import numpy as np
import pytest

from conftest import IGNORE_STREET_ISLANDS
from ride_reference import MONDAY, RandomNetwork

SEEDS = range(6)
DEPARTURE, DEADLINE = "08:00:00", "09:00:00"
WALKING = dict(walking_speed_kmph=3.6, max_walking_time=600.0)
EXCLUDED = dict(exclude_routes=["R0"])
# Stop coordinates lie up to about 30 m off their street: at 15 m some snap
# and some do not.
NEAR = dict(WALKING, max_snap_distance=15.0)


def comparable(value):
    """A call's answer in a form that compares NaN columns byte for byte."""
    if isinstance(value, np.ndarray):
        return value.dtype.str, value.shape, value.tobytes()
    if isinstance(value, dict):
        return {key: comparable(item) for key, item in value.items()}
    if isinstance(value, list):
        return [comparable(item) for item in value]
    return value


def twins(seed, folder, build_set):
    with_set = RandomNetwork(seed, folder / "with", off_street=True)
    build_set(with_set)
    return with_set, RandomNetwork(seed, folder / "without", off_street=True)


@pytest.fixture(scope="module", params=SEEDS)
def ultra(request, tmp_path_factory):
    return twins(request.param, tmp_path_factory.mktemp(f"ultra{request.param}"),
                 lambda built: built.net.compute_ultra_shortcuts())


def every_pair(items):
    return [(a, b) for a in items for b in items if a != b]


def routes_between_stops(net, stops, **arguments):
    return [net.route_between_stops(a, b, MONDAY, arguments.pop("clock", DEPARTURE), geometries=False,
                                    **arguments) for a, b in every_pair(stops)]


def routes_between_points(net, points, clock, **arguments):
    return [net.route_between_coordinates(a, b, MONDAY, clock, geometries=False, **arguments)
            for a, b in every_pair(points)]


# (name, call(net, network)): each leaves the set aside.
FALLBACKS = [
    ("route_between_stops arrive-by", lambda net, nw: [
        net.route_between_stops(a, b, MONDAY, DEADLINE, geometries=False, arrive_by=True, **WALKING)
        for a, b in every_pair(nw.stop_ids)]),
    ("route_between_coordinates arrive-by", lambda net, nw: routes_between_points(
        net, nw.points, DEADLINE, arrive_by=True, **WALKING)),
    ("route_between_coordinates arrive-by window", lambda net, nw: routes_between_points(
        net, nw.points, DEADLINE, arrive_by=True, window=600, **WALKING)),
    ("travel_times_from_stop arrive-by", lambda net, nw: [
        net.travel_times_from_stop(stop, MONDAY, DEADLINE, arrive_by=True, **WALKING) for stop in nw.stop_ids]),
    ("travel_times_from_coordinate arrive-by", lambda net, nw: [
        net.travel_times_from_coordinate(point, MONDAY, DEADLINE, arrive_by=True, **WALKING)
        for point in nw.points]),
    ("route_between_stops excluding", lambda net, nw: routes_between_stops(net, nw.stop_ids, **EXCLUDED,
                                                                           **WALKING)),
    ("route_between_coordinates excluding", lambda net, nw: routes_between_points(
        net, nw.points, DEPARTURE, **EXCLUDED, **WALKING)),
    ("travel_times_from_stop excluding", lambda net, nw: [
        net.travel_times_from_stop(stop, MONDAY, DEPARTURE, **EXCLUDED, **WALKING) for stop in nw.stop_ids]),
    ("travel_times_from_coordinate excluding", lambda net, nw: [
        net.travel_times_from_coordinate(point, MONDAY, DEPARTURE, **EXCLUDED, **WALKING) for point in nw.points]),
    ("travel_time_matrix excluding", lambda net, nw: net.travel_time_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, **EXCLUDED, **WALKING)),
    ("travel_time_matrix on tbtr", lambda net, nw: net.travel_time_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, router="tbtr", **WALKING)),
    ("travel_time_percentiles", lambda net, nw: net.travel_time_percentiles(
        nw.stop_ids, MONDAY, DEPARTURE, 1200, [0, 50, 100])),
    ("travel_cost_matrix excluding", lambda net, nw: net.travel_cost_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, nw.factors(), **EXCLUDED, **WALKING)),
    ("travel_cost_matrix on tbtr", lambda net, nw: net.travel_cost_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, nw.factors(), router="tbtr", **WALKING)),
    ("travel_cost_matrix with pieces", lambda net, nw: net.travel_cost_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, nw.factors(), pieces=True, **WALKING)),
    # The point matrices with an exclusion stay door to door, over the footpaths.
    ("travel_time_matrix_from_points excluding", lambda net, nw: net.travel_time_matrix_from_points(
        nw.points, nw.points, MONDAY, DEPARTURE, **EXCLUDED, **WALKING)),
    ("travel_time_percentiles_from_points excluding", lambda net, nw: net.travel_time_percentiles_from_points(
        nw.points, nw.points, MONDAY, DEPARTURE, 1200, [50], **EXCLUDED, **WALKING)),
    ("travel_cost_matrix_from_points excluding", lambda net, nw: net.travel_cost_matrix_from_points(
        nw.points, nw.points, MONDAY, DEPARTURE, nw.factors(), **EXCLUDED, **WALKING)),
]


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("name, call", FALLBACKS, ids=[name for name, _ in FALLBACKS])
def test_these_calls_answer_as_without_the_ultra_set(ultra, name, call):
    with_set, without = ultra
    assert comparable(call(with_set.net, with_set)) == comparable(call(without.net, without)), name


# The same calls forward and without exclusions do walk the set: on every
# seed their answers differ from the network's without it.
DOOR_TO_DOOR = [
    ("travel_time_matrix", lambda net, nw: net.travel_time_matrix(nw.stop_ids, MONDAY, DEPARTURE, **WALKING)),
    ("travel_cost_matrix", lambda net, nw: net.travel_cost_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, nw.factors(), **WALKING)),
    ("route_between_stops", lambda net, nw: routes_between_stops(net, nw.stop_ids, **WALKING)),
    ("route_between_coordinates", lambda net, nw: routes_between_points(net, nw.points, DEPARTURE, **WALKING)),
    ("travel_times_from_coordinate", lambda net, nw: [
        net.travel_times_from_coordinate(point, MONDAY, DEPARTURE, **WALKING) for point in nw.points]),
    ("travel_time_matrix_from_points", lambda net, nw: net.travel_time_matrix_from_points(
        nw.points, nw.points, MONDAY, DEPARTURE, **WALKING)),
]


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("name, call", DOOR_TO_DOOR, ids=[name for name, _ in DOOR_TO_DOOR])
def test_the_same_calls_forward_walk_the_set(ultra, name, call):
    with_set, without = ultra
    assert comparable(call(with_set.net, with_set)) != comparable(call(without.net, without)), name


def snapping(network, arguments):
    """Per stop, whether its coordinate snaps under the arguments."""
    coordinates = [(lat, lon) for _, lat, lon in network.net.stops]
    return [links is not None for links in network.net._link_walking_stops(coordinates, **arguments)]


@IGNORE_STREET_ISLANDS
def test_a_stop_whose_coordinate_does_not_snap_boards_where_it_stands(ultra):
    with_set, without = ultra
    snaps = snapping(with_set, NEAR)
    stops = with_set.stop_ids
    assert stops == [stop for stop, _, _ in with_set.net.stops]
    unsnapped = [k for k, snapped in enumerate(snaps) if not snapped]
    matrix = {label: net.travel_time_matrix(stops, MONDAY, DEPARTURE, **NEAR)
              for label, net in (("with", with_set.net), ("without", without.net))}
    for k in unsnapped:
        assert matrix["with"][k].tolist() == matrix["without"][k].tolist()
        assert (with_set.net.travel_times_from_stop(stops[k], MONDAY, DEPARTURE, **NEAR)
                == without.net.travel_times_from_stop(stops[k], MONDAY, DEPARTURE, **NEAR))
    for a, b in every_pair(range(len(stops))):
        if snaps[a] and snaps[b]:
            continue
        assert (with_set.net.route_between_stops(stops[a], stops[b], MONDAY, DEPARTURE, geometries=False, **NEAR)
                == without.net.route_between_stops(stops[a], stops[b], MONDAY, DEPARTURE, geometries=False,
                                                   **NEAR))


def after_last_ride(journey):
    """The kinds of the legs after a journey's last ride; None without a ride."""
    kinds = [leg["type"] for leg in journey["legs"]]
    if "transit" not in kinds:
        return None
    return kinds[len(kinds) - kinds[::-1].index("transit"):]


@IGNORE_STREET_ISLANDS
def test_what_may_follow_the_last_ride_when_the_set_is_left_aside(ultra):
    with_set, _ = ultra
    net = with_set.net
    # From a coordinate: a footpath, then the walk to the point.
    for journeys in routes_between_points(net, with_set.points, DEADLINE, arrive_by=True, **WALKING):
        for journey in journeys:
            assert after_last_ride(journey) in (None, ["egress"], ["transfer", "egress"])
    # Between stops: a footpath into the destination stop, or nothing (the
    # egress leg at the stop takes no time).
    for journeys in routes_between_stops(net, with_set.stop_ids, clock=DEADLINE, arrive_by=True, **WALKING):
        for journey in journeys:
            assert after_last_ride(journey) in (["egress"], ["transfer", "egress"])
            egress = journey["legs"][-1]
            assert egress["arrival_s"] == egress["departure_s"]
    # Door to door, forward: the walk to the point alone.
    for journeys in routes_between_points(net, with_set.points, DEPARTURE, **WALKING):
        for journey in journeys:
            assert after_last_ride(journey) in (None, ["egress"])


@pytest.fixture(scope="module", params=SEEDS)
def mcultra(request, tmp_path_factory):
    return twins(request.param, tmp_path_factory.mktemp(f"mcultra{request.param}"),
                 lambda built: built.net.compute_mcultra_shortcuts(3.6, 1800.0, built.factors(), 0, 4294967294))


MC_FALLBACKS = [
    ("mc_route_between_stops excluding", lambda net, nw: [
        net.mc_route_between_stops(a, b, MONDAY, DEPARTURE, nw.factors(), geometries=False, **EXCLUDED, **WALKING)
        for a, b in every_pair(nw.stop_ids)]),
    ("mc_route_between_stops on tbtr", lambda net, nw: [
        net.mc_route_between_stops(a, b, MONDAY, DEPARTURE, nw.factors(), geometries=False, router="tbtr",
                                   **WALKING) for a, b in every_pair(nw.stop_ids)]),
    ("mc_route_between_coordinates excluding", lambda net, nw: [
        net.mc_route_between_coordinates(a, b, MONDAY, DEPARTURE, nw.factors(), geometries=False, **EXCLUDED,
                                         **WALKING) for a, b in every_pair(nw.points)]),
    ("mc_frontier_matrix", lambda net, nw: net.mc_frontier_matrix(
        nw.stop_ids, nw.stop_ids, MONDAY, DEPARTURE, nw.factors(), 600)),
    ("mc_frontier_table", lambda net, nw: net.mc_frontier_table(
        nw.stop_ids, nw.stop_ids, MONDAY, DEPARTURE, nw.factors(), 600)),
    ("mc_frontier_matrix_from_points excluding", lambda net, nw: net.mc_frontier_matrix_from_points(
        nw.points, nw.points, MONDAY, DEPARTURE, nw.factors(), 600, **EXCLUDED, **WALKING)),
    ("least_cost_matrix pareto excluding", lambda net, nw: net.least_cost_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, 600, nw.factors(), candidates="pareto", **EXCLUDED, **WALKING)),
    ("least_cost_matrix pareto on tbtr", lambda net, nw: net.least_cost_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, 600, nw.factors(), candidates="pareto", router="tbtr", **WALKING)),
]

MC_DOOR_TO_DOOR = [
    ("mc_route_between_stops", lambda net, nw: [
        net.mc_route_between_stops(a, b, MONDAY, DEPARTURE, nw.factors(), geometries=False, **WALKING)
        for a, b in every_pair(nw.stop_ids)]),
    ("mc_frontier_matrix_from_points", lambda net, nw: net.mc_frontier_matrix_from_points(
        nw.points, nw.points, MONDAY, DEPARTURE, nw.factors(), 600, **WALKING)),
    ("least_cost_matrix pareto", lambda net, nw: net.least_cost_matrix(
        nw.stop_ids, MONDAY, DEPARTURE, 600, nw.factors(), candidates="pareto", **WALKING)),
]


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("name, call", MC_DOOR_TO_DOOR, ids=[name for name, _ in MC_DOOR_TO_DOOR])
def test_the_same_emissions_calls_without_exclusions_walk_the_set(mcultra, name, call):
    with_set, without = mcultra
    assert comparable(call(with_set.net, with_set)) != comparable(call(without.net, without)), name


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("name, call", MC_FALLBACKS, ids=[name for name, _ in MC_FALLBACKS])
def test_these_emissions_calls_answer_as_without_the_mcultra_set(mcultra, name, call):
    with_set, without = mcultra
    assert with_set.net.mcultra_active_for(with_set.factors())
    assert comparable(call(with_set.net, with_set)) == comparable(call(without.net, without)), name


@IGNORE_STREET_ISLANDS
def test_an_emissions_call_from_a_stop_whose_coordinate_does_not_snap_boards_where_it_stands(mcultra):
    with_set, without = mcultra
    snaps = snapping(with_set, NEAR)
    stops, factors = with_set.stop_ids, with_set.factors()
    for a, b in every_pair(range(len(stops))):
        if not (snaps[a] and snaps[b]):
            routes = [net.mc_route_between_stops(stops[a], stops[b], MONDAY, DEPARTURE, factors, geometries=False,
                                                 **NEAR) for net in (with_set.net, without.net)]
            assert routes[0] == routes[1]
    unsnapped = [stop for stop, snapped in zip(stops, snaps) if not snapped]
    rows = [net.least_cost_matrix(unsnapped, MONDAY, DEPARTURE, 600, factors, candidates="pareto", **NEAR)
            for net in (with_set.net, without.net)]
    assert comparable(rows[0]) == comparable(rows[1])
