"""Least-cost ties between journeys of equal grams: a journey's grams are the
sum of its rides' grams, and two journeys that price the same to the 6
decimals rides are priced to may still differ in the last bits of that sum
(0.1 + 0.2 against 0.3). Every least-cost form (stops and points, forward
and arrive-by, RAPTOR and TBTR, time and pareto candidates) treats them as
equal and gives the cell to the shorter travel time."""

import math

import pytest

from tarnio._tarnio import TransportNetwork

from conftest import write_feed_dir
from feeds import clocked_runs_feed
from street_payloads import payload

DATE = "2024-05-06"  # a Monday


def at(clock):
    hours, minutes = clock.split(":")
    return int(hours) * 3600 + int(minutes) * 60


# Per case: a direct trip O -> X and two trips O -> A -> X, every ride 1 km
# long, so a ride's grams are its factor. The two journeys price the same
# to 6 decimals, but the sums differ in the last bits; the later-leaving
# journey is the quicker one, so both are candidates of the window and of
# the arrive-by profile.
CASES = {
    # the two rides sum to 0.30000000000000004, above the direct 0.3: the
    # quicker two-ride journey lost to the slower direct trip
    "two rides quicker": dict(
        stops=("O1", "A1", "X1"), longitudes=(0.0, 0.01, 0.02),
        direct=(0.3, "08:00", "08:20"), first=(0.1, "08:05", "08:10"), second=(0.2, "08:11", "08:16"),
        quicker=dict(rides=2, travel_time_s=11 * 60, emissions=0.2 + 0.1)),
    # the two rides sum to 0.7999999999999999, below the direct 0.8: the
    # slower two-ride journey won over the quicker direct trip
    "direct quicker": dict(
        stops=("O2", "A2", "X2"), longitudes=(0.05, 0.06, 0.07),
        direct=(0.8, "08:00", "08:10"), first=(0.1, "08:05", "08:15"), second=(0.7, "08:16", "08:35"),
        quicker=dict(rides=1, travel_time_s=10 * 60, emissions=0.8)),
}
ORIGINS = [case["stops"][0] for case in CASES.values()]
DESTINATIONS = [case["stops"][2] for case in CASES.values()]
POINTS = {stop: (0.0, lon) for case in CASES.values() for stop, lon in zip(case["stops"], case["longitudes"])}


def trips():
    """(trip, route, calls) per trip of every case, and its factor."""
    rows, factors = [], []
    for number, case in enumerate(CASES.values()):
        o, a, x = case["stops"]
        for name, (factor, leaves, arrives), (board, alight) in (
                ("D", case["direct"], (o, x)), ("F", case["first"], (o, a)), ("S", case["second"], (a, x))):
            trip = f"{name}{number}"
            rows.append((trip, trip, [(board, at(leaves)), (alight, at(arrives))]))
            factors.append((trip, factor))
    return rows, factors


TRIPS, FACTORS = trips()


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("equal_grams") / "feed", clocked_runs_feed(POINTS, TRIPS))
    network = TransportNetwork.from_gtfs([str(folder)])
    network.set_trip_distances([(trip, [0.0, 1000.0], "crow_fly") for trip, _, _ in TRIPS])
    # one street along every stop, each stop at a vertex
    stops = list(POINTS)
    vertices = [POINTS[stop] for stop in stops]
    edges = [(k, k + 1) for k in range(len(stops) - 1)]
    links = [(stop, min(k, len(edges) - 1), 0.0 if k < len(edges) else 1.0, 0.0) for k, stop in enumerate(stops)]
    network.set_street_network(*payload(vertices, edges, links))
    return network


def stop_forms(net, **router):
    """The forward least-cost matrix between stops: 08:00 to 08:10."""
    return net.least_cost_matrix(ORIGINS, DATE, "08:00:00", 600, FACTORS, to_stops=DESTINATIONS, workers=1,
                                 **router)


def point_forms(net, **router):
    """The forward least-cost matrix between the points of the stops; the
    walking time keeps every point to its own stop."""
    return net.least_cost_matrix_from_points([POINTS[s] for s in ORIGINS], [POINTS[s] for s in DESTINATIONS], DATE,
                                             "08:00:00", 600, FACTORS, max_walking_time=60, workers=1, **router)


def arrive_by_stops(net):
    return net._arrive_by_least_cost_matrix(ORIGINS, DATE, "08:40:00", 60, FACTORS, to_stops=DESTINATIONS,
                                            workers=1)


def arrive_by_points(net):
    return net._arrive_by_least_cost_matrix_from_points([POINTS[s] for s in ORIGINS],
                                                        [POINTS[s] for s in DESTINATIONS], DATE, "08:40:00", 60,
                                                        FACTORS, max_walking_time=60, workers=1)


FORMS = {
    "stops, raptor": lambda net: stop_forms(net, router="raptor"),
    "stops, tbtr": lambda net: stop_forms(net, router="tbtr"),
    "stops, pareto over mcraptor": lambda net: stop_forms(net, router="raptor", candidates="pareto"),
    "stops, pareto over mctbtr": lambda net: stop_forms(net, router="tbtr", candidates="pareto"),
    "points, raptor": lambda net: point_forms(net, router="raptor"),
    "points, tbtr": lambda net: point_forms(net, router="tbtr"),
    "arrive-by stops": arrive_by_stops,
    "arrive-by points": arrive_by_points,
}


def cell(result, origin, destination):
    """(rides, travel_time_s, emissions) of the cell from origin position to
    destination position; the stop forms name the destination by its stop
    index, the point forms by its position."""
    picked = [i for i in range(len(result["from"])) if result["from"][i] == origin and result["to"][i] == destination]
    assert len(picked) == 1
    i = picked[0]
    return int(result["rides"][i]), int(result["travel_time_s"][i]), float(result["emissions"][i])


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("form", FORMS)
def test_equal_grams_go_to_the_shorter_travel_time(net, form, case):
    result = FORMS[form](net)
    k = list(CASES).index(case)
    if form.startswith("stops") or form == "arrive-by stops":
        destination = [stop_id for stop_id, *_ in net.stops].index(DESTINATIONS[k])
    else:
        destination = k
    rides, travel_time, grams = cell(result, k, destination)
    quicker = CASES[case]["quicker"]
    assert (rides, travel_time) == (quicker["rides"], quicker["travel_time_s"])
    assert math.isclose(grams, quicker["emissions"], rel_tol=0.0, abs_tol=1e-9)
