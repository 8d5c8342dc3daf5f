"""Accessibility from stops against travel_time_matrix followed by
aggregate_opportunity_sums over the destination columns: RAPTOR, a cached
TBTR set and the door-to-door branch, with the error order of the call and
the same sums on any pool."""

import math

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import grid_with_streets, write_feed_dir
from feeds import grid_feed

TransportNetwork = _tarnio.TransportNetwork
MONDAY = "2024-05-06"
STOPS = ["A", "B", "C", "D", "E", "F"]
NONE = dict(exclude_routes=[], exclude_trips=[], exclude_stops=[])
WALKING = dict(walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0)


@pytest.fixture(scope="module")
def raptor(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0), ("F", "B", 200, 250.0)])
    return net


@pytest.fixture(scope="module")
def tbtr(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("grid_tbtr") / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0)])
    net.compute_tbtr_transfers(MONDAY)
    return net


@pytest.fixture(scope="module")
def ultra(tmp_path_factory):
    net = grid_with_streets(tmp_path_factory)
    net.compute_ultra_shortcuts()
    return net


def accessibility(net, from_stops, destinations, opportunities, fields, budgets, decay="step", decay_param=None,
                  departure="07:03:00", max_transfers=7, router="auto", workers=None, **overrides):
    args = dict(NONE, **WALKING)
    args.update(overrides)
    return net._accessibility_from_stops(from_stops, destinations, opportunities, fields, budgets, decay,
                                         decay_param, MONDAY, departure, max_transfers, router,
                                         args["exclude_routes"], args["exclude_trips"], args["exclude_stops"],
                                         args["walking_speed_kmph"], args["max_walking_time"],
                                         args["max_snap_distance"], workers=workers)


def reference(net, from_stops, destinations, opportunities, fields, budgets, decay="step", decay_param=None,
              departure="07:03:00", max_transfers=7, router="auto", **overrides):
    args = dict(NONE, **WALKING)
    args.update(overrides)
    matrix = net.travel_time_matrix(from_stops, MONDAY, departure, max_transfers=max_transfers, router=router,
                                    **args)
    stops = [s[0] for s in net.stops]
    columns = np.ascontiguousarray(matrix[:, [stops.index(d) for d in destinations]])
    return _tarnio.aggregate_opportunity_sums(columns, opportunities, fields, budgets, decay, decay_param)


def opportunities_for(destinations, fields):
    rng = np.random.default_rng(len(destinations) * 10 + fields)
    return [float(v) for v in rng.integers(0, 50, len(destinations) * fields) * 0.25]


DECAYS = [("step", None), ("linear", 300.0), ("linear_cutoff", None), ("exponential", 600.0), ("logistic", 120.0)]


@pytest.mark.parametrize("decay, decay_param", DECAYS)
@pytest.mark.parametrize("departure", ["07:03:00", "08:14:30", "23:58:00"])
@pytest.mark.parametrize("which", ["raptor", "tbtr", "ultra"])
def test_sums_equal_the_matrix_then_the_aggregation(request, which, departure, decay, decay_param):
    net = request.getfixturevalue(which)
    origins = ["A", "D", "F", "B", "E", "A"]
    destinations = ["C", "E", "B", "C", "A", "F", "D"]  # C twice
    for fields in (1, 3):
        opportunities = opportunities_for(destinations, fields)
        budgets = [600.0, 1800.0, 3600.0]
        got = accessibility(net, origins, destinations, opportunities, fields, budgets, decay, decay_param,
                            departure=departure)
        want = reference(net, origins, destinations, opportunities, fields, budgets, decay, decay_param,
                         departure=departure)
        assert got.dtype == np.float64 and got.shape == (len(origins), len(budgets) * fields)
        assert got.tobytes() == want.tobytes()
        assert got.any()


@pytest.mark.parametrize("overrides", [dict(exclude_routes=["R2"]), dict(exclude_stops=["B"]),
                                       dict(max_transfers=0), dict(router="raptor"), dict(router="tbtr")])
def test_routing_arguments_reach_the_rows(raptor, overrides):
    destinations = STOPS
    opportunities = opportunities_for(destinations, 2)
    got = accessibility(raptor, STOPS, destinations, opportunities, 2, [900.0, 2700.0], **overrides)
    want = reference(raptor, STOPS, destinations, opportunities, 2, [900.0, 2700.0], **overrides)
    assert got.tobytes() == want.tobytes()


def test_a_destination_listed_twice_counts_twice(raptor):
    once = accessibility(raptor, ["A"], ["C"], [1.0], 1, [3600.0])
    twice = accessibility(raptor, ["A"], ["C", "C"], [1.0, 2.0], 1, [3600.0])
    assert once.tolist() == [[1.0]] and twice.tolist() == [[3.0]]


def test_empty_origins_and_destinations(raptor):
    none = accessibility(raptor, [], ["C", "E"], [1.0] * 4, 2, [600.0, 1200.0, 1800.0])
    assert none.shape == (0, 6) and none.dtype == np.float64
    zeros = accessibility(raptor, ["A", "B"], [], [], 2, [600.0])
    assert zeros.shape == (2, 2) and not zeros.any()


def test_unreached_destinations_add_nothing(raptor):
    # F is served by nothing and no footpath leads to it.
    assert accessibility(raptor, ["A"], ["F"], [5.0], 1, [86400.0]).tolist() == [[0.0]]


ERRORS = [
    # The decay and the aggregation arguments come first.
    (dict(decay="cubic", destinations=["nope"], router="bad"), ValueError, "unknown decay \"cubic\""),
    (dict(decay="linear"), ValueError, "decay=\"linear\" requires decay_param"),
    (dict(fields=0, destinations=["nope"]), ValueError, "fields must be at least 1"),
    (dict(opportunities=[1.0, 2.0], destinations=["nope"]), ValueError, "opportunities carries 2 values"),
    (dict(budgets=[], destinations=["nope"]), ValueError, "budgets must name at least one cutoff"),
    # Then the destinations, before the departure and the routing arguments.
    (dict(destinations=["A", "nope"], opportunities=[1.0, 1.0], router="bad", departure="7"), KeyError,
     "unknown stop_id 'nope'"),
    (dict(departure="7:00", router="bad", date="bad"), ValueError, "invalid time '7:00': expected HH:MM:SS"),
    (dict(router="bad", from_stops=["nope"]), ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"bad\""),
    (dict(from_stops=["A", "nope"], date="bad"), KeyError, "unknown stop_id 'nope'"),
    (dict(date="2024-13-01", exclude_stops=["nope"]), ValueError, "invalid date '2024-13-01'"),
    (dict(exclude_stops=["nope"]), KeyError, "unknown stop_id 'nope'"),
    (dict(router="tbtr", exclude_routes=["R1"]), ValueError, "route/trip/stop exclusions require router='raptor'"),
]


@pytest.mark.parametrize("changes, error, message", ERRORS)
def test_errors_in_order(raptor, changes, error, message):
    args = dict(from_stops=["A"], destinations=["C"], opportunities=[1.0], fields=1, budgets=[600.0],
                decay="step", decay_param=None, date=MONDAY, departure="07:00:00", router="auto",
                exclude_routes=[], exclude_trips=[], exclude_stops=[])
    args.update(changes)
    with pytest.raises(error) as raised:
        raptor._accessibility_from_stops(args["from_stops"], args["destinations"], args["opportunities"],
                                         args["fields"], args["budgets"], args["decay"], args["decay_param"],
                                         args["date"], args["departure"], 7, args["router"],
                                         args["exclude_routes"], args["exclude_trips"], args["exclude_stops"],
                                         -1.0, -1.0, -1.0)
    text = raised.value.args[0] if error is KeyError else str(raised.value)
    assert text.startswith(message), text


@pytest.mark.parametrize("walking, message", [
    (dict(walking_speed_kmph=0.0), "walking_speed_kmph must be a positive, finite number"),
    (dict(max_walking_time=math.nan), "max_walking_time must be a non-negative, finite number"),
])
def test_walking_arguments_raise_only_on_the_door_to_door_branch(raptor, ultra, walking, message):
    with pytest.raises(ValueError, match=message):
        accessibility(ultra, ["A"], ["C"], [1.0], 1, [600.0], **walking)
    # Not taken: no ULTRA set, the TBTR router, exclusions, or no origin that snaps.
    accessibility(raptor, ["A"], ["C"], [1.0], 1, [600.0], **walking)
    accessibility(ultra, ["A"], ["C"], [1.0], 1, [600.0], router="tbtr", **walking)
    accessibility(ultra, ["A"], ["C"], [1.0], 1, [600.0], exclude_routes=["R2"], **walking)
    accessibility(ultra, ["F"], ["C"], [1.0], 1, [600.0], **walking)


def test_conversion_errors_name_the_argument(raptor):
    with pytest.raises(TypeError, match="argument 'opportunities'"):
        accessibility(raptor, ["A"], ["C"], "1", 1, [600.0])
    with pytest.raises(TypeError, match="argument 'destination_stops'"):
        accessibility(raptor, ["A"], "C", [1.0], 1, [600.0])
    with pytest.raises(OverflowError):
        accessibility(raptor, ["A"], ["C"], [1.0], -1, [600.0])


@pytest.mark.parametrize("which", ["raptor", "ultra"])
def test_any_pool_gives_the_same_sums_and_both_phases_log(request, which, log_records):
    net = request.getfixturevalue(which)
    origins = STOPS * 8  # 48 rows: the progress records are on
    destinations = ["A", "C", "E", "D"]
    opportunities = opportunities_for(destinations, 2)
    _tarnio.set_log_level(10)
    results = [accessibility(net, origins, destinations, opportunities, 2, [900.0, 1800.0], "exponential", 300.0,
                             workers=w) for w in (None, 1, 4)]
    assert results[0].tobytes() == results[1].tobytes() == results[2].tobytes()
    labels = [r[2] for r in log_records if r[1] == 10 and " on " in r[2]]
    assert labels[-2:] == ["travel_time_matrix on 4 workers", "accessibility on 4 workers"]
    progress = [r[5] for r in log_records if r[1] == 20 and r[5] is not None]
    assert progress.count(("travel_time_matrix", 48, 48)) == 3
