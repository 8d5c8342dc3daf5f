"""Routes, travel times and the time matrix over caller-built access and
egress tables: against the stop and point methods they must agree with when
the tables are the walks those methods link, the fold's edge cases, the
check order of each method, a merged rental set's transfer legs, and 1
against 8 workers."""

import re

import pytest

from tarnio import _tarnio
from conftest import assert_call_fails, grid_with_streets, write_feed_dir
from feeds import runs_feed
from street_payloads import POINT_A, POINT_B, POINT_C
from test_mode_transfers import FOOTPATHS, STOPS, street_payload

TransportNetwork = _tarnio.TransportNetwork
UNREACHABLE = 4294967295
MONDAY = "2024-05-06"
RENTAL_EXCLUSIONS = ("stop exclusions do not combine with street_policy transfers= yet; a rental transfer's "
                     "interior stops are not exclusion-aware")
NO_MERGED_SET = ("street_policy transfers= needs the merged transfer set; compute it with "
                 "compute_mode_transfers(mode, budget)")
DEPARTURES = ("06:55:00", "07:03:10", "07:20:00", "08:41:00", "23:59:00")


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    return grid_with_streets(tmp_path_factory)


@pytest.fixture(scope="module")
def rental(tmp_path_factory):
    """A line A-B-C-D every 5 min, a street along it and the merged bicycle
    set: a ride to B and a bicycle on to D beats staying on board."""
    feed = runs_feed(STOPS, [("R1", "T1", 8 * 3600, "ABCD", 300)], "route_id,route_short_name,route_type\nR1,1,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path_factory.mktemp("rental") / "feed", feed))])
    net.set_transfers(FOOTPATHS)
    net.set_multimodal_streets(**street_payload())
    net._compute_mode_transfers("bicycle", 600.0)
    return net


POINTS = [POINT_A, POINT_B, POINT_C, (0.0, 0.004), (0.0, 0.013), (0.0, 0.0195)]


def walking_tables(net, points):
    """Access (and, the walks being symmetric, egress) rows from the walks
    the point methods link."""
    return [[(stop, seconds) for stop, seconds, _ in links or []] for links in net._link_walking_stops(points)]


def stop_ids(net):
    return [s[0] for s in net.stops]


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_time_matrix_over_walking_tables_equals_the_point_matrix(grid, router):
    tables = walking_tables(grid, POINTS)
    walks = grid._walk_matrix(POINTS, POINTS)
    for departure in DEPARTURES:
        expected = grid.travel_time_matrix_from_points(POINTS, POINTS, MONDAY, departure, router=router)["matrix"]
        cells = grid._time_matrix_with_access(tables, tables, MONDAY, departure, 7, router=router)
        assert len(cells) == len(POINTS) and all(len(row) == len(POINTS) for row in cells)
        combined = [[min(UNREACHABLE if cell is None else cell, UNREACHABLE if walk is None else walk[0])
                     for cell, walk in zip(row, walk_row)] for row, walk_row in zip(cells, walks)]
        assert combined == expected.tolist(), departure
        for o, point in enumerate(POINTS):
            times = grid.travel_times_from_coordinate(point, MONDAY, departure)
            assert grid._travel_times_with_access(tables[o], MONDAY, departure, 7, router=router) == times


def test_zero_second_tables_equal_the_stop_methods(grid):
    stops = stop_ids(grid)
    rows = [[(s, 0)] for s in stops]
    for departure in DEPARTURES:
        for max_transfers in (0, 1, 7):
            matrix = grid.travel_time_matrix(stops, MONDAY, departure, max_transfers=max_transfers)
            cells = grid._time_matrix_with_access(rows, rows, MONDAY, departure, max_transfers)
            assert [[UNREACHABLE if c is None else c for c in row] for row in cells] == matrix.tolist()
        for origin in stops:
            for destination in stops:
                forward = grid.route_between_stops(origin, destination, MONDAY, departure, max_transfers=7)
                assert grid._route_with_access([(origin, 0)], [(destination, 0)], MONDAY, departure, 7) == forward
                backward = grid.route_between_stops(origin, destination, MONDAY, departure, geometries=False,
                                                    arrive_by=True)
                assert grid._reverse_route_with_access([(origin, 0)], [(destination, 0)], MONDAY,
                                                       departure) == backward


def test_fold_edge_cases(grid):
    call = grid._time_matrix_with_access
    assert call([], [[("A", 0)]], MONDAY, "07:00:00", 7) == []
    assert call([[("A", 0)], []], [], MONDAY, "07:00:00", 7) == [[], []]
    # An origin without access and a destination without egress reach nothing.
    assert call([[], [("A", 0)]], [[], [("A", 5)]], MONDAY, "07:00:00", 7) == [[None, None], [None, 5]]
    # Both pairs of a stop listed twice compete; the smaller sum wins.
    assert call([[("A", 0)]], [[("C", 90), ("C", 30)]], MONDAY, "07:00:00", 7) == [[600 + 30]]
    # A sum reaching 4294967295 is no candidate; another pair still serves.
    top = 4294967295 - 7 * 3600
    assert call([[("A", 0)]], [[("A", top)]], MONDAY, "07:00:00", 7) == [[None]]
    assert call([[("A", 0)]], [[("A", top - 1)]], MONDAY, "07:00:00", 7) == [[top - 1]]
    assert call([[("A", 0)]], [[("A", top), ("A", 4)]], MONDAY, "07:00:00", 7) == [[4]]
    # A stop of both tables: at most access plus egress.
    assert call([[("B", 40)]], [[("B", 2)]], MONDAY, "07:00:00", 7) == [[42]]
    assert grid._travel_times_with_access([], MONDAY, "07:00:00", 7) == {}
    assert grid._route_with_access([], [("C", 0)], MONDAY, "07:00:00", 7) == []
    assert grid._reverse_route_with_access([("A", 0)], [], MONDAY, "08:00:00") == []


def test_arrive_by_over_a_stop_in_both_tables_answers_what_a_forward_query_reaches(tmp_path):
    """X is in the access and the egress table. Line X -> Y (08:00, 08:05)
    and a footpath Y -> X make a loop (board at X, ride out, walk back,
    leave from X: 08:07): a ride into a stop the origin also walks to, which
    the forward query at 08:00 reports like any other journey. Arrive-by it
    leaves later than X -> E (07:50, 08:06), and both routes give it alike."""
    stops = {"X": (0.0, 0.0), "Y": (0.0, 0.01), "E": (0.01, 0.0)}
    runs = [("R1", "R1-0", 8 * 3600, "XY", 300), ("R2", "R2-0", 7 * 3600 + 50 * 60, "XE", 960)]
    feed = runs_feed(stops, runs, "route_id,route_short_name,route_type\nR1,1,3\nR2,2,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed))])
    net.set_transfers([("Y", "X", 120, 150.0)])
    access, egress = [("X", 0)], [("X", 0), ("E", 0)]
    journeys = net._reverse_route_with_access(access, egress, MONDAY, "08:15:00")
    assert [(j["departure_s"], j["arrival_s"]) for j in journeys] == [(8 * 3600, 8 * 3600 + 7 * 60)]
    assert [leg["type"] for leg in journeys[0]["legs"]] == ["access", "transit", "transfer", "egress"]
    assert net._route_with_access(access, egress, MONDAY, "08:00:00", 7, geometries=False) == journeys
    earlier = net._route_with_access(access, egress, MONDAY, "07:50:00", 7)
    assert [(j["departure_s"], j["arrival_s"]) for j in earlier] == [(7 * 3600 + 50 * 60, 8 * 3600 + 6 * 60)]


def test_access_legs_carry_no_distance_and_duplicates_reach_the_search(grid):
    journeys = grid._route_with_access([("A", 300), ("A", 0)], [("C", 45)], MONDAY, "06:58:00", 7)
    assert journeys and journeys[0]["departure_s"] == 6 * 3600 + 58 * 60
    for journey in journeys + grid._reverse_route_with_access([("A", 0)], [("C", 45)], MONDAY, "08:00:00"):
        for leg in journey["legs"]:
            if leg["type"] in ("access", "egress"):
                assert leg["distance_m"] is None and leg["geometry"] is None
    reverse = grid._reverse_route_with_access([("A", 0)], [("C", 0)], MONDAY, "08:00:00")
    assert all(leg.get("geometry") is None for journey in reverse for leg in journey["legs"])


def table_defaults(method):
    common = dict(date=MONDAY, departure="07:00:00", max_transfers=7)
    if method == "_time_matrix_with_access":
        return dict(access_rows=[[("A", 0)]], egress_rows=[[("C", 0)]], **common)
    if method == "_travel_times_with_access":
        return dict(access=[("A", 0)], **common)
    return dict(access=[("A", 0)], egress=[("C", 0)], **common)


FORWARD = ["_route_with_access", "_time_matrix_with_access", "_travel_times_with_access"]
BINDING = ("the computed mode-transfer set is bound to ('bicycle', 600 s), not ('bicycle', 601 s); recompute with "
           "compute_mode_transfers")


@pytest.mark.parametrize("method", FORWARD)
@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        # The rental check looks at the list's length only, before anything.
        (dict(transfer_mode=("bicycle", 600.0), exclude_stops=["zz"], departure="bad"), ValueError,
         RENTAL_EXCLUSIONS),
        # Walking-class modes and an empty stop list pass it.
        (dict(transfer_mode=("walk", 600.0), exclude_stops=["A"]), ValueError, None),
        (dict(transfer_mode=("wheelchair", 600.0), exclude_stops=["A"]), ValueError, None),
        (dict(transfer_mode=("bicycle", 601.0), exclude_routes=["R1"]), ValueError, BINDING),
    ],
)
def test_rental_exclusion_check_comes_first(rental, method, kwargs, error, message):
    defaults = table_defaults(method)
    if method == "_time_matrix_with_access":
        defaults.update(access_rows=[[("A", 0)]], egress_rows=[[("D", 0)]])
    elif "egress" in defaults:
        defaults["egress"] = [("D", 0)]
    if message is None:  # judged by the transfer set: a walking mode has no merged set
        message = "the computed mode-transfer set is bound to ('bicycle', 600 s), not ('"
    assert_call_fails(getattr(rental, method), defaults, kwargs, error, message)


ORDERED_FAULTS = {
    "_route_with_access": [
        (dict(departure="8"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(access=[("x", 0)], egress=[("y", 0)]), KeyError, "unknown stop_id 'x'"),
        (dict(egress=[("y", 0)]), KeyError, "unknown stop_id 'y'"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
        (dict(exclude_stops=["z"]), KeyError, "unknown stop_id 'z'"),
        (dict(transfer_mode=("walk", 600.0)), ValueError, NO_MERGED_SET),
    ],
    "_time_matrix_with_access": [
        (dict(departure="8"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(exclude_stops=["z"]), KeyError, "unknown stop_id 'z'"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
        (dict(access_rows=[[("A", 0)], [("x", 0)]], egress_rows=[[("y", 0)]]), KeyError, "unknown stop_id 'x'"),
        (dict(egress_rows=[[("y", 0)]]), KeyError, "unknown stop_id 'y'"),
        (dict(transfer_mode=("walk", 600.0)), ValueError, NO_MERGED_SET),
        (dict(router="tbtr", exclude_routes=["R1"]), ValueError, "route/trip/stop exclusions require router='raptor'"),
        (dict(router="fast"), ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"fast\""),
    ],
    "_travel_times_with_access": [
        (dict(exclude_stops=["z"], departure="8"), KeyError, "unknown stop_id 'z'"),
        (dict(departure="8"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(access=[("x", 0)]), KeyError, "unknown stop_id 'x'"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
        (dict(router="tbtr", exclude_routes=["no-such-route"]), ValueError,
         "route/trip/stop exclusions require router='raptor'"),
        (dict(router="fast"), ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"fast\""),
        (dict(transfer_mode=("walk", 600.0)), ValueError, NO_MERGED_SET),
    ],
    "_reverse_route_with_access": [
        (dict(departure="8"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(access=[("x", 0)], egress=[("y", 0)]), KeyError, "unknown stop_id 'x'"),
        (dict(egress=[("y", 0)]), KeyError, "unknown stop_id 'y'"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
        (dict(exclude_stops=["z"]), KeyError, "unknown stop_id 'z'"),
    ],
}


def cumulative_faults(faults):
    """Each fault together with every later one: the earlier must win."""
    for k, (fault, error, message) in enumerate(faults):
        combined = {}
        for later, _, _ in faults[k:]:
            for key, value in later.items():
                combined.setdefault(key, value)
        combined.update(fault)
        yield combined, error, message


@pytest.mark.parametrize("method", ORDERED_FAULTS)
def test_check_order(grid, method):
    defaults = table_defaults(method)
    if method == "_reverse_route_with_access":
        defaults["deadline"] = defaults.pop("departure")
    for overrides, error, message in cumulative_faults(ORDERED_FAULTS[method]):
        if method == "_reverse_route_with_access" and "departure" in overrides:
            overrides = dict(overrides, deadline=overrides.pop("departure"))
        assert_call_fails(getattr(grid, method), defaults, overrides, error, message)


def test_router_rules_of_the_matrix_and_the_travel_times(grid):
    # Unknown routes build no masks: the matrix runs TBTR, travel times refuse it.
    cells = grid._time_matrix_with_access([[("A", 0)]], [[("C", 0)]], MONDAY, "07:00:00", 7, router="tbtr",
                                          exclude_routes=["no-such-route"])
    assert cells == [[600]]
    with pytest.raises(ValueError, match=re.escape("route/trip/stop exclusions require router='raptor'")):
        grid._travel_times_with_access([("A", 0)], MONDAY, "07:00:00", 7, router="tbtr",
                                       exclude_routes=["no-such-route"])
    assert grid._travel_times_with_access([("A", 0)], MONDAY, "07:00:00", 7,
                                          exclude_routes=["no-such-route"])["C"] == 600
    # An unknown router meets an unknown stop: the stop is reported.
    with pytest.raises(KeyError, match="unknown stop_id 'x'"):
        grid._time_matrix_with_access([[("x", 0)]], [], MONDAY, "07:00:00", 7, router="fast")
    # Exclusions reach the search.
    banned = grid._time_matrix_with_access([[("A", 0)]], [[("C", 0)]], MONDAY, "07:00:00", 7, exclude_routes=["R1"])
    assert banned == [[None]]


def test_rental_transfer_legs_report_the_merged_edge(rental):
    binding = ("bicycle", 600.0)
    journeys = rental._route_with_access([("A", 0)], [("D", 0)], MONDAY, "07:59:00", 7, transfer_mode=binding)
    transfers = [leg for j in journeys for leg in j["legs"] if leg["type"] == "transfer"]
    assert transfers, journeys
    for leg in transfers:
        _, meters, _ = rental._transfer_leg(leg["from_stop"], leg["to_stop"], False, transfer_mode=binding)
        assert leg["distance_m"] == meters
    # At least one of them is a rental edge the walking closure lacks.
    assert any(rental._transfer_leg(leg["from_stop"], leg["to_stop"], False) is None for leg in transfers)
    walking = rental._route_with_access([("A", 0)], [("D", 0)], MONDAY, "07:59:00", 7)
    assert journeys[0]["arrival_s"] < walking[0]["arrival_s"]
    # The matrix and travel times relax the same set.
    cells = rental._time_matrix_with_access([[("A", 0)]], [[("D", 0)]], MONDAY, "07:59:00", 7,
                                            transfer_mode=binding)
    assert cells == [[journeys[0]["arrival_s"] - (7 * 3600 + 59 * 60)]]
    times = rental._travel_times_with_access([("A", 0)], MONDAY, "07:59:00", 7, transfer_mode=binding)
    assert times["D"] == cells[0][0]


def test_workers_agree_and_runs_are_logged(grid, log_records):
    stops = stop_ids(grid)
    rows = [[(s, 17 * k), (stops[(k + 2) % len(stops)], 40)] for k, s in enumerate(stops * 8)]
    _tarnio.set_log_level(10)
    for router in ("raptor", "tbtr"):
        one = grid._time_matrix_with_access(rows, rows, MONDAY, "07:00:00", 7, router=router, workers=1)
        eight = grid._time_matrix_with_access(rows, rows, MONDAY, "07:00:00", 7, router=router, workers=8)
        assert one == eight
        times = grid._travel_times_with_access(rows[3], MONDAY, "07:00:00", 7, router=router, workers=8)
        assert times == grid._travel_times_with_access(rows[3], MONDAY, "07:00:00", 7, router=router, workers=1)
    for label in ("time_matrix_with_access", "travel_times_with_access"):
        assert ("tarnio.matrix", 10, f"{label} on 8 workers", None, None, None) in log_records
    assert not [r for r in log_records if r[1] == 20 and r[5] is not None]


# Multicriteria routes from (seconds, grams) tables.

from mc_fixture import DATE as MC_DATE  # noqa: E402
from mc_fixture import FACTORS, mc_network  # noqa: E402


@pytest.fixture
def mc(tmp_path):
    return mc_network(tmp_path)


def mc_call(net, **overrides):
    kwargs = dict(access=[("A", 0, 0.0, False)], egress=[("B", 0, 0.0)], date=MC_DATE, departure="08:00:00",
                  trip_factors=FACTORS, max_transfers=7, bucket=25.0, geometries=False)
    kwargs.update(overrides)
    return net._mc_route_with_access(**kwargs)


def rides_of(journeys):
    return [(j["arrival_s"], tuple(leg["trip_id"] for leg in j["legs"] if leg["type"] == "transit"))
            for j in journeys]


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_mc_zero_tables_equal_the_stop_route(mc, router):
    for departure in ("07:59:00", "08:00:00", "08:20:00"):
        expected = mc.mc_route_between_stops("A", "B", MC_DATE, departure, FACTORS, router=router, geometries=False)
        assert mc_call(mc, departure=departure, router=router) == expected
    assert mc_call(mc, router=router, access=[]) == []


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_mc_street_grams_take_part_in_the_dominance(mc, router):
    # S0 reaches M at 08:12:30; a 150 s walk from M arrives with F0 at B, at
    # 50 g against F0's 1000 g, so F0 goes, unless the walk costs 2000 g.
    clean = rides_of(mc_call(mc, router=router, egress=[("B", 0, 0.0), ("M", 150, 0.0)]))
    dirty = rides_of(mc_call(mc, router=router, egress=[("B", 0, 0.0), ("M", 150, 2000.0)]))
    assert (8 * 3600 + 900, ("F0",)) not in clean and (8 * 3600 + 900, ("S0",)) in clean
    assert (8 * 3600 + 900, ("F0",)) in dirty and (8 * 3600 + 900, ("S0",)) not in dirty
    # Access grams alike: a dirty access row at A loses to nothing else, so
    # every journey stays, but one clean row beside it wins.
    assert rides_of(mc_call(mc, router=router, access=[("A", 0, 9000.0, True), ("A", 0, 0.0, False)])) == \
        rides_of(mc_call(mc, router=router))


MC_FAULTS = [
    (dict(bucket=0.0, router="fast"), ValueError, "bucket must be a positive number of grams"),
    (dict(router="fast"), ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"fast\""),
    (dict(slack=-1.0, router="tbtr"), ValueError, "slack must be a non-negative number of seconds"),
    (dict(max_options=0, router="tbtr", slack=5.0), ValueError, "max_options must be a positive integer"),
    (dict(router="tbtr", slack=5.0, exclude_stops=["z"]), ValueError, "route slacks require router='raptor'"),
    (dict(exclude_stops=["z"], router="tbtr"), KeyError, "unknown stop_id 'z'"),
    (dict(router="tbtr", exclude_routes=["F"], transfer_mode=("walk", 600.0, 0.0)), ValueError,
     "route/trip/stop exclusions require router='raptor'"),
    (dict(router="tbtr", transfer_mode=("bicycle", 600.0, 0.0), exclude_stops=[]), ValueError,
     "street_policy transfers= multicriteria queries run on McRAPTOR"),
    (dict(transfer_mode=("bicycle", 600.0, 0.0), exclude_stops=["A"]), ValueError, RENTAL_EXCLUSIONS),
    (dict(access=[("x", 0, 0.0, False)], egress=[("y", 0, 0.0)], departure="8"), KeyError, "unknown stop_id 'x'"),
    (dict(egress=[("y", 0, 0.0)], departure="8"), KeyError, "unknown stop_id 'y'"),
    (dict(departure="8", date="bad"), ValueError, "invalid time '8': expected HH:MM:SS"),
    (dict(date="bad"), ValueError, "invalid date 'bad': "),
    (dict(transfer_mode=("walk", 600.0, 0.0)), ValueError, NO_MERGED_SET),
]


def test_mc_check_order(mc, tmp_path):
    for overrides, error, message in MC_FAULTS:
        assert_call_fails(lambda **kw: mc_call(mc, **kw), {}, overrides, error, message)
    bare = mc_network(tmp_path / "bare", distances=False)
    assert_call_fails(lambda **kw: mc_call(bare, **kw), {}, dict(access=[("x", 0, 0.0, False)]), ValueError,
                      "no trip distances installed; build the network with trip distances enabled")
    # The walking class passes the stop-exclusion check.
    assert_call_fails(lambda **kw: mc_call(mc, **kw), {}, dict(transfer_mode=("wheelchair", 1.0, 0.0),
                                                                exclude_stops=["A"]), ValueError, NO_MERGED_SET)
    for bad in (dict(access=[("A", 0, 0.0)]), dict(egress=[("B", 0)]), dict(transfer_mode=("bicycle", 600.0)),
                dict(access="A")):
        with pytest.raises(TypeError):
            mc_call(mc, **bad)


def test_mc_transfer_mode_runs_mcraptor_over_the_merged_set(rental):
    rental.set_trip_distances([("T1", [0.0, 390.0, 970.0, 1550.0], "shape_dist")])
    factors = [("T1", 50.0)]
    rental.compute_mctbtr_transfers(MONDAY, factors)
    kwargs = dict(access=[("A", 0, 0.0, False)], egress=[("D", 0, 0.0)], date=MONDAY, departure="07:59:00",
                  trip_factors=factors, max_transfers=7, bucket=25.0, geometries=False)
    journeys = rental._mc_route_with_access(**kwargs, transfer_mode=("bicycle", 600.0, 0.0))
    transfers = [leg for j in journeys for leg in j["legs"] if leg["type"] == "transfer"]
    # "auto" beside a matching McTBTR set still rides the rental edges.
    assert any(rental._transfer_leg(leg["from_stop"], leg["to_stop"], False) is None for leg in transfers)
    plain = rental._mc_route_with_access(**kwargs)
    assert min(j["arrival_s"] for j in journeys) < min(j["arrival_s"] for j in plain)


# The cost matrix over reduced cells.

import math  # noqa: E402

import numpy as np  # noqa: E402

from feeds import GRID_RUNS  # noqa: E402

COST_FACTORS = [(trip, 20.0 + k) for k, (_, trip, _, _, _) in enumerate(GRID_RUNS)]
COMPARED = ("travel_time_s", "rides", "transit_distance", "walk_distance", "emissions", "fare")
NAN = math.nan


@pytest.fixture(scope="module")
def priced(tmp_path_factory):
    net = grid_with_streets(tmp_path_factory)
    net.set_trip_distances([(trip, [700.0 * k + 13.0 * (k > 0) for k in range(len(path))], "crow_fly")
                            for _, trip, _, path, _ in GRID_RUNS])
    return net


def walking_cells(net, points):
    return [[(stop, seconds, 0.0, 0.0, meters, NAN, 0.0, 0.0, False) for stop, seconds, meters in links or []]
            for links in net._link_walking_stops(points)]


def by_pair(columns, keys):
    return {(int(f), int(t)): tuple(columns[k][i] for k in keys)
            for i, (f, t) in enumerate(zip(columns["from"], columns["to"]))}


def cost_call(net, access_rows, egress_rows, origins, destinations, departure="07:03:00", **kwargs):
    return net._cost_matrix_with_access(access_rows, egress_rows, origins, destinations, MONDAY, departure,
                                        COST_FACTORS, 1800.0, 7, **kwargs)


def test_cost_matrix_over_walking_cells_equals_the_point_matrix(priced):
    cells = walking_cells(priced, POINTS)
    checked = 0
    for departure in DEPARTURES[:4]:
        points = priced.travel_cost_matrix_from_points(POINTS, POINTS, MONDAY, departure, COST_FACTORS)
        policy = cost_call(priced, cells, cells, POINTS, POINTS, departure)
        assert list(policy) == ["from", "to", "travel_time_s", "rides", "transit_distance", "walk_distance",
                                "emissions", "fare", "street_distance", "access_stop", "egress_stop",
                                "rental_transfers", "rental_minutes", "unsnapped_from", "unsnapped_to"]
        got = by_pair(policy, COMPARED)
        for pair, row in by_pair(points, COMPARED).items():
            if row[1] == 0:
                continue  # the point matrix's walking row: the policy caller folds its own
            checked += 1
            assert got[pair][:4] == row[:4] and got[pair][4] == pytest.approx(row[4])
            assert np.isnan(got[pair][5]) and np.isnan(row[5])
        assert (policy["street_distance"] == 0).all() and (policy["rental_transfers"] == 0).all()
        assert policy["unsnapped_from"].dtype == np.uint32 and len(policy["unsnapped_from"]) == 0
    assert checked > 10


def cell(stop, seconds=0, vehicle=0.0, connector=0.0, walk=0.0, factor=NAN, transfer=0.0, total=0.0, rental=False):
    return (stop, seconds, vehicle, connector, walk, factor, transfer, total, rental)


def one_row(net, access, egress, **kwargs):
    result = cost_call(net, [access], [egress], [POINT_A], [POINT_C], **kwargs)
    assert len(result["from"]) == 1
    return {k: v[0] for k, v in result.items() if k not in ("unsnapped_from", "unsnapped_to")}


def test_street_attribution_on_hand_built_cells(priced):
    bare = one_row(priced, [cell("A")], [cell("C")])
    assert bare["rides"] == 1 and bare["walk_distance"] == 0.0 and bare["street_distance"] == 0.0
    grams = bare["emissions"]
    row = one_row(priced, [cell("A", vehicle=2000.0, connector=10.0, walk=5.0, factor=100.0)],
                  [cell("C", walk=7.0, transfer=300.0, total=350.0, factor=NAN)])
    assert row["emissions"] == pytest.approx(grams + 2000.0 / 1000 * 100.0)  # no transfer factor without a mode
    assert row["street_distance"] == 2000.0 + 10.0 + 350.0 and row["walk_distance"] == 12.0
    assert row["travel_time_s"] == bare["travel_time_s"]
    # A NaN factor adds nothing over 0 vehicle metres and spoils the row over 300.
    assert one_row(priced, [cell("A", vehicle=0.0, factor=NAN)], [cell("C")])["emissions"] == grams
    assert math.isnan(one_row(priced, [cell("A", vehicle=300.0, factor=NAN)], [cell("C")])["emissions"])
    # A stop listed twice: the faster cell is the one the search used.
    twice = one_row(priced, [cell("A", 60, walk=1.0), cell("A", 0, walk=2.0), cell("A", 0, walk=4.0)], [cell("C")])
    assert twice["walk_distance"] == 2.0 and twice["travel_time_s"] == bare["travel_time_s"]
    assert twice["access_stop"] == [s[0] for s in priced.stops].index("A")


def test_cost_matrix_checks_in_order(priced, rental):
    defaults = dict(access_rows=[[cell("A")]], egress_rows=[[cell("C")]], origins=[POINT_A], destinations=[POINT_C],
                    date=MONDAY, departure="07:03:00", factors=COST_FACTORS, walk_budget=600.0, max_transfers=7)
    faults = [
        (dict(access_rows=[], date="bad", exclude_stops=["z"]), ValueError, "reduced rows and coordinates must align"),
        (dict(transfer_mode=("bicycle", 600.0, 1.0), exclude_stops=["z"]), ValueError, RENTAL_EXCLUSIONS),
        (dict(exclude_stops=["z"], date="bad"), KeyError, "unknown stop_id 'z'"),
        (dict(geometries=True, date="bad"), ValueError,
         "no leg geometries installed; build the network with leg geometries enabled"),
        (dict(origins=[(91.0, 0.0)], date="bad"), ValueError, None),
        (dict(departure="8", date="bad"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(date="bad", access_rows=[[cell("x")]]), ValueError, "invalid date 'bad': "),
        (dict(access_rows=[[cell("x")]], egress_rows=[[cell("y")]]), KeyError, "unknown stop_id 'x'"),
        (dict(egress_rows=[[cell("y")]], transfer_mode=("walk", 1.0, 0.0)), KeyError, "unknown stop_id 'y'"),
        (dict(transfer_mode=("walk", 1.0, 0.0), fares={}), ValueError, NO_MERGED_SET),
        (dict(direct_mode="walk"), ValueError, "no multimodal street graph is installed; build with street_modes="),
    ]
    for overrides, error, message in faults:
        assert_call_fails(priced._cost_matrix_with_access, defaults, overrides, error, message)
    rental.set_trip_distances([("T1", [0.0, 390.0, 970.0, 1550.0], "shape_dist")])
    car = dict(defaults, access_rows=[[cell("A")]], egress_rows=[[cell("D")]], factors=[("T1", 10.0)])
    with pytest.raises(ValueError, match="^the car is a street-only mode"):
        rental._cost_matrix_with_access(**dict(car, direct_mode="car"))
    with pytest.raises(TypeError):
        priced._cost_matrix_with_access(**dict(defaults, access_rows=[[("A", 0)]]))


def test_direct_fold_and_rental_rows(rental):
    rental.set_trip_distances([("T1", [0.0, 390.0, 970.0, 1550.0], "shape_dist")])
    stops = dict(STOPS)
    a, d, e = stops["A"], stops["D"], stops["E"]
    kwargs = dict(date=MONDAY, departure="07:59:00", factors=[("T1", 10.0)], walk_budget=3600.0, max_transfers=7)
    origins, destinations = [a, a], [a, d, e]
    access = [[cell("A")], []]
    egress = [[cell("A")], [cell("D")], []]
    plain = rental._cost_matrix_with_access(access, egress, origins, destinations, **kwargs)
    assert len(plain["unsnapped_from"]) == 0 and len(plain["unsnapped_to"]) == 0
    assert set(zip(plain["from"].tolist(), plain["to"].tolist())) == {(0, 0), (0, 1)}
    walked = rental._cost_matrix_with_access(access, egress, origins, destinations, direct_mode="walk", **kwargs)
    assert walked["unsnapped_to"].tolist() == [2]  # E stands far off the street
    rows = by_pair(walked, ("travel_time_s", "rides", "walk_distance", "emissions", "street_distance"))
    # Identical points: a 0 s, 0 m walking row; an origin without access still walks.
    assert rows[(0, 0)] == (0, 0, 0.0, 0.0, 0.0) and rows[(1, 0)] == (0, 0, 0.0, 0.0, 0.0)
    walk_d = rows[(1, 1)]
    assert walk_d[1] == 0 and walk_d[2] > 0
    assert (0, 2) not in rows and (1, 2) not in rows
    assert walked["from"].tolist() == sorted(walked["from"].tolist())
    assert all(np.isnan(walked["fare"][walked["rides"] == 0]))
    # A rental merged set: rows that ride the bicycle count it.
    binding = ("bicycle", 600.0, 0.5)
    ridden = rental._cost_matrix_with_access([[cell("A")]], [[cell("D")]], [a], [d], transfer_mode=binding, **kwargs)
    assert ridden["rental_transfers"].tolist() == [1] and ridden["rental_minutes"][0] > 0
    assert ridden["street_distance"][0] > 0


def test_cost_matrix_workers_agree(priced, log_records):
    cells = walking_cells(priced, POINTS) * 8
    points = POINTS * 8
    calls = {"cost_matrix_with_access": lambda w: cost_call(priced, cells, cells, points, points, workers=w)}
    from conftest import assert_workers_agree
    progress = assert_workers_agree(calls, log_records)
    assert {p[0] for p in progress} == {"travel_cost_matrix"}


def test_equal_time_walk_replaces_only_a_ridden_or_rental_row(rental):
    rental.set_trip_distances([("T1", [0.0, 390.0, 970.0, 1550.0], "shape_dist")])
    a, d = STOPS["A"], STOPS["D"]
    kwargs = dict(date=MONDAY, departure="07:59:00", factors=[("T1", 10.0)], walk_budget=3600.0, max_transfers=7,
                  direct_mode="walk")
    walk = rental._cost_matrix_with_access([[]], [[]], [a], [d], **kwargs)
    assert walk["rides"].tolist() == [0] and walk["access_stop"].tolist() == [UNREACHABLE]
    seconds = int(walk["travel_time_s"][0])
    d_index = [s[0] for s in rental.stops].index("D")
    # A street-only row through D as fast as the walk stays; marked as a
    # rental at its access end, the walk replaces it.
    kept = rental._cost_matrix_with_access([[cell("D", seconds, walk=1.0)]], [[cell("D")]], [a], [d], **kwargs)
    assert kept["access_stop"].tolist() == [d_index] and kept["walk_distance"].tolist() == [1.0]
    replaced = rental._cost_matrix_with_access([[cell("D", seconds, walk=1.0, rental=True)]], [[cell("D")]], [a], [d],
                                               **kwargs)
    assert replaced["access_stop"].tolist() == [UNREACHABLE]
    assert replaced["walk_distance"].tolist() == walk["walk_distance"].tolist()
    # One second slower and the walk wins anyway.
    slower = rental._cost_matrix_with_access([[cell("D", seconds + 1)]], [[cell("D")]], [a], [d], **kwargs)
    assert slower["access_stop"].tolist() == [UNREACHABLE]


@pytest.mark.parametrize("budget", [math.nan, -1.0, math.inf, 0.0])
def test_direct_fold_without_a_usable_walk_budget(rental, budget):
    rental.set_trip_distances([("T1", [0.0, 390.0, 970.0, 1550.0], "shape_dist")])
    a, d = STOPS["A"], STOPS["D"]
    result = rental._cost_matrix_with_access([[]], [[], []], [a], [a, d], MONDAY, "07:59:00", [("T1", 10.0)], budget,
                                             7, direct_mode="walk")
    # Identical points still walk 0 s; the other pair has no walk within the budget.
    assert result["to"].tolist()[:1] == [0] and result["travel_time_s"].tolist()[:1] == [0]
    if not budget > 0:
        assert result["to"].tolist() == [0]
