"""Cells without a ride between coordinate points: every point form answers
them with the direct street walk within max_walking_time, never with a walk
to a stop and on from it; and a ride into a stop first reached on foot,
followed by the walk on to the destination, is a journey like any other.
Checked on a 3 km street with a stop at its middle and against brute force
on small random networks."""

import math

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import IGNORE_STREET_ISLANDS, write_feed_dir
from feeds import runs_feed
from ride_reference import MONDAY, UNREACHED, RandomNetwork, percentile_cells
from street_payloads import payload
from test_mc_footpaths import assert_same_front
from trip_geometry import crow_fly_distances

WEST, MIDDLE, EAST = (0.0, 0.0), (0.0, 0.0135), (0.0, 0.027)
LIMIT = dict(walking_speed_kmph=3.6, max_walking_time=1600.0)  # 1 m/s: 1.6 km
FACTORS = [("T1", 10.0)]
# The street's one route at 2.0 under the rule fares, 2.5 under the zone fares.
RULES = {"route_type": [0], "route_fare": [2.0], "unlimited_transfers": [False], "allow_same_route": [False],
         "pair_fare": [2.0], "max_discounted_transfers": 0, "transfer_allowance": 3600.0, "fare_cap": float("nan")}
ZONES = {"stop_zone": [0, 0, 0, 0], "products": [(2.5, 0b1, 3600.0, 0)]}
SEEDS = range(12)
MICROGRAMS = 1e-7  # an emissions bucket under the microgram: fronts compare exact grams


def clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


@pytest.fixture(scope="module")
def street(tmp_path_factory):
    """A 3 km street west to east, 1.5 km on foot from each end to stop X at
    its middle (each end within the limit of X, the two ends not within
    reach of each other), stops W and E at its ends, and A by the west end
    with one trip A -> X leaving at 08:20 and reaching X at 08:30: from the
    west end at 08:00 the walk reaches X at 08:25, before the ride."""
    stops = {"W": WEST, "A": (0.0, 0.0005), "X": MIDDLE, "E": EAST}
    feed = runs_feed(stops, [("R", "T1", clock("08:20:00"), "AX", 600)],
                     "route_id,route_short_name,route_type\nR,R,3\n")
    folder = write_feed_dir(tmp_path_factory.mktemp("street") / "feed", feed)
    net = _tarnio.TransportNetwork.from_gtfs([str(folder)])
    net.set_trip_distances(crow_fly_distances(net, [folder]))
    vertices = [WEST, stops["A"], MIDDLE, EAST]
    links = [("W", 0, 0.0, 0.0), ("A", 0, 1.0, 0.0), ("X", 1, 1.0, 0.0), ("E", 2, 1.0, 0.0)]
    net.set_street_network(*payload(vertices, [(0, 1), (1, 2), (2, 3)], links))
    net.compute_ultra_shortcuts()
    return net


def link_seconds(net, point, stop):
    (links,) = net._link_walking_stops([point], **LIMIT)
    return {s: seconds for s, seconds, _ in links}.get(stop)


def column(result, name):
    return result[name].tolist()


def fare_frontier(net, zone, *args, **kwargs):
    """The point fare frontier table, rule or zone form, with the fares and
    cutoffs of the call in place."""
    method = net._zone_fare_frontier_table_from_points if zone else net._fare_frontier_table_from_points
    return method(*args, **kwargs)


def fare_cells(result):
    """{(from, to, cutoff): (travel time, fare, rides)} of a fare frontier table."""
    keys = zip(result["from_index"], result["to_index"], result["cutoff"])
    return dict(zip(keys, zip(result["travel_time_s"], result["fare"], result["rides"])))


def test_the_street_has_no_cell_without_a_ride(street):
    # At 09:00 nothing rides: each end walks to X within the limit, but the
    # two ends are 3 km apart, so no form answers the walk through X.
    assert street._walk_matrix([WEST], [EAST], **LIMIT) == [[None]]
    assert link_seconds(street, WEST, "X") + link_seconds(street, EAST, "X") > LIMIT["max_walking_time"]
    for router in ("raptor", "tbtr"):
        assert street.travel_time_matrix_from_points([WEST], [EAST], MONDAY, "09:00:00", router=router,
                                                     **LIMIT)["matrix"].tolist() == [[UNREACHED]]
        assert street.travel_time_percentiles_from_points([WEST], [EAST], MONDAY, "09:00:00", 600, [0, 50, 100],
                                                          router=router, **LIMIT)["matrix"].tolist() == [
            [[UNREACHED] * 3]]
        assert column(street.travel_cost_matrix_from_points([WEST], [EAST], MONDAY, "09:00:00", FACTORS,
                                                            router=router, **LIMIT), "to") == []
        assert column(street.least_cost_matrix_from_points([WEST], [EAST], MONDAY, "09:00:00", 600, FACTORS,
                                                           router=router, **LIMIT), "to") == []
    assert street.route_between_coordinates(WEST, EAST, MONDAY, "09:00:00", **LIMIT) == []
    for zone, fares in ((False, RULES), (True, ZONES)):
        assert fare_cells(fare_frontier(street, zone, [WEST], [EAST], MONDAY, "09:00:00", 600, fares, [0.0, 5.0],
                                        **LIMIT)) == {}
    for router in ("raptor", "tbtr"):
        assert street.mc_route_between_coordinates(WEST, EAST, MONDAY, "09:00:00", FACTORS, router=router,
                                                   **LIMIT) == []
        assert column(street.mc_frontier_table_from_points([WEST], [EAST], MONDAY, "09:00:00", FACTORS, 600,
                                                           router=router, **LIMIT), "rides") == []
        assert street.mc_frontier_matrix_from_points([WEST], [EAST], MONDAY, "09:00:00", FACTORS, 600, router=router,
                                                     **LIMIT)["journeys"] == [[[]]]
    # Arriving by 08:50 the ride is too late (it reaches the east end at 08:55).
    assert street._arrive_by_time_matrix_from_points([WEST], [EAST], MONDAY, "08:50:00", **LIMIT)["matrix"].tolist() \
        == [[UNREACHED]]
    assert column(street._arrive_by_least_cost_matrix_from_points([WEST], [EAST], MONDAY, "08:50:00", 60, FACTORS,
                                                                  **LIMIT), "to") == []
    # Door to door from the stop W to the stop E under the whole-day ULTRA
    # set: E's coordinate lies beyond the limit of W's.
    e = [s for s, _, _ in street.stops].index("E")
    assert street.travel_time_matrix(["W"], MONDAY, "09:00:00", **LIMIT)[0, e] == UNREACHED
    cost = street.travel_cost_matrix(["W"], MONDAY, "09:00:00", FACTORS, **LIMIT)
    assert e not in column(cost, "to")


def test_the_street_rides_into_the_stop_first_reached_on_foot(street):
    # At 08:00 the walk reaches X at 08:25, the ride from A at 08:30: the
    # journey walks to A, rides into X and walks on to the east end.
    ride = clock("08:30:00") + link_seconds(street, EAST, "X") - clock("08:00:00")
    for router in ("raptor", "tbtr"):
        assert street.travel_time_matrix_from_points([WEST], [EAST], MONDAY, "08:00:00", router=router,
                                                     **LIMIT)["matrix"].tolist() == [[ride]]
        cost = street.travel_cost_matrix_from_points([WEST], [EAST], MONDAY, "08:00:00", FACTORS, router=router,
                                                     **LIMIT)
        assert column(cost, "travel_time_s") == [ride] and column(cost, "rides") == [1]
        least = street.least_cost_matrix_from_points([WEST], [EAST], MONDAY, "08:00:00", 1, FACTORS, router=router,
                                                     **LIMIT)
        assert column(least, "travel_time_s") == [ride] and column(least, "rides") == [1]
    (journey,) = street.route_between_coordinates(WEST, EAST, MONDAY, "08:00:00", **LIMIT)
    assert journey["rides"] == 1 and journey["arrival_s"] - clock("08:00:00") == ride
    for zone, fares in ((False, RULES), (True, ZONES)):
        cells = fare_cells(fare_frontier(street, zone, [WEST], [EAST], MONDAY, "08:00:00", 60, fares, [0.0, 5.0],
                                         departure_step=60, **LIMIT))
        assert cells == {(0, 0, 5.0): (ride, fares.get("route_fare", [2.5])[0], 1)}
    for router in ("raptor", "tbtr"):
        (journey,) = street.mc_route_between_coordinates(WEST, EAST, MONDAY, "08:00:00", FACTORS, router=router,
                                                         geometries=False, **LIMIT)
        assert journey["rides"] == 1 and journey["arrival_s"] - clock("08:00:00") == ride
        table = street.mc_frontier_table_from_points([WEST], [EAST], MONDAY, "08:00:00", FACTORS, 1, router=router,
                                                     **LIMIT)
        assert column(table, "travel_time_s") == [ride] and column(table, "rides") == [1]
        (journey,) = street.mc_frontier_matrix_from_points([WEST], [EAST], MONDAY, "08:00:00", FACTORS, 1,
                                                           router=router, **LIMIT)["journeys"][0][0]
        assert journey["rides"] == 1 and journey["arrival_s"] - clock("08:00:00") == ride
    # Door to door from W: the same ride, and on from X to E's coordinate.
    e = [s for s, _, _ in street.stops].index("E")
    by_stop = street.travel_time_matrix(["W"], MONDAY, "08:00:00", **LIMIT)[0, e]
    cost = street.travel_cost_matrix(["W"], MONDAY, "08:00:00", FACTORS, **LIMIT)
    assert by_stop == ride - link_seconds(street, WEST, "W")
    assert dict(zip(column(cost, "to"), column(cost, "rides")))[e] == 1


# ---------------------------------------------------------------------------
# Random networks against brute force


# A few seeds put a point on a street island: the brute force answers it as
# any other, so the tests on these networks ignore the warning it causes.
@pytest.fixture(scope="module", params=SEEDS)
def network(request, tmp_path_factory):
    return RandomNetwork(request.param, tmp_path_factory.mktemp(f"random{request.param}") / "feed")


def brute_force(network, limit):
    """The walking arguments of the call, its points (origins and
    destinations alike) and their brute-force reference."""
    walking = network.walking(limit)
    return walking, network.points, network.reference(network.points, network.points, walking, max_transfers=2)


def pair_cells(result, *names):
    """{(from, to): (values of names)} of a long-format result."""
    return dict(zip(zip(column(result, "from"), column(result, "to")), zip(*(column(result, n) for n in names))))


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_time_forms_are_the_brute_force(network, router, limit):
    walking, points, reference = brute_force(network, limit)
    departure = clock("08:00:00")
    matrix = network.net.travel_time_matrix_from_points(points, points, MONDAY, "08:00:00", max_transfers=2,
                                                        router=router, **walking)["matrix"].tolist()
    n = len(points)
    assert matrix == [[reference.cell(i, j, departure) for j in range(n)] for i in range(n)]
    percentiles = [0, 50, 90]
    result = network.net.travel_time_percentiles_from_points(points, points, MONDAY, "08:00:00", 300, percentiles,
                                                             max_transfers=2, router=router, **walking)
    assert result["matrix"].tolist() == percentile_cells(reference.cell, n, departure, percentiles)


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
def test_arrive_by_forms_are_the_brute_force(network, limit):
    walking, points, reference = brute_force(network, limit)
    deadline = clock("09:00:00")
    matrix = network.net._arrive_by_time_matrix_from_points(points, points, MONDAY, "09:00:00", max_transfers=2,
                                                            **walking)["matrix"].tolist()
    n = len(points)
    assert matrix == [[reference.arrive_by(i, j, deadline) for j in range(n)] for i in range(n)]
    least = network.net._arrive_by_least_cost_matrix_from_points(points, points, MONDAY, "09:00:00", 60,
                                                                 network.factors(), max_transfers=2, **walking)
    rows = pair_cells(least, "travel_time_s", "rides")
    assert set(rows) == {(i, j) for i in range(n) for j in range(n)
                         if reference.arrive_by(i, j, deadline) != UNREACHED}
    for (i, j), (seconds, rides) in rows.items():
        assert rides > 0 or seconds == reference.walk(i, j)


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_cost_forms_ride_or_walk_directly(network, router, limit):
    walking, points, reference = brute_force(network, limit)
    departure = clock("08:00:00")
    n = len(points)
    cost = network.net.travel_cost_matrix_from_points(points, points, MONDAY, "08:00:00", network.factors(),
                                                      max_transfers=2, router=router, **walking)
    cells = pair_cells(cost, "travel_time_s", "rides", "walk_distance")
    expected = {(i, j): reference.cell(i, j, departure) for i in range(n) for j in range(n)}
    assert {pair: t for pair, (t, _, _) in cells.items()} == {p: v for p, v in expected.items() if v != UNREACHED}
    for (i, j), (seconds, rides, metres) in cells.items():
        if rides == 0:
            assert (seconds, metres) == reference.walks[i][j]
        else:
            assert seconds == reference.ride_time(i, j, departure)
    least = network.net.least_cost_matrix_from_points(points, points, MONDAY, "08:00:00", 1, network.factors(),
                                                      max_transfers=2, router=router, **walking)
    rows = pair_cells(least, "travel_time_s", "rides")
    assert set(rows) == set(pair for pair, v in expected.items() if v != UNREACHED)
    for (i, j), (seconds, rides) in rows.items():
        if rides == 0:
            assert seconds == reference.walk(i, j)
        else:
            assert seconds >= reference.ride_time(i, j, departure)


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
@pytest.mark.parametrize("departure", ["08:00:00", "08:07:30"])
def test_matrix_cells_are_the_routes(network, departure, limit):
    walking = network.walking(limit)
    points = network.points
    matrix = network.net.travel_time_matrix_from_points(points, points, MONDAY, departure, **walking)["matrix"]
    start = clock(departure)
    for i, origin in enumerate(points):
        for j, destination in enumerate(points):
            journeys = network.net.route_between_coordinates(origin, destination, MONDAY, departure,
                                                             geometries=False, **walking)
            fastest = min((journey["arrival_s"] - start for journey in journeys), default=UNREACHED)
            assert matrix[i, j] == fastest, (i, j)
            walk = network.net._walk_matrix([origin], [destination], **walking)[0][0]
            assert all(journey["rides"] > 0 or (walk and journey["arrival_s"] - start == walk[0])
                       for journey in journeys)


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
def test_rides_into_stops_first_reached_on_foot_count(network, limit):
    # The cells whose fastest journey rides into a stop the origin walks to
    # sooner, and walks on from it: a search that lets the walk stand at
    # that stop loses them.
    walking, points, reference = brute_force(network, limit)
    departure = clock("08:00:00")
    cells = reference.rides_into_walked_stops(departure)
    time = network.net.travel_time_matrix_from_points(points, points, MONDAY, "08:00:00", max_transfers=2,
                                                      **walking)["matrix"]
    least = network.net.least_cost_matrix_from_points(points, points, MONDAY, "08:00:00", 1, network.factors(),
                                                      max_transfers=2, **walking)
    ridden = {pair for pair, (rides,) in pair_cells(least, "rides").items() if rides > 0}
    for i, j in cells:
        ride = reference.ride_time(i, j, departure)
        assert time[i, j] == min(ride, reference.walk(i, j)), (i, j)
        if ride < reference.walk(i, j):
            assert (i, j) in ridden
            journeys = network.net.route_between_coordinates(points[i], points[j], MONDAY, "08:00:00",
                                                             max_transfers=2, geometries=False, **walking)
            assert min(journey["arrival_s"] for journey in journeys) - departure == ride


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
@pytest.mark.parametrize("window", [1, 300])
@pytest.mark.parametrize("zone,exact", [(False, True), (False, False), (True, True)], ids=["rule", "fast", "zone"])
def test_fare_frontiers_are_the_brute_force(network, zone, exact, window, limit):
    # Each ride costs 1.0, so a cutoff is a number of rides: the cells are
    # the fastest journeys with at most that many rides over the window's
    # departures, or the direct walk, the one cell without a ride; the rides
    # into stops the origin walks to sooner among them.
    walking, points, reference = brute_force(network, limit)
    departure, cutoffs = clock("08:00:00"), [0.0, 1.0, 2.0, 5.0]
    options = {} if zone else {"exact": exact}
    cells = fare_cells(fare_frontier(network.net, zone, points, points, MONDAY, "08:00:00", window,
                                     network.fares(zone), cutoffs, max_transfers=2, departure_step=60, **options,
                                     **walking))
    departures = range(departure, departure + window, 60)
    n = len(points)
    expected = {(i, j, c): reference.fare_cell(i, j, departures, c) for i in range(n) for j in range(n) for c in cutoffs}
    assert cells == {key: cell for key, cell in expected.items() if cell is not None}
    for i, j in reference.rides_into_walked_stops(departure) if window == 1 else []:
        if reference.ride_time(i, j, departure) < reference.walk(i, j):
            assert cells[i, j, cutoffs[-1]][2] > 0, (i, j)


def mc_cells(table, departure):
    """{(from, to): [(travel time, grams, rides)]} of the rows a point
    frontier table marks as frontier."""
    cells = {}
    for k in np.flatnonzero(table["frontier"]):
        cell = cells.setdefault((int(table["from_index"][k]), int(table["to_index"][k])), [])
        cell.append((int(table["travel_time_s"][k]), float(table["emissions"][k]), int(table["rides"][k])))
    return cells


def journey_points(network, journeys, departure):
    """(travel time, grams, rides) of journey dicts."""
    return [(j["arrival_s"] - departure, network.journey_grams(j), j["rides"]) for j in journeys]


def assert_mc_front(got, expected, what):
    # Grams reach the tables through single-precision distances and the
    # searches round after each ride: near-ties are folded away.
    assert_same_front([(t, g) for t, g, _ in got], [(t, g) for t, g, _ in expected], what)
    assert all(rides > 0 or (t, g) == expected[0][:2] for t, g, rides in got), what


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_mc_forms_are_the_brute_force(network, router, limit):
    # At one departure, with a bucket that tells every microgram apart, each
    # point cell's front is the direct walk and the exact front of the
    # journeys with a ride that are faster: access walks board but arrive
    # nowhere, so a ride into a stop the origin walks to sooner is among
    # them and a walk through a stop is not.
    walking, points, reference = brute_force(network, limit)
    departure, net = clock("08:00:00"), network.net
    calls = dict(max_transfers=2, bucket=MICROGRAMS, router=router, **walking)
    table = mc_cells(net.mc_frontier_table_from_points(points, points, MONDAY, "08:00:00", network.factors(), 1,
                                                       **calls), departure)
    matrix = net.mc_frontier_matrix_from_points(points, points, MONDAY, "08:00:00", network.factors(), 1,
                                                **calls)["journeys"]
    for i, origin in enumerate(points):
        for j, destination in enumerate(points):
            walk = reference.walk(i, j)
            expected = [(walk, 0.0, 0)] if walk != math.inf else []
            expected += [(a - departure, g, r) for a, g, r in reference.mc_front(i, j, departure) if a - departure < walk]
            route = net.mc_route_between_coordinates(origin, destination, MONDAY, "08:00:00", network.factors(),
                                                     geometries=False, **calls)
            assert_mc_front(table.get((i, j), []), expected, ("table", i, j))
            assert_mc_front(journey_points(network, matrix[i][j], departure), expected, ("matrix", i, j))
            assert_mc_front(journey_points(network, route, departure), expected, ("route", i, j))
    for i, j in reference.rides_into_walked_stops(departure):
        ride = reference.ride_time(i, j, departure)
        if ride < reference.walk(i, j):
            assert min(t for t, _, _ in table[i, j]) == ride, (i, j)


def test_rides_into_stops_first_reached_on_foot_occur(tmp_path):
    # The random networks above hold such journeys, so the test has cases.
    found = 0
    for seed in SEEDS:
        network = RandomNetwork(seed, tmp_path / f"feed{seed}")
        for limit in (600, 1000):
            reference = network.reference(network.points, network.points, network.walking(limit), max_transfers=2)
            found += len(reference.rides_into_walked_stops(clock("08:00:00")))
    assert found > 0


@pytest.fixture(scope="module", params=SEEDS)
def ultra_network(request, tmp_path_factory):
    # Stops stand off their streets, so a walk to a stop and on from it to
    # its coordinate is longer than the walk straight to the coordinate.
    network = RandomNetwork(request.param, tmp_path_factory.mktemp(f"ultra{request.param}") / "feed", off_street=True)
    network.net.compute_ultra_shortcuts()  # whole day
    return network


def stop_places(net):
    """The stop ids and their coordinates, in stop order."""
    return [s for s, _, _ in net.stops], [(lat, lon) for _, lat, lon in net.stops]


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
@pytest.mark.parametrize("departure", ["08:00:00", "08:07:30"])
def test_single_origin_door_to_door_is_the_point_matrix(ultra_network, departure, limit):
    # Under the whole-day ULTRA set a stop's door-to-door value is the time
    # to its coordinate: from a point, or from a stop's own coordinate, it
    # is the point matrix's cell to that coordinate, the direct walk where
    # nothing rides sooner (a stop at the origin's coordinate at 0 s).
    network = ultra_network
    net, walking = network.net, network.walking(limit)
    stops, places = stop_places(net)
    assert all(links is not None for links in net._link_walking_stops(places, **walking))  # every stop snaps
    origins = network.points + places
    matrix = net.travel_time_matrix_from_points(origins, places, MONDAY, departure, max_transfers=2,
                                                **walking)["matrix"].tolist()

    def by_stop(times):
        return [times.get(stop, UNREACHED) for stop in stops]

    for i, point in enumerate(network.points):
        assert by_stop(net.travel_times_from_coordinate(point, MONDAY, departure, max_transfers=2,
                                                        **walking)) == matrix[i], point
    for k, stop in enumerate(stops):
        assert by_stop(net.travel_times_from_stop(stop, MONDAY, departure, max_transfers=2,
                                                  **walking)) == matrix[len(network.points) + k], stop


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 1000])
def test_stop_matrices_door_to_door_are_the_point_matrix(ultra_network, limit):
    # Door to door between stops each origin starts at its coordinate and
    # each target ends at its own: the time matrix is the point matrix
    # between the coordinates, at 1 worker and at 8; a cost row without a
    # ride is the direct walk between the two coordinates, seconds and
    # metres, never a walk to the target stop and on; the route between the
    # two stops arrives as early.
    network = ultra_network
    net, walking = network.net, network.walking(limit)
    stops, places = stop_places(net)
    points = net.travel_time_matrix_from_points(places, places, MONDAY, "08:00:00", max_transfers=2,
                                                **walking)["matrix"].tolist()
    for workers in (1, 8):
        assert net.travel_time_matrix(stops, MONDAY, "08:00:00", max_transfers=2, workers=workers,
                                      **walking).tolist() == points
    cost = net.travel_cost_matrix(stops, MONDAY, "08:00:00", network.factors(), max_transfers=2, **walking)
    rows = pair_cells(cost, "travel_time_s", "rides", "walk_distance")
    assert {pair: t for pair, (t, _, _) in rows.items()} == {
        (i, j): v for i, row in enumerate(points) for j, v in enumerate(row) if v != UNREACHED}
    walks = net._walk_matrix(places, places, **walking)
    for (i, j), (seconds, rides, metres) in rows.items():
        assert rides > 0 or (seconds, metres) == walks[i][j], (stops[i], stops[j])
    start = clock("08:00:00")
    for i, origin in enumerate(stops):
        for j, target in enumerate(stops):
            journeys = net.route_between_stops(origin, target, MONDAY, "08:00:00", max_transfers=2,
                                               geometries=False, **walking)
            assert min((journey["arrival_s"] - start for journey in journeys), default=UNREACHED) == points[i][j]
