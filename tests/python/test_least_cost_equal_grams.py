"""Least-cost ties between journeys that ride the same grams. Every
least-cost form (stops and points, forward and arrive-by, RAPTOR and TBTR,
time and pareto candidates, door to door over McULTRA shortcuts) compares
a journey's grams by one key: the plain sum of its rides' grams, snapped to
1e-10 g, then rounded to 6 decimals, halves away from zero. Journeys of
equal keys tie, and the cell goes to the shorter travel time:

- grams that differ only in the last bits of their plain sum (0.1 + 0.2
  against 0.3);
- grams that tie in decimal at half a microgram (0.0297255 + 0.936711 is
  0.9664365) but whose plain sum in doubles falls on the other side of the
  half than the single ride's grams: rounding the sum without the snap
  would price them a microgram apart;
- the same metres ridden in one trip or in two (3,602 m at 97.3 g/km, as
  1,201.625 m and 2,400.375 m): rounding after every ride, as the
  multicriteria routers' labels do, would set the two-ride journey a
  microgram below.

A journey a real microgram cheaper still wins when it is slower. The time
candidates report the plain sum of their rides' grams, newest ride first;
the pareto candidates report the grams rounded after every ride."""

import math

import pytest

from tarnio._tarnio import TransportNetwork

from conftest import write_feed_dir
from feeds import clocked_runs_feed
from ride_reference import least_cost_key, round6
from street_payloads import payload

DATE = "2024-05-06"  # a Monday


def at(clock):
    hours, minutes = clock.split(":")
    return int(hours) * 3600 + int(minutes) * 60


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


# The two layouts of a one-kilometre case: (leaves, arrives) of the direct
# trip D (O -> X) and of the two rides F (O -> A) and S (A -> X). The
# later-leaving journey is the quicker one, so both are candidates of the
# window and of the arrive-by profile.
LAYOUTS = {
    "direct quicker": dict(direct=("08:00", "08:10"), first=("08:05", "08:15"), second=("08:16", "08:30")),
    "two rides quicker": dict(direct=("08:00", "08:20"), first=("08:05", "08:10"), second=("08:11", "08:16")),
}


def one_kilometre(stops, factors, layout, wins="quicker"):
    """A case of three 1 km rides D, F and S of these factors: a ride's
    grams are its factor. `wins` names the journey the cell goes to."""
    o, a, x = stops
    clocks = LAYOUTS[layout]
    legs = ((o, x), (o, a), (a, x))
    trips = [(name, [(board, at(clock[0])), (alight, at(clock[1]))], [0.0, 1000.0], factor)
             for name, factor, clock, (board, alight) in zip(
                 "DFS", factors, (clocks["direct"], clocks["first"], clocks["second"]), legs)]
    return dict(stops=stops, trips=trips, direct=[("D", 0, 1)], two_rides=[("F", 0, 1), ("S", 0, 1)], wins=wins)


# The three-stop network: T1 S0 08:00 -> S1 08:10 -> S2 08:30, T3 S0 08:10
# -> S1 08:20, T2 S1 08:25 -> S2 08:50, every factor 97.3 g/km. T1 alone
# (1,800 s) and T3 then T2 (2,400 s) ride 3,602 m each: 350.4746 g.
THREE_STOPS = dict(
    stops=("S0", "S1", "S2"),
    trips=[("T1", [("S0", at("08:00")), ("S1", at("08:10")), ("S2", at("08:30"))], [0.0, 1201.625, 3602.0], 97.3),
           ("T3", [("S0", at("08:10")), ("S1", at("08:20"))], [0.0, 1201.625], 97.3),
           ("T2", [("S1", at("08:25")), ("S2", at("08:50"))], [0.0, 2400.375], 97.3)],
    direct=[("T1", 0, 2)], two_rides=[("T3", 0, 1), ("T2", 0, 1)], wins="quicker")

CASES = {
    "the same metres in one trip or in two": THREE_STOPS,
    # the two rides sum to 0.30000000000000004, above the direct 0.3
    "two rides quicker": one_kilometre(("O1", "A1", "X1"), (0.3, 0.1, 0.2), "two rides quicker"),
    # the two rides sum to 0.7999999999999999, below the direct 0.8
    "direct quicker": one_kilometre(("O2", "A2", "X2"), (0.8, 0.1, 0.7), "direct quicker"),
    # Half a microgram: 0.9664365 x 1e6 rounds up; the sum
    # 0.9664364999999999 rounds down without the snap.
    "half microgram, sum below the half": one_kilometre(
        ("O", "A", "X"), (0.9664365, 0.0297255, 0.936711), "direct quicker"),
    "half microgram, sum below the half (2)": one_kilometre(
        ("O4", "A4", "X4"), (0.6606165, 0.5619135, 0.098703), "direct quicker"),
    "half microgram, sum below the half (3)": one_kilometre(
        ("O5", "A5", "X5"), (0.6765155, 0.1021635, 0.574352), "direct quicker"),
    # the sum rounds up past the direct trip's grams, which round down
    "half microgram, sum above the half": one_kilometre(
        ("O6", "A6", "X6"), (1.0217275, 0.0648945, 0.956833), "two rides quicker"),
    "half microgram, sum above the half (2)": one_kilometre(
        ("O7", "A7", "X7"), (0.5112855, 0.2564355, 0.25485), "two rides quicker"),
    # a microgram cheaper, and slower: the cheaper journey wins
    "a real microgram, slower": one_kilometre(
        ("O8", "A8", "X8"), (0.8, 0.1, 0.699999), "direct quicker", wins="two rides"),
}
ORIGINS = [case["stops"][0] for case in CASES.values()]
DESTINATIONS = [case["stops"][2] for case in CASES.values()]
POINTS = {stop: (0.0, 0.05 * k + 0.01 * m) for k, case in enumerate(CASES.values())
          for m, stop in enumerate(case["stops"])}


def trip_ids(number, case):
    return {name: f"{name}_{number}" for name, *_ in case["trips"]}


def journeys(number, case):
    """{name: (rides' grams oldest first, travel time)} of a case's direct
    and two-ride journeys."""
    trips = {name: (calls, metres, factor) for name, calls, metres, factor in case["trips"]}
    result = {}
    for name in ("direct", "two_rides"):
        rides = case[name]
        grams = [(trips[t][1][alight] - trips[t][1][board]) / 1000.0 * trips[t][2] for t, board, alight in rides]
        leaves = trips[rides[0][0]][0][rides[0][1]][1]
        arrives = trips[rides[-1][0]][0][rides[-1][2]][1]
        result[name] = (grams, arrives - leaves)
    return result


def winner(number, case):
    found = journeys(number, case)
    if case["wins"] == "quicker":
        return min(found.values(), key=lambda journey: journey[1])
    return found[case["wins"].replace(" ", "_")]


def trips():
    """(trip, route, calls) per trip of every case, its distances and its
    factor."""
    rows, distances, factors = [], [], []
    for number, case in enumerate(CASES.values()):
        ids = trip_ids(number, case)
        for name, calls, metres, factor in case["trips"]:
            rows.append((ids[name], ids[name], calls))
            distances.append((ids[name], metres, "crow_fly"))
            factors.append((ids[name], factor))
    return rows, distances, factors


TRIPS, DISTANCES, FACTORS = trips()


def network(folder):
    network = TransportNetwork.from_gtfs([str(folder)])
    network.set_trip_distances(DISTANCES)
    # one street along every stop, each stop at a vertex
    stops = list(POINTS)
    vertices = [POINTS[stop] for stop in stops]
    edges = [(k, k + 1) for k in range(len(stops) - 1)]
    links = [(stop, min(k, len(edges) - 1), 0.0 if k < len(edges) else 1.0, 0.0) for k, stop in enumerate(stops)]
    network.set_street_network(*payload(vertices, edges, links))
    return network


@pytest.fixture(scope="module")
def feed(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("equal_grams") / "feed", clocked_runs_feed(POINTS, TRIPS))


@pytest.fixture(scope="module")
def net(feed):
    return network(feed)


@pytest.fixture(scope="module")
def door_to_door_net(feed):
    """The same network with whole-day McULTRA shortcuts for the factors:
    pareto candidates between stops run door to door."""
    network_ = network(feed)
    network_.compute_mcultra_shortcuts(3.6, 600.0, FACTORS, 0, 4294967295)
    return network_


def stop_forms(net, **router):
    """The forward least-cost matrix between stops: 08:00 to 08:15."""
    return net.least_cost_matrix(ORIGINS, DATE, "08:00:00", 900, FACTORS, to_stops=DESTINATIONS,
                                 max_walking_time=60, **router)


def point_forms(net, **router):
    """The forward least-cost matrix between the points of the stops; the
    walking time keeps every point to its own stop."""
    return net.least_cost_matrix_from_points([POINTS[s] for s in ORIGINS], [POINTS[s] for s in DESTINATIONS], DATE,
                                             "08:00:00", 900, FACTORS, max_walking_time=60, **router)


def arrive_by_stops(net, **workers):
    return net._arrive_by_least_cost_matrix(ORIGINS, DATE, "08:50:00", 60, FACTORS, to_stops=DESTINATIONS,
                                            **workers)


def arrive_by_points(net, **workers):
    return net._arrive_by_least_cost_matrix_from_points([POINTS[s] for s in ORIGINS],
                                                        [POINTS[s] for s in DESTINATIONS], DATE, "08:50:00", 60,
                                                        FACTORS, max_walking_time=60, **workers)


FORMS = {
    "stops, raptor": lambda net, **w: stop_forms(net, router="raptor", **w),
    "stops, tbtr": lambda net, **w: stop_forms(net, router="tbtr", **w),
    "stops, pareto over mcraptor": lambda net, **w: stop_forms(net, router="raptor", candidates="pareto", **w),
    "stops, pareto over mctbtr": lambda net, **w: stop_forms(net, router="tbtr", candidates="pareto", **w),
    "stops, pareto door to door": lambda net, **w: stop_forms(net, router="auto", candidates="pareto", **w),
    "points, raptor": lambda net, **w: point_forms(net, router="raptor", **w),
    "points, tbtr": lambda net, **w: point_forms(net, router="tbtr", **w),
    "arrive-by stops": arrive_by_stops,
    "arrive-by points": arrive_by_points,
}


def form_network(form, net, door_to_door_net):
    return door_to_door_net if "door to door" in form else net


@pytest.fixture(scope="module")
def results(net, door_to_door_net):
    """Every form's result on 1 worker, computed once."""
    return {form: run(form_network(form, net, door_to_door_net), workers=1) for form, run in FORMS.items()}


def cell(result, origin, destination):
    """(rides, travel_time_s, emissions) of the cell from origin position to
    destination position; the stop forms name the destination by its stop
    index, the point forms by its position."""
    picked = [i for i in range(len(result["from"])) if result["from"][i] == origin and result["to"][i] == destination]
    assert len(picked) == 1
    i = picked[0]
    return int(result["rides"][i]), int(result["travel_time_s"][i]), float(result["emissions"][i])


def same_bytes(first, second):
    return list(first) == list(second) and all(
        first[k] == second[k] if isinstance(first[k], list) else first[k].tobytes() == second[k].tobytes()
        for k in first)


def test_every_case_ties_by_the_key_or_differs_by_a_microgram():
    """The table's own premise: the two journeys of every case have equal
    keys, but rounding without the snap (the half-microgram cases) or
    after every ride (the same metres in two trips) would price them
    apart; the slower journey of the last case is a microgram cheaper."""
    for number, (name, case) in enumerate(CASES.items()):
        (direct, _), (two_rides, _) = journeys(number, case).values()
        keys = least_cost_key(plain_sum(direct)), least_cost_key(plain_sum(two_rides))
        if name == "a real microgram, slower":
            assert keys[1] == keys[0] - 1, name
            continue
        assert keys[0] == keys[1], name
        if name.startswith("half microgram"):
            assert round6(plain_sum(two_rides)) != round6(plain_sum(direct)), name
        if name == "the same metres in one trip or in two":
            assert plain_sum(direct) == plain_sum(two_rides)
            assert priced(two_rides) != priced(direct)


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("form", FORMS)
def test_equal_grams_go_to_the_shorter_travel_time(net, results, form, case):
    k = list(CASES).index(case)
    if form.startswith("stops") or form == "arrive-by stops":
        destination = [stop_id for stop_id, *_ in net.stops].index(DESTINATIONS[k])
    else:
        destination = k
    rides, travel_time, grams = cell(results[form], k, destination)
    ride_grams, expected_time = winner(k, CASES[case])
    assert (rides, travel_time) == (len(ride_grams), expected_time)
    # the pareto candidates report the grams rounded after every ride, the
    # time candidates the plain sum of their rides
    assert grams == (priced(ride_grams) if "pareto" in form else plain_sum(ride_grams))


def test_the_three_stop_network_picks_the_one_ride_journey(net):
    """The network as a user meets it: one origin, one destination."""
    for router in ("raptor", "tbtr"):
        for candidates in ("time", "pareto"):
            result = net.least_cost_matrix(["S0"], DATE, "08:00:00", 900, FACTORS, to_stops=["S2"],
                                           candidates=candidates, router=router)
            assert list(result["travel_time_s"]) == [1800], (router, candidates)
            assert list(result["rides"]) == [1], (router, candidates)


def test_routers_and_worker_counts_agree_byte_for_byte(net, door_to_door_net, results):
    for raptor, tbtr in (("stops, raptor", "stops, tbtr"), ("points, raptor", "points, tbtr")):
        assert same_bytes(results[raptor], results[tbtr]), raptor
    for form, run in FORMS.items():
        assert same_bytes(results[form], run(form_network(form, net, door_to_door_net), workers=8)), form
