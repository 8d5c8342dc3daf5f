"""The fare frontier tables between stops and between points: the check
order, the six columns, the zero-fare walk candidate, unsnapped points and
progress; on Porto Alegre (skips without ../shared/data) the frontier's
invariants and its agreement with the least-cost matrix."""

import itertools
import math
import random

import pytest

from tarnio import _tarnio
from tarnio._tarnio import TransportNetwork

from conftest import IGNORE_UNPRICED_TRIPS, assert_call_fails, grid_with_streets, write_feed_dir
from feeds import grid_feed
from street_payloads import POINT_A, POINT_B

DATE = "2024-05-06"
KEYS = ["from_index", "to_index", "cutoff", "travel_time_s", "fare", "rides"]
NO_STREETS = "no street network installed; build the network with an OSM extract"
CUTOFFS_MESSAGE = "cutoffs must be a non-empty ascending list of finite, non-negative amounts"
# R1 (A-B-C) costs 2.0, R2 (D-B-E) 3.0, the pair 4.0 within an hour.
RULES = {
    "route_type": [0, 0], "route_fare": [2.0, 3.0], "unlimited_transfers": [False],
    "allow_same_route": [False], "pair_fare": [4.0], "max_discounted_transfers": 1,
    "transfer_allowance": 3600.0, "fare_cap": math.nan,
}
# A, B, F in zone 0; C, D, E in zone 1 (stops in feed order A..F).
ZONES = {"stop_zone": [0, 0, 1, 1, 1, 0], "products": [(2.5, 0b01, 3600.0, 4294967295),
                                                       (4.0, 0b11, 3600.0, 4294967295)]}
WALKING = dict(walking_speed_kmph=9.0)  # 2.5 m/s


def rows(result):
    """The result's cells as (from, to, cutoff, seconds, fare, rides) tuples."""
    return list(zip(*(result[key] for key in KEYS)))


def cells_of(result, i, j):
    return {cutoff: (seconds, fare, rides)
            for f, t, cutoff, seconds, fare, rides in rows(result) if (f, t) == (i, j)}


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    """The grid feed with footpaths C-E both ways (120 s)."""
    folder = write_feed_dir(tmp_path_factory.mktemp("frontier_grid") / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0)])
    return net


@pytest.fixture(scope="module")
def bare(tmp_path_factory):
    """The grid feed without footpaths and without streets."""
    folder = write_feed_dir(tmp_path_factory.mktemp("frontier_bare") / "feed", grid_feed())
    return TransportNetwork.from_gtfs([str(folder)])


@pytest.fixture(scope="module")
def streets(tmp_path_factory):
    return grid_with_streets(tmp_path_factory)


def stop_call(net, zone):
    method = net._zone_fare_frontier_table if zone else net._fare_frontier_table
    defaults = {"from_stops": ["A"], "to_stops": ["C"], "date": DATE, "departure": "07:00:00",
                "window": 3600, "fares": ZONES if zone else RULES, "cutoffs": [1.0, 5.0]}
    return method, defaults


def point_call(net, zone):
    method = net._zone_fare_frontier_table_from_points if zone else net._fare_frontier_table_from_points
    defaults = {"origins": [POINT_A], "destinations": [POINT_B], "date": DATE, "departure": "07:00:00",
                "window": 3600, "fares": ZONES if zone else RULES, "cutoffs": [1.0, 5.0]}
    return method, defaults


LAST_DEPARTURE = "1193045:28:15"  # 4294963695 s: + 3600 is exactly 4294967295
SAMPLING = "window / departure_step samples the window more than 100000 times; widen the step or narrow the window"

# (overrides, error, message); message None: the call passes. In the
# methods' check order.
SHARED_CHECKS = [
    ({"window": 0, "departure_step": 0, "cutoffs": [], "fares": {}}, ValueError,
     "window must be a positive number of seconds"),
    ({"departure_step": 0, "cutoffs": []}, ValueError, "departure_step must be a positive number of seconds"),
    ({"departure_step": 1, "window": 100000}, None, None),
    ({"departure_step": 1, "window": 100001}, ValueError, SAMPLING),
    ({"departure_step": 2, "window": 200000}, None, None),
    ({"departure_step": 2, "window": 200001}, ValueError, SAMPLING),
    ({"cutoffs": []}, ValueError, CUTOFFS_MESSAGE),
    ({"cutoffs": [1.0, 1.0]}, ValueError, CUTOFFS_MESSAGE),
    ({"cutoffs": [2.0, 1.0]}, ValueError, CUTOFFS_MESSAGE),
    ({"cutoffs": [math.nan]}, ValueError, CUTOFFS_MESSAGE),
    ({"cutoffs": [math.inf]}, ValueError, CUTOFFS_MESSAGE),
    ({"cutoffs": [-1.0]}, ValueError, CUTOFFS_MESSAGE),
    ({"cutoffs": [-0.0, 1.0]}, None, None),
    ({"cutoffs": [-1.0], "fares": {}}, ValueError, CUTOFFS_MESSAGE),
    ({"fares": {}}, ValueError, 'fare tables are missing "route_type"'),
]
RULE_ONLY = ("the fare frontier prices rule-based structures only; a zone structure's journeys price through "
             "journey_frontiers and annotate_fares")
ZONE_ONLY = "the zone frontier takes a zone fare structure"
STOP_CHECKS = [
    ({"from_stops": ["nowhere"], "departure": "bad"}, KeyError, "unknown stop_id 'nowhere'"),
    ({"to_stops": ["nowhere"], "departure": "bad"}, KeyError, "unknown stop_id 'nowhere'"),
    ({"departure": "bad"}, ValueError, None),
    ({"departure": LAST_DEPARTURE, "window": 3600}, None, None),
    ({"departure": LAST_DEPARTURE, "window": 3601}, ValueError,
     "departure + window overflows the router clock; narrow the window"),
    ({"date": "2024-13-01"}, ValueError, None),
    ({"from_stops": "A"}, TypeError, None),
    ({"window": -1}, OverflowError, None),
]
POINT_CHECKS = [
    ({"walking_speed_kmph": 0.0, "origins": [(math.nan, 0.0)]}, ValueError,
     "walking_speed_kmph must be a positive, finite number"),
    ({"destinations": [POINT_A, (0.0, math.nan)], "departure": "bad"}, ValueError,
     "point 1 has non-finite coordinates"),
    ({"departure": LAST_DEPARTURE, "window": 3601}, ValueError,
     "departure + window overflows the router clock; narrow the window"),
    ({"departure": LAST_DEPARTURE, "window": 3600}, None, None),
    ({"origins": [[0.0, 0.0]]}, TypeError, None),
]


def check(method, defaults, overrides, error, message):
    if error is None:
        args = dict(defaults)
        args.update(overrides)
        assert set(method(**args)) >= set(KEYS)
    else:
        assert_call_fails(method, defaults, overrides, error, message)


@pytest.mark.parametrize("zone", [False, True], ids=["rule", "zone"])
@pytest.mark.parametrize("overrides,error,message", SHARED_CHECKS + STOP_CHECKS)
def test_stop_table_checks(grid, zone, overrides, error, message):
    check(*stop_call(grid, zone), overrides, error, message)


@pytest.mark.parametrize("zone", [False, True], ids=["rule", "zone"])
@pytest.mark.parametrize("overrides,error,message", SHARED_CHECKS + POINT_CHECKS)
def test_point_table_checks(streets, zone, overrides, error, message):
    check(*point_call(streets, zone), overrides, error, message)


@pytest.mark.parametrize("points", [False, True], ids=["stops", "points"])
def test_wrong_structure_and_missing_streets(grid, bare, points):
    call = point_call if points else stop_call
    for zone, fares, message in [(False, ZONES, RULE_ONLY), (True, RULES, ZONE_ONLY)]:
        method, defaults = call(grid, zone)
        assert_call_fails(method, defaults, {"fares": fares}, ValueError, message)
    if points:
        method, defaults = point_call(bare, False)
        # the fare checks come first, the street network after them
        assert_call_fails(method, defaults, {"window": 0}, ValueError, "window must be")
        assert_call_fails(method, defaults, {"cutoffs": []}, ValueError, CUTOFFS_MESSAGE)
        assert_call_fails(method, defaults, {"fares": ZONES}, ValueError, RULE_ONLY)
        assert_call_fails(method, defaults, {}, ValueError, NO_STREETS)


@pytest.mark.parametrize("zone", [False, True], ids=["rule", "zone"])
def test_columns_order_and_the_walking_candidates(grid, zone):
    method, _ = stop_call(grid, zone)
    cutoffs = [0.0, 2.5, 5.0]
    result = method(["A", "C", "A"], ["A", "C", "E", "D"], DATE, "07:00:00", 3600, ZONES if zone else RULES, cutoffs)
    assert list(result) == KEYS
    assert all(type(result[key]) is list for key in KEYS)
    assert {type(v) for key in ("from_index", "to_index", "travel_time_s", "rides") for v in result[key]} == {int}
    assert {type(v) for key in ("cutoff", "fare") for v in result[key]} == {float}
    order = [(f, t, cutoffs.index(c)) for f, t, c, *_ in rows(result)]
    assert order == sorted(order) and len(set(order)) == len(order)
    for origin, destination in [(0, 0), (1, 1), (2, 0)]:  # a stop to itself: 0 s at fare 0 in every column
        assert cells_of(result, origin, destination) == {c: (0, 0.0, 0) for c in cutoffs}
    # C to E: the 120 s footpath at fare 0 in every column
    assert cells_of(result, 1, 2) == {c: (120, 0.0, 0) for c in cutoffs}
    # A to C rides R1 (600 s): 2.0 under the rules, the 4.0 ticket across zones
    fare = 4.0 if zone else 2.0
    assert cells_of(result, 0, 1) == {c: (600, fare, 1) for c in cutoffs if c >= fare}
    assert cells_of(result, 0, 1) == cells_of(result, 2, 1)
    # D is reached from nowhere
    assert not [r for r in rows(result) if r[1] == 3]
    for row in rows(result):
        assert row[4] <= row[2] + 1e-9


@pytest.mark.parametrize("zone", [False, True], ids=["rule", "zone"])
def test_max_duration_drops_a_longer_footpath(grid, zone):
    method, _ = stop_call(grid, zone)
    fares = ZONES if zone else RULES
    kept = method(["C"], ["E"], DATE, "07:00:00", 3600, fares, [0.0], max_duration=120)
    assert rows(kept) == [(0, 0, 0.0, 120, 0.0, 0)]
    assert rows(method(["C"], ["E"], DATE, "07:00:00", 3600, fares, [0.0], max_duration=119)) == []


@pytest.mark.parametrize("seconds,expected", [
    (299, {0.0: (299, 0.0, 0), 2.0: (299, 0.0, 0)}),
    (300, {0.0: (300, 0.0, 0), 2.0: (300, 0.0, 0)}),  # a tie goes to the walk: it pays nothing
    (301, {0.0: (301, 0.0, 0), 2.0: (300, 2.0, 1)}),  # R1 from A at 07:00 reaches B in 300 s
])
def test_a_footpath_against_an_equally_fast_ride(tmp_path, seconds, expected):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", grid_feed()))])
    net.set_transfers([("A", "B", seconds, 300.0)])
    result = net._fare_frontier_table(["A"], ["B"], DATE, "07:00:00", 60, RULES, [0.0, 2.0])
    assert cells_of(result, 0, 0) == expected


def test_a_cutoff_below_the_fare_stays_empty(grid):
    fares = dict(RULES, route_fare=[2.5, 3.0])
    result = grid._fare_frontier_table(["A"], ["B"], DATE, "07:00:00", 3600, fares, [0.0, 2.5])
    assert cells_of(result, 0, 0) == {2.5: (300, 2.5, 1)}


@pytest.mark.parametrize("points", [False, True], ids=["stops", "points"])
def test_nothing_to_route_gives_empty_columns(grid, streets, points):
    if points:
        nowhere = (1.0, 1.0)
        result = streets._fare_frontier_table_from_points([], [POINT_A, nowhere], DATE, "07:00:00", 3600, RULES, [1.0])
        assert result["unsnapped_from"] == [] and result["unsnapped_to"] == [1]
    else:
        result = grid._zone_fare_frontier_table(["A"], [], DATE, "07:00:00", 3600, ZONES, [1.0])
    assert all(result[key] == [] for key in KEYS)


@pytest.mark.parametrize("zone", [False, True], ids=["rule", "zone"])
def test_points_identical_unsnapped_and_max_duration(streets, zone):
    method, _ = point_call(streets, zone)
    fares = ZONES if zone else RULES
    nowhere = (1.0, 1.0)
    origins = [POINT_A, nowhere, POINT_B]
    destinations = [nowhere, POINT_A, POINT_B]
    result = method(origins, destinations, DATE, "07:00:00", 3600, fares, [0.0, 5.0], **WALKING)
    assert list(result) == KEYS + ["unsnapped_from", "unsnapped_to"]
    assert result["unsnapped_from"] == [1] and result["unsnapped_to"] == [0]
    assert all(type(v) is int for v in result["unsnapped_from"] + result["unsnapped_to"])
    assert not [r for r in rows(result) if r[0] == 1 or r[1] == 0]
    assert cells_of(result, 0, 1) == {0.0: (0, 0.0, 0), 5.0: (0, 0.0, 0)}
    assert cells_of(result, 2, 2) == {0.0: (0, 0.0, 0), 5.0: (0, 0.0, 0)}
    walk = streets._walk_matrix([POINT_A], [POINT_B], **WALKING)[0][0][0]
    # A to B: the direct walk at fare 0; R1 is faster from 07:00 within 5.0
    assert cells_of(result, 0, 2)[0.0] == (walk, 0.0, 0)
    assert cells_of(result, 0, 2)[5.0][2] == 1
    shorter = method([POINT_A], [POINT_B], DATE, "07:00:00", 3600, fares, [0.0], max_duration=walk - 1, **WALKING)
    assert rows(shorter) == []


def test_points_see_no_walk_through_a_shared_stop(streets):
    """Two points on the street either side of B, each within the walking
    budget of B but not of each other: neither form reports the walk
    through B, which is no journey between the points."""
    west, east = (0.0, 0.008), (0.0, 0.012)
    limits = dict(walking_speed_kmph=9.0, max_walking_time=150.0)
    assert streets._walk_matrix([west], [east], **limits)[0][0] is None
    links = streets._link_walking_stops([west, east], **limits)
    (b_west,), (b_east,) = links
    assert b_west[0] == b_east[0] == "B"
    args = ([west], [east], DATE, "07:00:00", 3600)
    rule = streets._fare_frontier_table_from_points(*args, RULES, [0.0, 5.0], **limits)
    assert rows(rule) == []
    zone = streets._zone_fare_frontier_table_from_points(*args, ZONES, [0.0, 5.0], **limits)
    assert rows(zone) == []


def test_point_cells_through_stops_match_the_stop_table(streets):
    """Points exactly at A and at C link to their stops at 0 s: every cell
    that rides equals the stop table's."""
    points = streets._fare_frontier_table_from_points([POINT_A], [(0.0, 0.02)], DATE, "07:00:00", 3600, RULES,
                                                      [0.0, 2.0, 5.0], **WALKING)
    stops = streets._fare_frontier_table(["A"], ["C"], DATE, "07:00:00", 3600, RULES, [0.0, 2.0, 5.0])
    riding = {c: cell for c, cell in cells_of(points, 0, 0).items() if cell[2] > 0}
    assert riding == cells_of(stops, 0, 0) and riding


@pytest.mark.parametrize("count,records", [(40, 20), (39, 0)])
def test_progress_every_twentieth_and_no_worker_record(grid, log_records, count, records):
    _tarnio.set_log_level(10)
    grid._fare_frontier_table(["A"] * count, ["C"], DATE, "07:00:00", 600, RULES, [5.0])
    progress = [r for r in log_records if r[1] == 20 and r[5] is not None]
    assert [r[5] for r in progress] == [("fare frontiers", k, count) for k in range(2, count + 1, 2)][:records]
    assert all(r[0] == "tarnio.matrix" for r in progress)
    assert not [r for r in log_records if "workers" in r[2]]


@IGNORE_UNPRICED_TRIPS
def test_zone_frontier_agrees_with_the_least_cost_matrix(tmp_path):
    """Without footpaths, the least fare within the budget read from the
    zone frontier (a cutoff at every price sum) is the least-cost matrix's."""
    from trip_geometry import install_stop_geometry

    folder = write_feed_dir(tmp_path / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    install_stop_geometry(net, [folder])
    stops = [stop for stop, _, _ in net.stops]
    prices = [price for price, *_ in ZONES["products"]]
    sums = sorted({sum(combo) for n in range(1, 5) for combo in itertools.combinations_with_replacement(prices, n)})
    budget = 1500
    frontier = net._zone_fare_frontier_table(stops, stops, DATE, "07:00:00", 3600, ZONES, sums)
    least = {}
    for f, t, _, seconds, fare, _ in rows(frontier):
        if f != t and seconds <= budget:
            least[(f, t)] = min(least.get((f, t), math.inf), fare)
    matrix = net.least_cost_matrix(stops, DATE, "07:00:00", 3600, [], objective="fare", fares=ZONES, budget=budget)
    reported = {(int(f), int(t)): float(fare) for f, t, fare in zip(matrix["from"], matrix["to"], matrix["fare"])
                if int(f) != int(t)}
    assert reported == least


# Porto Alegre ---------------------------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def porto_alegre():
    from poa_fares import porto_alegre_fares, porto_alegre_network

    from trip_geometry import install_stop_geometry

    net, paths = porto_alegre_network()
    install_stop_geometry(net, paths)
    stops = [stop for stop, _, _ in net.stops]
    rng = random.Random(47)
    return net, porto_alegre_fares(net), rng.sample(stops, 30), rng.sample(stops, 200)


def frontier_cells(result):
    """Per (origin, destination) its cells in cutoff order."""
    cells = {}
    for f, t, cutoff, seconds, fare, rides in rows(result):
        cells.setdefault((f, t), []).append((cutoff, seconds, fare, rides))
    return cells


def test_porto_alegre_frontier_invariants(porto_alegre):
    net, fares, origins, destinations = porto_alegre
    cutoffs = [4.8, 7.2, 8.37, 9.6, 12.0]
    result = net._fare_frontier_table(origins, destinations, "2019-05-13", "13:00:00", 3600, fares, cutoffs)
    cells = frontier_cells(result)
    assert len(cells) > 1000
    assert any(rides > 1 for pair in cells.values() for *_, rides in pair)
    for pair in cells.values():
        for cutoff, _, fare, _ in pair:
            assert fare <= cutoff + 1e-9
        times = [seconds for _, seconds, _, _ in pair]
        assert times == sorted(times, reverse=True)  # never slower with a larger cutoff
    fast = net._fare_frontier_table(origins, destinations, "2019-05-13", "13:00:00", 3600, fares, cutoffs,
                                    exact=False)
    # the fast discipline keeps fewer fare states: each of its cells is a
    # real journey, so the exact frontier is never slower in that column
    for pair, fast_cells in frontier_cells(fast).items():
        exact = {cutoff: seconds for cutoff, seconds, _, _ in cells[pair]}
        for cutoff, seconds, _, _ in fast_cells:
            assert exact[cutoff] <= seconds


@IGNORE_UNPRICED_TRIPS
def test_porto_alegre_frontier_sees_every_least_cost_journey(porto_alegre):
    net, fares, origins, destinations = porto_alegre
    budget = 3600
    matrix = net.least_cost_matrix(origins, "2019-05-13", "13:00:00", 3600, [], objective="fare", fares=fares,
                                   budget=budget, to_stops=destinations)
    stop_index = {stop: k for k, (stop, _, _) in enumerate(net.stops)}
    positions = {}
    for j, stop in enumerate(destinations):
        positions.setdefault(stop_index[stop], []).append(j)
    least = {}
    for f, t, fare in zip(matrix["from"].tolist(), matrix["to"].tolist(), matrix["fare"].tolist()):
        if math.isfinite(fare):
            for j in positions[t]:
                least[(f, j)] = fare
    cutoffs = sorted(set(least.values()))
    result = net._fare_frontier_table(origins, destinations, "2019-05-13", "13:00:00", 3600, fares, cutoffs)
    within = {}
    for f, t, _, seconds, fare, _ in rows(result):
        if seconds <= budget:
            within[(f, t)] = min(within.get((f, t), math.inf), fare)
    for pair, fare in least.items():
        assert within.get(pair, math.inf) <= fare + 1e-9, pair
