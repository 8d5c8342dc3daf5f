"""Cost matrices between coordinate points and the door-to-door rows of the
stop travel-cost matrix, checked against the time matrices of the same
points and stops, the walking helpers and the stop cost matrices."""

import math
import struct

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import (IGNORE_STREET_ISLANDS, assert_call_fails, assert_workers_agree, cascaded_faults,
                      write_feed_dir)
from feeds import grid_feed
from street_payloads import POINT_A, POINT_B, POINT_C, payload
from test_cost_matrices import GRID_FARES, compare_routers, grid_network
from trip_geometry import install_stop_geometry, trip_stop_sequences

TransportNetwork = _tarnio.TransportNetwork
NO_STOP = 4294967295
UNREACHABLE = 4294967295
MONDAY = "2024-05-06"
BETWEEN_A_AND_B = (0.0, 0.004)
NOWHERE = (1.0, 1.0)  # far from every street: does not snap
POINTS = [POINT_A, POINT_C, POINT_B, BETWEEN_A_AND_B, NOWHERE, POINT_A, (0.01, 0.01)]
WALKING = dict(walking_speed_kmph=9.0)
SLOW = dict(walking_speed_kmph=3.0)
FACTORS = [(f"R1-{k}", 10.0) for k in range(12)] + [(f"R2-{k}", 25.0) for k in range(12)]
STOPS = ["A", "B", "C", "D", "E", "F"]


def street_network(folder, footpaths=True, distances=True, legs=True):
    """The grid network of test_cost_matrices with a street along A-B-C
    and, with footpaths, C-E."""
    net = grid_network(folder, distances=distances, legs=legs)
    if footpaths:
        net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0)])
    links = [("A", 0, 0.0, 0.0), ("B", 1, 0.0, 0.0), ("C", 1, 1.0, 0.0)]
    net.set_street_network(*payload([POINT_A, POINT_B, POINT_C], [(0, 1), (1, 2)], links))
    return net


@pytest.fixture(scope="module")
def grid_folder(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())


@pytest.fixture(scope="module")
def streets(grid_folder):
    return street_network(grid_folder)


@pytest.fixture(scope="module")
def ultra(grid_folder):
    net = street_network(grid_folder)
    net.compute_ultra_shortcuts()  # whole day
    return net


def cells(result, keys=("travel_time_s",)):
    """{(from, to): (values of keys)} of a long-format result, NaN as "nan"
    so that equal cells compare equal."""
    columns = [["nan" if isinstance(v, float) and math.isnan(v) else v for v in result[k].tolist()] for k in keys]
    pairs = zip(result["from"].tolist(), result["to"].tolist())
    return {pair: tuple(c[i] for c in columns) for i, pair in enumerate(pairs)}


def reached(matrix):
    return {(i, j): (int(v),) for (i, j), v in np.ndenumerate(matrix) if v != UNREACHABLE}


def line_points(wkb):
    """The points of a one-part WKB MultiLineString."""
    assert wkb[0] == 1 and struct.unpack_from("<II", wkb, 1) == (5, 1)
    (count,) = struct.unpack_from("<I", wkb, 14)
    return [struct.unpack_from("<dd", wkb, 18 + 16 * k) for k in range(count)]


# ---------------------------------------------------------------------------
# travel_cost_matrix_from_points


@pytest.mark.parametrize("walking", [WALKING, SLOW], ids=["9kmph", "3kmph"])
@pytest.mark.parametrize("departure", ["07:03:00", ["07:20:00", "08:14:30", "23:58:00"]])
@pytest.mark.parametrize("network, router, extra", [
    ("streets", "raptor", {}), ("streets", "tbtr", {}), ("streets", "auto", dict(pieces=True)),
    ("ultra", "raptor", {}), ("ultra", "tbtr", {}), ("ultra", "auto", dict(exclude_stops=["F"])),
])
def test_travel_times_are_the_point_time_matrix_cells(request, network, router, extra, walking, departure):
    net = request.getfixturevalue(network)
    time_kwargs = {k: v for k, v in extra.items() if k != "pieces"}
    time_router = "raptor" if extra.get("pieces") else router
    matrix = net.travel_time_matrix_from_points(POINTS, POINTS, MONDAY, departure, router=time_router,
                                                **time_kwargs, **walking)["matrix"]
    result = net.travel_cost_matrix_from_points(POINTS, POINTS, MONDAY, departure, FACTORS, router=router,
                                                **extra, **walking)
    assert cells(result) == reached(matrix)
    assert result["unsnapped_from"].tolist() == [4] and result["unsnapped_to"].tolist() == [4]
    assert result["unsnapped_from"].dtype == np.uint32 and result["unsnapped_to"].dtype == np.uint32
    order = list(zip(result["from"].tolist(), result["to"].tolist()))
    assert order == sorted(order)
    # A row is a walk exactly when nothing was ridden; the walk never loses to
    # a ride that is not strictly faster.
    walks = net._walk_matrix(POINTS, POINTS, **walking)
    for (i, j), (seconds, rides) in cells(result, ("travel_time_s", "rides")).items():
        walk = walks[i % len(POINTS)][j]
        if walk is not None and rides > 0:
            assert seconds < walk[0]


def test_walking_rows(streets):
    points = [BETWEEN_A_AND_B, POINT_A]
    for fares, fare in ((None, "nan"), (GRID_FARES, 0.0)):
        result = streets.travel_cost_matrix_from_points(points, points, MONDAY, "03:00:00", FACTORS, fares=fares,
                                                        geometries=True, pieces=True)
        rows = cells(result, ("travel_time_s", "rides", "transit_distance", "walk_distance", "emissions", "fare",
                              "access_stop"))
        # Identical points that link to no stop at 0 s: a 0 s, 0 m walk.
        assert rows[(0, 0)][:5] == (0, 0, 0.0, 0.0, 0.0) and rows[(0, 0)][6] == NO_STOP
        # To A the direct walk (the walk through stop A is no journey).
        walk, metres = streets._walk_matrix(points, points)[0][1]
        assert rows[(0, 1)][:5] == (walk, 0, 0.0, pytest.approx(metres), 0.0)
        assert all(row[5] == fare for row in rows.values())
        first = result["from"].tolist().index(0)
        assert line_points(result["geometry"][first]) == [BETWEEN_A_AND_B[::-1]] * 2
        # No pieces for a walk: an empty range per walking row.
        offsets = result["piece_offsets"].tolist()
        for k, stop in enumerate(result["access_stop"].tolist()):
            if stop == NO_STOP:
                assert offsets[k] == offsets[k + 1]
    # A stop-linked point to itself: the walk through its stop is no journey
    # (a cell without a ride is the direct walk), so the 0 s walk holds it.
    same = streets.travel_cost_matrix_from_points([POINT_A], [POINT_A], MONDAY, "07:00:00", FACTORS, pieces=True)
    assert same["travel_time_s"].tolist() == [0] and same["access_stop"].tolist() == [NO_STOP]


def test_unsnapped_points_and_empty_lists(streets):
    result = streets.travel_cost_matrix_from_points([NOWHERE, POINT_A], [POINT_B, NOWHERE], MONDAY,
                                                    ["07:00:00", "08:00:00"], FACTORS)
    assert result["unsnapped_from"].tolist() == [0] and result["unsnapped_to"].tolist() == [1]
    assert set(result["from"].tolist()) == {1, 3} and set(result["to"].tolist()) == {0}
    empty = streets.travel_cost_matrix_from_points([], [POINT_A, NOWHERE], MONDAY, "07:00:00", FACTORS)
    assert all(len(empty[k]) == 0 for k in empty if not k.startswith("unsnapped"))
    assert empty["unsnapped_to"].tolist() == [1]


# The checks both forward point methods open with, in order.
ROUTED_INSTALLED_FAULTS = [
    ("bare", {"router": "fast"}, ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"fast\""),
    ("bare", {"exclude_stops": ["nowhere"]}, KeyError, None),
    ("bare", {"router": "tbtr", "exclude_routes": ["R1"]}, ValueError,
     "route/trip/stop exclusions require router='raptor'"),
    ("bare", {}, ValueError, "no street network installed; build the network with an OSM extract"),
    ("streets", {}, ValueError, "no trip distances installed; build the network with trip distances enabled"),
    ("distances", {"geometries": True}, ValueError,
     "no leg geometries installed; build the network with leg geometries enabled"),
]
POINT_FAULTS = ROUTED_INSTALLED_FAULTS + [
    ("full", {"fares": {}}, ValueError, 'fare tables are missing "route_type"'),
    ("full", {"walking_speed_kmph": 0.0}, ValueError, "walking_speed_kmph must be a positive, finite number"),
    ("full", {"max_walking_time": -1.0}, ValueError, "max_walking_time must be a non-negative, finite number"),
    ("full", {"max_snap_distance": math.inf}, ValueError, "max_snap_distance must be a non-negative, finite number"),
    ("full", {"origins": [POINT_A, (math.nan, 0.0)]}, ValueError, "point 1 has non-finite coordinates"),
    ("full", {"destinations": [(0.0, math.inf)]}, ValueError, "point 0 has non-finite coordinates"),
    ("full", {"departure": "8 o'clock"}, ValueError, "invalid time '8 o'clock'"),
    ("full", {"date": "2024-13-01"}, ValueError, "invalid date '2024-13-01'"),
]


@pytest.fixture(scope="module")
def check_networks(grid_folder):
    bare = TransportNetwork.from_gtfs([str(grid_folder)])
    install_stop_geometry(bare, [grid_folder])
    return {"bare": bare, "streets": street_network(grid_folder, distances=False),
            "distances": street_network(grid_folder, legs=False), "full": street_network(grid_folder)}


@pytest.mark.parametrize("first", range(len(POINT_FAULTS)), ids=[f[3] or f[2].__name__ for f in POINT_FAULTS])
def test_travel_cost_check_order(check_networks, first):
    network_name, _, error, message = POINT_FAULTS[first]
    overrides = cascaded_faults(POINT_FAULTS, first)
    if first > 0 and overrides.get("router") == "fast":
        overrides["router"] = "tbtr"
    if first > 2:
        overrides.pop("router", None)
    defaults = {"origins": [POINT_A], "destinations": [POINT_B], "date": MONDAY, "departure": "07:00:00",
                "factors": FACTORS}
    assert_call_fails(check_networks[network_name].travel_cost_matrix_from_points, defaults, overrides, error,
                      message)


def test_travel_cost_argument_rules(check_networks):
    net = check_networks["distances"]
    # geometries without leg geometries raise even when every row would walk.
    with pytest.raises(ValueError, match="no leg geometries installed"):
        net.travel_cost_matrix_from_points([BETWEEN_A_AND_B], [BETWEEN_A_AND_B], MONDAY, "03:00:00", FACTORS,
                                           geometries=True)
    # pieces run on RAPTOR, so "tbtr" with exclusions is accepted with them.
    full = check_networks["full"]
    full.travel_cost_matrix_from_points([POINT_A], [POINT_B], MONDAY, "07:00:00", FACTORS, router="tbtr",
                                        exclude_routes=["R1"], pieces=True)
    with pytest.raises(TypeError):
        full.travel_cost_matrix_from_points("AB", [POINT_B], MONDAY, "07:00:00", FACTORS)


def test_travel_cost_workers_and_records(ultra, log_records):
    origins = POINTS * 6  # 42 requests
    progress = assert_workers_agree({
        "travel_cost_matrix_from_points": lambda w: ultra.travel_cost_matrix_from_points(
            origins, POINTS, MONDAY, "07:05:00", FACTORS, pieces=True, workers=w),
    }, log_records)
    assert progress.count(("travel_cost_matrix", 42, 42)) == 2


# ---------------------------------------------------------------------------
# travel_cost_matrix door to door: stop rows at the stops' coordinates


@pytest.mark.parametrize("walking", [WALKING, SLOW], ids=["9kmph", "3kmph"])
@pytest.mark.parametrize("departure", ["07:03:00", ["07:20:00", "08:14:30"], "23:58:00"])
def test_door_to_door_times_are_the_time_matrix_cells(ultra, streets, walking, departure):
    origins = ["A", "F", "D", "C", "B"]
    matrix = ultra.travel_time_matrix(origins, MONDAY, departure, **walking)
    result = ultra.travel_cost_matrix(origins, MONDAY, departure, FACTORS, **walking)
    assert cells(result) == reached(matrix)
    # The unsnapped origin F answers from its stop, as the plain stop matrix.
    keys = ("travel_time_s", "rides", "walk_distance", "emissions")
    plain = cells(streets.travel_cost_matrix(["F"], MONDAY, departure, FACTORS), keys)
    assert {(i // 5, j): v for (i, j), v in cells(result, keys).items() if i % 5 == 1} == plain


def test_door_to_door_gate_and_walk_metres(ultra, streets):
    call = lambda net, **kw: net.travel_cost_matrix(["A", "C", "F"], MONDAY, "07:03:00", FACTORS, **kw)
    with pytest.raises(ValueError, match="walking_speed_kmph must be a positive, finite number"):
        call(ultra, walking_speed_kmph=-1.0)
    # Not taken: the stop rows, and the walking arguments unchecked.
    for kwargs in (dict(pieces=True), dict(exclude_routes=["R1"]), dict(router="tbtr"),
                   dict(max_snap_distance=-1.0)):
        got = call(ultra, walking_speed_kmph=-1.0, **kwargs)
        want = call(streets, **kwargs)
        assert all(got[k].tobytes() == want[k].tobytes() for k in got), kwargs
    # D and E lie off the street: door to door every journey there ends
    # with the walk from a street stop to their coordinates, counted in metres.
    rows = cells(call(ultra, **WALKING), ("walk_distance",))
    ends = [r[0] for (i, j), r in rows.items() if i != 2 and STOPS[j] in "DE"]
    assert ends and all(metres > 1000.0 for metres in ends)


def test_door_to_door_target_without_coordinates(tmp_path):
    feed = grid_feed()
    lines = feed["stops.txt"].splitlines()
    feed["stops.txt"] = "\n".join(line if not line.startswith("E,") else "E,E,," for line in lines) + "\n"
    folder = write_feed_dir(tmp_path / "feed", feed)
    net = street_network(folder, footpaths=False, distances=False)
    net.set_trip_distances([(trip, [1000.0 * k for k in range(len(stops))], "crow_fly")
                            for trip, stops in trip_stop_sequences([folder]).items()])
    net.compute_ultra_shortcuts()
    result = net.travel_cost_matrix(["A"], MONDAY, "07:03:00", FACTORS, **WALKING)
    matrix = net.travel_time_matrix(["A"], MONDAY, "07:03:00", **WALKING)
    assert cells(result) == reached(matrix)
    e = [s for s, _, _ in net.stops].index("E")
    assert cells(result, ("rides", "walk_distance"))[(0, e)] == (1, pytest.approx(net._walk_matrix(
        [POINT_A], [POINT_B], **WALKING)[0][0][1]))  # walked to B, rode to the stop E itself


# ---------------------------------------------------------------------------
# least_cost_matrix_from_points

CLEAN = [(trip, 0.0) for trip, _ in FACTORS]
LEAST_KEYS = ("travel_time_s", "rides", "transit_distance", "walk_distance", "emissions", "fare")


@pytest.fixture(scope="module")
def no_footpaths(grid_folder):
    return street_network(grid_folder, footpaths=False)


@pytest.mark.parametrize("objective, fares", [("emissions", None), ("fare", GRID_FARES)])
@pytest.mark.parametrize("budget", [None, 900])
@pytest.mark.parametrize("departure", ["06:55:00", "07:31:00", "23:40:00"])
def test_least_cost_raptor_equals_tbtr_without_footpaths(no_footpaths, objective, fares, budget, departure):
    run = lambda router: no_footpaths.least_cost_matrix_from_points(
        POINTS, POINTS, MONDAY, departure, 1800, FACTORS, objective=objective, fares=fares, budget=budget,
        router=router, **SLOW)
    raptor, tbtr = run("raptor"), run("tbtr")
    assert cells(raptor, LEAST_KEYS) == cells(tbtr, LEAST_KEYS)
    assert raptor["unsnapped_from"].tolist() == [4] and raptor["unsnapped_to"].tolist() == [4]
    assert 4 not in raptor["from"].tolist() and 4 not in raptor["to"].tolist()


@pytest.mark.parametrize("departure", ["06:55:00", "07:31:00"])
def test_points_at_stops_without_walks_are_the_stop_matrix(no_footpaths, departure):
    # Points at A, B and C link to their own stop at 0 s and walk nowhere
    # else within 10 s: the cells are those of the stop matrix, except that a
    # point to itself is the 0 s walk.
    stops = ["A", "B", "C"]
    points = [POINT_A, POINT_B, POINT_C]
    tiny = dict(max_walking_time=10.0)
    for factors in (FACTORS, CLEAN):
        got = cells(no_footpaths.least_cost_matrix_from_points(points, points, MONDAY, departure, 3600, factors,
                                                               fares=GRID_FARES, **tiny), LEAST_KEYS)
        stop_rows = no_footpaths.least_cost_matrix(stops, MONDAY, departure, 3600, factors, fares=GRID_FARES,
                                                   to_stops=stops)
        want = {(i, stops.index(STOPS[j])): v for (i, j), v in cells(stop_rows, LEAST_KEYS).items()}
        for i in range(3):
            want[(i, i)] = (0, 0, 0.0, 0.0, 0.0, 0.0)
        assert got == want


@pytest.mark.parametrize("budget", [None, 1500, 300])
def test_least_cost_walks_take_part(streets, budget):
    walks = streets._walk_matrix(POINTS, POINTS, **SLOW)
    emitting = cells(streets.least_cost_matrix_from_points(POINTS, POINTS, MONDAY, "07:10:00", 1800, FACTORS,
                                                           budget=budget, **SLOW), LEAST_KEYS)
    clean = cells(streets.least_cost_matrix_from_points(POINTS, POINTS, MONDAY, "07:10:00", 1800, CLEAN,
                                                        budget=budget, **SLOW), LEAST_KEYS)
    for i, j in np.ndindex(len(POINTS), len(POINTS)):
        walk = walks[i][j]
        admitted = walk is not None and (budget is None or walk[0] <= budget)
        as_walk = (walk[0], 0, 0.0, pytest.approx(walk[1]), 0.0, None) if admitted else None
        # Every transit journey emits: an admitted walk holds the cell.
        if admitted:
            assert emitting[(i, j)] == as_walk[:5] + ("nan",)
        elif (i, j) in emitting:
            assert emitting[(i, j)][1] > 0 and (budget is None or emitting[(i, j)][0] <= budget)
        # Clean transit keeps the cell unless the walk is strictly faster.
        if (i, j) in clean and clean[(i, j)][1] > 0:
            assert not admitted or walk[0] >= clean[(i, j)][0]
        elif admitted:
            assert clean[(i, j)][0] == walk[0]
        else:
            assert (i, j) not in clean or clean[(i, j)][1] > 0
    if budget == 300:
        assert all(row[0] <= 300 for row in emitting.values())


def test_least_cost_ignores_the_ultra_set(ultra, streets):
    run = lambda net: net.least_cost_matrix_from_points(POINTS, POINTS, MONDAY, "07:10:00", 1800, FACTORS,
                                                        geometries=True, **SLOW)
    got, want = run(ultra), run(streets)
    assert list(got) == list(want)
    assert all(got[k] == want[k] if k == "geometry" else got[k].tobytes() == want[k].tobytes() for k in got)
    assert any(g is not None for g in got["geometry"])


def test_least_cost_workers_and_records(streets, log_records):
    origins = POINTS * 6
    progress = assert_workers_agree({
        "least_cost_matrix_from_points": lambda w: streets.least_cost_matrix_from_points(
            origins, POINTS, MONDAY, "07:05:00", 1800, FACTORS, workers=w),
    }, log_records)
    assert progress.count(("travel_cost_matrix", 42, 42)) == 2


LEAST_FAULTS = ROUTED_INSTALLED_FAULTS + [
    ("full", {"window": 0}, ValueError, "window must be a positive number of seconds"),
    ("full", {"fares": {}}, ValueError, 'fare tables are missing "route_type"'),
    ("full", {"objective": "Emissions"}, ValueError, "objective must be 'emissions' or 'fare', not \"Emissions\""),
    ("full", {"walking_speed_kmph": 0.0}, ValueError, "walking_speed_kmph must be a positive, finite number"),
    ("full", {"origins": [(math.nan, 0.0)]}, ValueError, "point 0 has non-finite coordinates"),
    ("full", {"destinations": [POINT_A, (0.0, math.inf)]}, ValueError, "point 1 has non-finite coordinates"),
    ("full", {"departure": "8 o'clock"}, ValueError, "invalid time '8 o'clock'"),
    ("full", {"date": "2024-13-01"}, ValueError, "invalid date '2024-13-01'"),
]


@pytest.mark.parametrize("first", range(len(LEAST_FAULTS)), ids=[f[3] or f[2].__name__ for f in LEAST_FAULTS])
def test_least_cost_check_order(check_networks, first):
    network_name, _, error, message = LEAST_FAULTS[first]
    overrides = cascaded_faults(LEAST_FAULTS, first)
    if first > 0 and overrides.get("router") == "fast":
        overrides["router"] = "tbtr"
    if first > 2:
        overrides.pop("router", None)
    defaults = {"origins": [POINT_A], "destinations": [POINT_B], "date": MONDAY, "departure": "07:00:00",
                "window": 600, "factors": FACTORS}
    assert_call_fails(check_networks[network_name].least_cost_matrix_from_points, defaults, overrides, error,
                      message)


# Zone fares: O to X fast over the hub H (zone 1) or slowly over M (zone 0),
# with a street from O to X too long to walk within the walking time.
ZONE_STOPS = {"O": (0.0, 0.0), "H": (0.01, 0.01), "M": (-0.01, 0.01), "X": (0.0, 0.02)}
ZONE_RUNS = ([("A", f"A-{k}", 8 * 3600 + 600 * k, "OH", 300) for k in range(12)]
             + [("B", f"B-{k}", 8 * 3600 + 360 + 600 * k, "HX", 300) for k in range(12)]
             + [("S1", "S1-0", 8 * 3600 + 600, "OM", 1200), ("S2", "S2-0", 8 * 3600 + 2100, "MX", 1200)])
ZONE_ROUTES = "route_id,route_short_name,route_type\nA,A,3\nB,B,3\nS1,S1,3\nS2,S2,3\n"
ZONE_FACTORS = [(trip, 20.0) for _, trip, _, _, _ in ZONE_RUNS]
CHEAP_AND_WIDE = [(1.0, 1, math.inf, 4294967295), (3.0, 3, math.inf, 4294967295)]
O_POINT, X_POINT = ZONE_STOPS["O"], ZONE_STOPS["X"]


@pytest.fixture(scope="module")
def zones(tmp_path_factory):
    from feeds import runs_feed
    folder = write_feed_dir(tmp_path_factory.mktemp("zones") / "feed", runs_feed(ZONE_STOPS, ZONE_RUNS, ZONE_ROUTES))
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_street_network(*payload([O_POINT, X_POINT], [(0, 1)], [("O", 0, 0.0, 0.0), ("X", 0, 1.0, 0.0)]))
    install_stop_geometry(net, [folder])
    return net


@pytest.mark.parametrize("budget", [None, 1800])
def test_zone_fares_refine_the_point_rows(zones, budget):
    stops = [s for s, _, _ in zones.stops]
    fares = {"stop_zone": [1 if s == "H" else 0 for s in stops], "products": CHEAP_AND_WIDE}
    kwargs = dict(objective="fare", fares=fares, budget=budget, max_walking_time=600.0)
    result = zones.least_cost_matrix_from_points([O_POINT], [X_POINT, O_POINT], "2024-05-06", "08:00:00", 3600,
                                                 ZONE_FACTORS, **kwargs)
    stop_rows = zones.least_cost_matrix(["O"], "2024-05-06", "08:00:00", 3600, ZONE_FACTORS, objective="fare",
                                        fares=fares, budget=budget, to_stops=["X"])
    assert cells(result, LEAST_KEYS)[(0, 0)] == cells(stop_rows, LEAST_KEYS)[(0, stops.index("X"))]
    assert cells(result, LEAST_KEYS)[(0, 1)] == (0, 0, 0.0, 0.0, 0.0, 0.0)  # the walk keeps its fare 0.0
    with pytest.raises(ValueError, match="router='tbtr' cannot price zone fare structures exactly"):
        zones.least_cost_matrix_from_points([O_POINT], [X_POINT], "2024-05-06", "08:00:00", 3600, ZONE_FACTORS,
                                            router="tbtr", **kwargs)
    with pytest.raises(ValueError, match="route/trip/stop exclusions are not supported with zone fare"):
        zones.least_cost_matrix_from_points([O_POINT], [X_POINT], "2024-05-06", "08:00:00", 3600, ZONE_FACTORS,
                                            exclude_routes=["A"], **kwargs)


# ---------------------------------------------------------------------------
# _arrive_by_least_cost_matrix_from_points


@pytest.mark.parametrize("objective, fares", [("emissions", None), ("fare", GRID_FARES)])
@pytest.mark.parametrize("arrival, window, budget", [("07:30:00", 1800, None), ("08:05:00", 60, 1200),
                                                     ("07:12:00", 900, None)])
def test_arrive_by_points_at_stops_without_walks_are_the_stop_matrix(streets, objective, fares, arrival, window,
                                                                     budget):
    # Points at A, B and C link to their own stop at 0 s and walk nowhere
    # else within 10 s: the cells are those of the stop matrix, except that a
    # point to itself is the 0 s walk.
    stops = ["A", "B", "C"]
    points = [POINT_A, POINT_B, POINT_C]
    for factors in (FACTORS, CLEAN):
        kwargs = dict(objective=objective, fares=fares, budget=budget)
        got = cells(streets._arrive_by_least_cost_matrix_from_points(
            points, points, MONDAY, arrival, window, factors, max_walking_time=10.0, **kwargs), LEAST_KEYS)
        stop_rows = streets._arrive_by_least_cost_matrix(stops, MONDAY, arrival, window, factors, to_stops=stops,
                                                         **kwargs)
        want = {(i, stops.index(STOPS[j])): v for (i, j), v in cells(stop_rows, LEAST_KEYS).items()
                if stops[i] != STOPS[j]}
        for i in range(3):
            want[(i, i)] = (0, 0, 0.0, 0.0, 0.0, "nan" if fares is None else 0.0)
        assert got == want


@pytest.mark.parametrize("arrival, rides", [("09:30:00", 1), ("09:40:00", 0)])
def test_arrive_by_the_marks_walk_removes_the_transit_it_dominates(streets, arrival, rides):
    # One mark m. A to C rides at 08:50 (the last run) in 10 minutes, or
    # walks in about 44 minutes. At 09:30 the ride leaves after m - W and is
    # elected (clean, so the slower walk cannot replace it); at 09:40 it
    # leaves before m - W, the walk dominates it and the pair walks.
    (walk, metres), = streets._walk_matrix([POINT_A], [POINT_C], **SLOW)[0]
    assert parse(arrival) - walk - 600 < 8 * 3600 + 50 * 60 < parse(arrival) - walk + 600
    result = streets._arrive_by_least_cost_matrix_from_points([POINT_A], [POINT_C], MONDAY, arrival, 60, CLEAN,
                                                              **SLOW)
    row = cells(result, LEAST_KEYS)[(0, 0)]
    assert row[1] == rides
    assert row[0] == (600 if rides else walk)


def parse(clock):
    h, m, s = (int(x) for x in clock.split(":"))
    return h * 3600 + m * 60 + s


def test_arrive_by_walks_never_exceed_the_final_mark(streets):
    (walk, _), = streets._walk_matrix([POINT_A], [POINT_C], **SLOW)[0]
    early = f"00:{(walk - 120) // 60:02d}:00"  # the final mark is below the walk
    result = streets._arrive_by_least_cost_matrix_from_points([POINT_A], [POINT_C, POINT_A], MONDAY, early, 60,
                                                              FACTORS, **SLOW)
    assert cells(result) == {(0, 1): (0,)}  # only the 0 s walk to itself fits
    late = streets._arrive_by_least_cost_matrix_from_points([POINT_A], [POINT_C], MONDAY, "12:00:00", 60, FACTORS,
                                                            **SLOW)
    assert cells(late) == {(0, 0): (walk,)}


def test_arrive_by_unsnapped_geometries_workers_and_progress(streets, log_records):
    result = streets._arrive_by_least_cost_matrix_from_points(POINTS, POINTS, MONDAY, "07:40:00", 1800, FACTORS,
                                                              geometries=True, **SLOW)
    assert result["unsnapped_from"].tolist() == [4] and result["unsnapped_to"].tolist() == [4]
    assert 4 not in result["from"].tolist() and 4 not in result["to"].tolist()
    three = result["from"].tolist().index(3)  # BETWEEN_A_AND_B to POINT_A first: a walk
    assert result["rides"][three] == 0 and line_points(result["geometry"][three])[0] == BETWEEN_A_AND_B[::-1]
    origins = POINTS * 6  # 42 origins, 7 destinations: only the pricing reports progress
    progress = assert_workers_agree({
        "arrive_by_least_cost_matrix_from_points": lambda w: streets._arrive_by_least_cost_matrix_from_points(
            origins, POINTS, MONDAY, "07:40:00", 1800, FACTORS, workers=w),
    }, log_records)
    assert progress.count(("travel_cost_matrix", 42, 42)) == 2
    assert not any(p[0] == "travel_cost_matrix (arrive-by fold)" for p in progress)
    log_records.clear()
    streets._arrive_by_least_cost_matrix_from_points(POINTS, POINTS * 6, MONDAY, "07:40:00", 1800, FACTORS,
                                                     workers=2)
    progress = [r[5] for r in log_records if r[1] == 20 and r[5] is not None]
    assert progress[-1] == ("travel_cost_matrix (arrive-by fold)", 42, 42)


ARRIVE_BY_FAULTS = [
    ("bare", {"exclude_stops": ["nowhere"]}, KeyError, None),
    ("bare", {}, ValueError, "no street network installed; build the network with an OSM extract"),
    ("streets", {}, ValueError, "no trip distances installed; build the network with trip distances enabled"),
    ("distances", {"geometries": True}, ValueError,
     "no leg geometries installed; build the network with leg geometries enabled"),
    ("full", {"window": 0}, ValueError, "window must be a positive number of seconds"),
    ("full", {"fares": {}}, ValueError, 'fare tables are missing "route_type"'),
    ("full", {"objective": "fare"}, ValueError, "the 'fare' objective requires fare tables"),
    ("full", {"max_snap_distance": -1.0}, ValueError, "max_snap_distance must be a non-negative, finite number"),
    ("full", {"origins": [(math.nan, 0.0)]}, ValueError, "point 0 has non-finite coordinates"),
    ("full", {"destinations": [(0.0, math.inf)]}, ValueError, "point 0 has non-finite coordinates"),
    ("full", {"arrival": "8 o'clock"}, ValueError, "invalid time '8 o'clock'"),
    ("full", {"date": "2024-13-01"}, ValueError, "invalid date '2024-13-01'"),
]


@pytest.mark.parametrize("first", range(len(ARRIVE_BY_FAULTS)),
                         ids=[f[3] or f[2].__name__ for f in ARRIVE_BY_FAULTS])
def test_arrive_by_check_order(check_networks, first):
    network_name, _, error, message = ARRIVE_BY_FAULTS[first]
    overrides = cascaded_faults(ARRIVE_BY_FAULTS, first)
    defaults = {"origins": [POINT_A], "destinations": [POINT_B], "date": MONDAY, "arrival": "08:00:00",
                "window": 600, "factors": FACTORS}
    assert_call_fails(check_networks[network_name]._arrive_by_least_cost_matrix_from_points, defaults, overrides,
                      error, message)


# ---------------------------------------------------------------------------
# Porto Alegre: 100 hexagon centroids, OSM walking streets, test-side trip
# distances; neither footpaths nor an ULTRA set installed. Skips without
# ../shared/data.


@IGNORE_STREET_ISLANDS
def test_porto_alegre_point_costs():
    import csv
    import random
    import warnings

    pytest.importorskip("osmium")
    from conftest import shared_data
    from poa_fares import porto_alegre_network
    from tarnio.streets import walking_streets
    from test_cost_matrices_integration import trip_factors

    net, paths = porto_alegre_network()
    install_stop_geometry(net, paths)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        payload = walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), net)
    net.set_street_network(payload["vertex_count"], payload["edges"].tolist(),
                           payload["coordinate_offsets"].tolist(), payload["longitudes"].tolist(),
                           payload["latitudes"].tolist(), payload["stop_links"].tolist())
    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as f:
        cells_ = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(f)]
    centroids = random.Random(45).sample(cells_, 100)
    factors = trip_factors(paths)
    date, departure, walking = "2019-05-13", "13:00:00", dict(max_walking_time=900.0)

    raptor = net.travel_cost_matrix_from_points(centroids, centroids, date, departure, factors, router="raptor",
                                                **walking)
    times = net.travel_time_matrix_from_points(centroids, centroids, date, departure, router="raptor",
                                               **walking)["matrix"]
    assert cells(raptor) == reached(times)
    assert (raptor["rides"] > 0).sum() > 100 * 20
    tbtr = net.travel_cost_matrix_from_points(centroids, centroids, date, departure, factors, router="tbtr",
                                              **walking)
    print(f"travel-cost rows whose journey differs between RAPTOR and TBTR: {compare_routers(raptor, tbtr)}")

    least = {router: net.least_cost_matrix_from_points(centroids, centroids, date, departure, 1800, factors,
                                                       budget=3600, router=router, **walking)
             for router in ("raptor", "tbtr")}
    # The elected value and its travel time agree; among equally good
    # journeys TBTR may keep another one: such rows are counted, not failed.
    assert np.array_equal(least["raptor"]["emissions"], least["tbtr"]["emissions"])
    print(f"least-cost rows whose journey differs between RAPTOR and TBTR: {compare_routers(*least.values())}")
    assert (least["raptor"]["rides"] > 0).sum() > 100
