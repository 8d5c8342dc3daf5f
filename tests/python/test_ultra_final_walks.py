"""Door to door over a whole-day ULTRA set, the walk after the last ride is
the street walk from the stop the ride alights at, within max_walking_time:
a shortcut is a walk between two rides and never starts the last walk.
Checked against a brute force over the set's own shortcuts on small random
networks, and on every journey the routes list."""

import math

import pytest

from conftest import IGNORE_STREET_ISLANDS
from ride_reference import MONDAY, UNREACHED, RandomNetwork, percentile_cells, ride_arrivals

SEEDS = range(16)
RIDES = 3  # max_transfers=2
DEPARTURE = "08:00:00"


def clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


@pytest.fixture(scope="module", params=SEEDS)
def network(request, tmp_path_factory):
    built = RandomNetwork(request.param, tmp_path_factory.mktemp(f"ultra{request.param}") / "feed")
    built.net.compute_ultra_shortcuts()
    return built


class UltraReference:
    """The journeys of one call over the network's ULTRA set: walk from the
    origin to a stop, ride, walk one shortcut between two rides, and walk
    from the stop the last ride alights at to the destination; a cell
    without a ride is the direct street walk."""

    def __init__(self, network, points, walking):
        self.network = network
        self.shortcuts = {(a, b): seconds for a, b, seconds, _ in network.net.ultra_shortcuts()}
        self.access = network.links(points, walking)
        self.egress = self.access
        self.walks = network.net._walk_matrix(points, points, **walking)

    def ride_arrivals(self, access, departure):
        """Per number of rides k (1 .. RIDES) the earliest ride arrival at
        each stop with at most k rides; the access walks board only, and so
        do the shortcuts."""
        return ride_arrivals(self.network, [(stop, seconds) for stop, seconds, _ in access], departure, RIDES,
                             walks=self.shortcuts, walks_arrive=False)

    def ends(self, i, j, departure):
        """Per number of rides, the earliest arrival at point j (inf when none)."""
        return [min((best[s] + e for s, e, _ in self.egress[j] if s in best), default=math.inf)
                for best in self.ride_arrivals(self.access[i], departure)]

    def walk(self, i, j):
        return self.walks[i][j][0] if self.walks[i][j] is not None else math.inf

    def cell(self, i, j, departure):
        value = min(self.ends(i, j, departure)[-1] - departure, self.walk(i, j))
        return UNREACHED if value == math.inf else value


def call_arguments(network, limit):
    walking = network.walking(limit)
    return walking, network.points, UltraReference(network, network.points, walking)


def last_walk(journey):
    """Seconds from the last ride's arrival to the journey's; None without a ride."""
    rides = [leg for leg in journey["legs"] if leg["type"] == "transit"]
    return journey["arrival_s"] - rides[-1]["arrival_s"] if rides else None


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [300, 600])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_time_forms_start_the_last_walk_where_a_ride_alights(network, router, limit):
    walking, points, reference = call_arguments(network, limit)
    departure = clock(DEPARTURE)
    n = len(points)
    expected = [[reference.cell(i, j, departure) for j in range(n)] for i in range(n)]
    matrices = [network.net.travel_time_matrix_from_points(points, points, MONDAY, DEPARTURE, max_transfers=2,
                                                           router=router, workers=workers,
                                                           **walking)["matrix"].tolist() for workers in (1, 8)]
    assert matrices == [expected, expected]
    percentiles = [0, 50, 90]
    result = network.net.travel_time_percentiles_from_points(points, points, MONDAY, DEPARTURE, 300, percentiles,
                                                             max_transfers=2, router=router, **walking)
    assert result["matrix"].tolist() == percentile_cells(reference.cell, n, departure, percentiles)


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [300, 600])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_cost_rows_price_the_journey_of_the_time_matrix(network, router, limit):
    walking, points, reference = call_arguments(network, limit)
    departure = clock(DEPARTURE)
    rows = [network.net.travel_cost_matrix_from_points(points, points, MONDAY, DEPARTURE, network.factors(),
                                                       max_transfers=2, router=router, workers=workers, **walking)
            for workers in (1, 8)]
    # Byte for byte: the fares are NaN without fare tables.
    assert [{name: values.tobytes() for name, values in row.items()} for row in rows][0] == \
        {name: values.tobytes() for name, values in rows[1].items()}
    cost = rows[0]
    cells = dict(zip(zip(cost["from"].tolist(), cost["to"].tolist()), cost["travel_time_s"].tolist()))
    n = len(points)
    assert cells == {(i, j): reference.cell(i, j, departure) for i in range(n) for j in range(n)
                     if reference.cell(i, j, departure) != UNREACHED}


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [300, 600])
def test_routes_walk_at_most_max_walking_time_after_the_last_ride(network, limit):
    walking, points, reference = call_arguments(network, limit)
    departure = clock(DEPARTURE)
    n = len(points)
    for i in range(n):
        for j in range(n):
            journeys = network.net.route_between_coordinates(points[i], points[j], MONDAY, DEPARTURE,
                                                             max_transfers=2, geometries=False, **walking)
            assert all(last_walk(journey) <= limit for journey in journeys if last_walk(journey) is not None)
            earliest = min((journey["arrival_s"] for journey in journeys), default=None)
            assert (UNREACHED if earliest is None else earliest - departure) == reference.cell(i, j, departure)
    for a in network.stop_ids:
        for b in network.stop_ids:
            if a == b:
                continue
            journeys = network.net.route_between_stops(a, b, MONDAY, DEPARTURE, max_transfers=2, geometries=False,
                                                       **walking)
            assert all(last_walk(journey) <= limit for journey in journeys if last_walk(journey) is not None)


@pytest.fixture(scope="module", params=SEEDS)
def mc_network(request, tmp_path_factory):
    built = RandomNetwork(request.param, tmp_path_factory.mktemp(f"mcultra{request.param}") / "feed")
    built.net.compute_mcultra_shortcuts(3.6, 1800.0, built.factors(), 0, 4294967294)
    return built


@IGNORE_STREET_ISLANDS
@pytest.mark.parametrize("limit", [600, 900])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_emissions_forms_walk_at_most_max_walking_time_after_the_last_ride(mc_network, router, limit):
    walking = mc_network.walking(limit)
    points, factors = mc_network.points, mc_network.factors()
    assert mc_network.net.mcultra_active_for(factors)
    fronts = mc_network.net.mc_frontier_matrix_from_points(points, points, MONDAY, DEPARTURE, factors, 300,
                                                           max_transfers=2, router=router, **walking)["journeys"]
    journeys = [journey for row in fronts for cell in row for journey in cell]
    for origin in points:
        for destination in points:
            journeys += mc_network.net.mc_route_between_coordinates(origin, destination, MONDAY, DEPARTURE, factors,
                                                                    max_transfers=2, geometries=False,
                                                                    router=router, **walking)
    walks = [last_walk(journey) for journey in journeys if last_walk(journey) is not None]
    assert all(walk <= limit for walk in walks)
