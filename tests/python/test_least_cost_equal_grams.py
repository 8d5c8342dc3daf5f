"""Least-cost ties between journeys of equal grams. Every least-cost form
(stops and points, forward and arrive-by, RAPTOR and TBTR, time and pareto
candidates) compares a journey's grams as the multicriteria routers price
it: each ride's grams added to those before it, oldest ride first, and the
sum rounded to 6 decimals, half away from zero, after every ride. Two
journeys priced alike tie, and the cell goes to the shorter travel time:

- grams that differ only in the last bits of their plain sum (0.1 + 0.2
  against 0.3);
- grams that tie in decimal at half a microgram (0.0297255 + 0.936711 is
  0.9664365) but whose plain sum in doubles falls on the other side of the
  half than the single ride's grams: rounding the sum once would price
  them a microgram apart.

The time candidates report the plain sum of their rides' grams, newest ride
first; the pareto candidates report the grams as priced."""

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


def round6(grams):
    """x × 1e6 rounded half away from zero, over 1e6, as the routers round
    (the product's own double, not a decimal)."""
    scaled = abs(grams * 1e6)
    whole = math.floor(scaled)
    if scaled - whole >= 0.5:
        whole += 1
    return math.copysign(whole, grams) / 1e6


def priced(rides):
    """A journey's grams as the multicriteria routers price it, its rides'
    grams oldest first."""
    grams = 0.0
    for ride in rides:
        grams = round6(ride + grams)
    return grams


def plain_sum(rides):
    """A journey's grams as the time candidates report them: the plain sum,
    newest ride first."""
    grams = 0.0
    for ride in reversed(rides):
        grams += ride
    return grams


# The two layouts of a case's timetable: (leaves, arrives) of the direct
# trip D (O -> X) and of the two rides F (O -> A) and S (A -> X). The
# later-leaving journey is the quicker one, so both are candidates of the
# window and of the arrive-by profile.
LAYOUTS = {
    "direct quicker": dict(direct=("08:00", "08:10"), first=("08:05", "08:15"), second=("08:16", "08:30")),
    "two rides quicker": dict(direct=("08:00", "08:20"), first=("08:05", "08:10"), second=("08:11", "08:16")),
}

# Per case: three stops and the factors of D, F and S; every ride is 1 km
# long, so a ride's grams are its factor. F's and S's factors add up to D's
# in decimal, and every case prices the two journeys alike ride by ride.
CASES = {
    # the two rides sum to 0.30000000000000004, above the direct 0.3: the
    # quicker two-ride journey lost to the slower direct trip
    "two rides quicker": dict(stops=("O1", "A1", "X1"), factors=(0.3, 0.1, 0.2), layout="two rides quicker"),
    # the two rides sum to 0.7999999999999999, below the direct 0.8: the
    # slower two-ride journey won over the quicker direct trip
    "direct quicker": dict(stops=("O2", "A2", "X2"), factors=(0.8, 0.1, 0.7), layout="direct quicker"),
    # Half a microgram. 0.9664365 x 1e6 rounds up; the sum
    # 0.9664364999999999 rounded down, and the slower two rides won.
    "half microgram, sum below the half": dict(
        stops=("O", "A", "X"), factors=(0.9664365, 0.0297255, 0.936711), layout="direct quicker"),
    "half microgram, sum below the half (2)": dict(
        stops=("O4", "A4", "X4"), factors=(0.6606165, 0.5619135, 0.098703), layout="direct quicker"),
    "half microgram, sum below the half (3)": dict(
        stops=("O5", "A5", "X5"), factors=(0.6765155, 0.1021635, 0.574352), layout="direct quicker"),
    # the sum rounded up past the direct trip's grams, which round down:
    # the slower direct trip won
    "half microgram, sum above the half": dict(
        stops=("O6", "A6", "X6"), factors=(1.0217275, 0.0648945, 0.956833), layout="two rides quicker"),
    "half microgram, sum above the half (2)": dict(
        stops=("O7", "A7", "X7"), factors=(0.5112855, 0.2564355, 0.25485), layout="two rides quicker"),
}
ORIGINS = [case["stops"][0] for case in CASES.values()]
DESTINATIONS = [case["stops"][2] for case in CASES.values()]
POINTS = {stop: (0.0, 0.05 * k + 0.01 * m) for k, case in enumerate(CASES.values())
          for m, stop in enumerate(case["stops"])}


def journeys(case):
    """{name: (rides' grams oldest first, travel time)} of a case's direct
    and two-ride journeys."""
    layout = LAYOUTS[case["layout"]]
    direct, first, second = case["factors"]
    return {
        "direct": ([direct], at(layout["direct"][1]) - at(layout["direct"][0])),
        "two rides": ([first, second], at(layout["second"][1]) - at(layout["first"][0])),
    }


def quicker(case):
    return min(journeys(case).values(), key=lambda journey: journey[1])


def trips():
    """(trip, route, calls) per trip of every case, and its factor."""
    rows, factors = [], []
    for number, case in enumerate(CASES.values()):
        o, a, x = case["stops"]
        layout = LAYOUTS[case["layout"]]
        for name, factor, (leaves, arrives), (board, alight) in zip(
                "DFS", case["factors"], (layout["direct"], layout["first"], layout["second"]),
                ((o, x), (o, a), (a, x))):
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


@pytest.fixture(scope="module")
def results(net):
    """Every form's result, computed once."""
    return {form: run(net) for form, run in FORMS.items()}


def cell(result, origin, destination):
    """(rides, travel_time_s, emissions) of the cell from origin position to
    destination position; the stop forms name the destination by its stop
    index, the point forms by its position."""
    picked = [i for i in range(len(result["from"])) if result["from"][i] == origin and result["to"][i] == destination]
    assert len(picked) == 1
    i = picked[0]
    return int(result["rides"][i]), int(result["travel_time_s"][i]), float(result["emissions"][i])


def test_every_case_ties_ride_by_ride():
    """The table's own premise: the two journeys of every case price alike
    ride by ride, and in the half-microgram cases rounding the plain sum
    once would price them apart."""
    for name, case in CASES.items():
        (direct, _), (two_rides, _) = journeys(case).values()
        assert priced(direct) == priced(two_rides), name
        if name.startswith("half microgram"):
            assert round6(plain_sum(two_rides)) != round6(plain_sum(direct)), name


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("form", FORMS)
def test_equal_grams_go_to_the_shorter_travel_time(net, results, form, case):
    k = list(CASES).index(case)
    if form.startswith("stops") or form == "arrive-by stops":
        destination = [stop_id for stop_id, *_ in net.stops].index(DESTINATIONS[k])
    else:
        destination = k
    rides, travel_time, grams = cell(results[form], k, destination)
    ride_grams, quickest = quicker(CASES[case])
    assert (rides, travel_time) == (len(ride_grams), quickest)
    # the pareto candidates report the grams as priced, the time candidates
    # the plain sum of their rides
    assert grams == (priced(ride_grams) if "pareto" in form else plain_sum(ride_grams))
