"""Routes at the end of the 32-bit router clock. 4294967295 reads as
unreachable in every answer, so a journey that would arrive on it or past
it is no journey: none is answered, and no walk or ride is cut short to end
there. Every route form is checked at departures (or deadlines) near the
end: the walking-only journey between two points on a day without
service, then rides that run close to the end of the clock and the walks
after them, against the same network with those rides an hour earlier."""

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import runs_feed
from route_fixture import DATE, FOOTPATH, RUNS, STOPS, feed_files, install_extras, street_payload

END = 4294967295  # the last clock, which stands for "never"
SUNDAY = "2024-01-07"  # the fixture's runs are weekday runs
ORDINARY = 8 * 3600
P, Q = STOPS["S2"], STOPS["S3"]  # two points a short walk apart
FACTORS = [("T1", 50.0), ("T2", 80.0), ("T3", 20.0)]
CLOCKS = {"departure_s", "arrival_s"}
ROUTES_TXT = "route_id,agency_id,route_short_name,route_long_name,route_type\nR1,,10,Line 1,3\nR2,,,Line 2,3\n"
NO_SERVICE = pytest.mark.filterwarnings(f"ignore:no service runs on {SUNDAY}:UserWarning")


def clock_text(seconds):
    return f"{seconds // 3600}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}"


def moved(value, by, above=0):
    """The answer with every clock above `above` moved by `by` seconds."""
    if isinstance(value, dict):
        return {k: (v + by if k in CLOCKS and v > above else moved(v, by, above)) for k, v in value.items()}
    if isinstance(value, list):
        return [moved(item, by, above) for item in value]
    return value


def arrivals(journeys):
    """Every clock of the journeys and of their legs."""
    return [j[k] for j in journeys for k in CLOCKS] + [leg[k] for j in journeys for leg in j["legs"] for k in CLOCKS]


@pytest.fixture(scope="module")
def walking(tmp_path_factory):
    """The route fixture with whole-day ULTRA and McULTRA sets, so that the
    stop forms route door to door too."""
    folder = write_feed_dir(tmp_path_factory.mktemp("clock_end_walking") / "feed", feed_files())
    net = TransportNetwork.from_gtfs([str(folder)])
    install_extras(net)
    net.set_street_network(*street_payload())
    net.compute_ultra_shortcuts()
    net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0, END - 1)
    return net


# Forward forms on the walking network: call(net, clock text), giving a
# list of journeys.
FORWARD_WALKS = {
    "route_between_coordinates": lambda n, t: n.route_between_coordinates(P, Q, SUNDAY, t),
    "route_between_stops": lambda n, t: n.route_between_stops("S2", "S3", SUNDAY, t),
    "mc_route_between_coordinates": lambda n, t: n.mc_route_between_coordinates(P, Q, SUNDAY, t, FACTORS),
    "mc_route_between_stops": lambda n, t: n.mc_route_between_stops("S2", "S3", SUNDAY, t, FACTORS),
    "mc_route_between_coordinates max_slower": lambda n, t: n.mc_route_between_coordinates(
        P, Q, SUNDAY, t, FACTORS, max_slower=0),
}
ARRIVE_BY_WALKS = {
    "route_between_coordinates arrive-by": lambda n, t: n.route_between_coordinates(P, Q, SUNDAY, t,
                                                                                    arrive_by=True),
}


def walk_seconds(net):
    [walk] = net.route_between_coordinates(P, Q, SUNDAY, clock_text(ORDINARY))
    return walk["arrival_s"] - walk["departure_s"]


@NO_SERVICE
@pytest.mark.parametrize("name", list(FORWARD_WALKS))
def test_a_walk_leaving_near_the_end_of_the_clock_fits_or_is_no_journey(walking, name):
    call = FORWARD_WALKS[name]
    seconds = walk_seconds(walking)
    assert seconds > 100
    [ordinary] = call(walking, clock_text(ORDINARY))
    assert ordinary["rides"] == 0 and ordinary["arrival_s"] == ORDINARY + seconds
    # Leaving so that the walk arrives a second before the end, it is the
    # ordinary walk, moved; a second later it would arrive on the end.
    latest = END - 1 - seconds
    assert call(walking, clock_text(latest)) == [moved(ordinary, latest - ORDINARY)]
    for departure in [latest + 1, END - 100, END - 2, END - 1, END]:
        assert call(walking, clock_text(departure)) == [], departure


@NO_SERVICE
@pytest.mark.parametrize("name", list(ARRIVE_BY_WALKS))
def test_a_walk_arriving_by_the_end_of_the_clock_fits_or_is_no_journey(walking, name):
    call = ARRIVE_BY_WALKS[name]
    seconds = walk_seconds(walking)
    [ordinary] = call(walking, clock_text(ORDINARY))
    assert ordinary["departure_s"] == ORDINARY - seconds and ordinary["arrival_s"] == ORDINARY
    for deadline in [END - 100, END - 1]:
        assert call(walking, clock_text(deadline)) == [moved(ordinary, deadline - ORDINARY)]
    assert call(walking, clock_text(END)) == []


@NO_SERVICE
def test_the_same_point_walks_nowhere_at_the_end_of_the_clock(walking):
    for arrive_by in [False, True]:
        [stay] = walking.route_between_coordinates(P, P, SUNDAY, clock_text(END - 1), arrive_by=arrive_by)
        assert stay["departure_s"] == stay["arrival_s"] == END - 1
        assert walking.route_between_coordinates(P, P, SUNDAY, clock_text(END), arrive_by=arrive_by) == []
    [stay] = walking.mc_route_between_coordinates(P, P, SUNDAY, clock_text(END - 1), FACTORS)
    assert stay["arrival_s"] == END - 1
    assert walking.mc_route_between_coordinates(P, P, SUNDAY, clock_text(END), FACTORS) == []


@NO_SERVICE
def test_point_frontiers_list_no_walk_past_the_end_of_the_clock(walking):
    # The frontier forms profile a window of departures, here of 1 s, which
    # must end before the end of the clock.
    seconds = walk_seconds(walking)

    def journeys(departure):
        matrix = walking.mc_frontier_matrix_from_points([P], [Q], SUNDAY, clock_text(departure), FACTORS, 1,
                                                        geometries=True)
        return matrix["journeys"][0][0]

    def rows(departure):
        table = walking.mc_frontier_table_from_points([P], [Q], SUNDAY, clock_text(departure), FACTORS, 1)
        return list(zip(table["departure_s"].tolist(), table["arrival_s"].tolist(), table["rides"].tolist()))

    [ordinary] = journeys(ORDINARY)
    latest = END - 1 - seconds
    assert journeys(latest) == [moved(ordinary, latest - ORDINARY)]
    assert rows(latest) == [(latest, END - 1, 0)]
    for departure in [latest + 1, END - 1]:
        assert journeys(departure) == [] and rows(departure) == [], departure


@NO_SERVICE
def test_travel_times_near_the_end_of_the_clock(walking):
    """Forward, a stop whose walk would end on the end of the clock is not
    reached; arrive-by, the walks to a deadline on the end arrive nowhere."""
    def forward(departure):
        return walking.travel_times_from_coordinate(P, SUNDAY, clock_text(departure))

    def arrive_by(deadline):
        return walking.travel_times_from_coordinate(P, SUNDAY, clock_text(deadline), arrive_by=True)

    walks = forward(ORDINARY)
    assert len(walks) > 2
    for departure in [END - 1 - max(walks.values()), END - 200, END - 1, END]:
        expected = {stop: s for stop, s in walks.items() if departure + s < END}
        assert forward(departure) == expected, departure
    walks_in = arrive_by(ORDINARY)
    assert len(walks_in) > 2
    assert arrive_by(END - 1) == walks_in
    assert arrive_by(END) == {}
    stop_walks = walking.travel_times_from_stop("S2", SUNDAY, clock_text(ORDINARY))
    for departure in [END - 1 - max(stop_walks.values()), END - 1, END]:
        expected = {stop: s for stop, s in stop_walks.items() if departure + s < END}
        assert walking.travel_times_from_stop("S2", SUNDAY, clock_text(departure)) == expected, departure
    assert walking.travel_times_from_stop("S2", SUNDAY, clock_text(END - 1), arrive_by=True) == {"S2": 0}
    assert walking.travel_times_from_stop("S2", SUNDAY, clock_text(END), arrive_by=True) == {}


# Rides close to the end of the clock: T8 leaves S1 395 s before the end and
# reaches S2 95 s before it (an egress walk of more than 94 s, or the
# footpath to S3, then passes the end); T9 leaves 300 s before the end and
# reaches S2 on it. SHIFT moves both an hour earlier, where everything fits.
SHIFT = 3600
LATE = [("R1", "T8", END - 395, ("S1", "S2"), 300), ("R1", "T9", END - 300, ("S1", "S2"), 300)]


def late_network(folder, shift):
    runs = RUNS + [(route, trip, start - shift, path, hop) for route, trip, start, path, hop in LATE]
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, runs_feed(STOPS, runs, ROUTES_TXT)))])
    net.set_transfers([FOOTPATH])
    net.set_trip_distances([(trip, [0.0, 900.0 + 100.0 * k], "shape_dist")
                            for k, trip in enumerate(["T1", "T2", "T3", "T8", "T9"])])
    net.set_street_network(*street_payload())
    return net


@pytest.fixture(scope="module")
def late(tmp_path_factory):
    """(network with the late runs, the same network with them an hour
    earlier)."""
    folder = tmp_path_factory.mktemp("clock_end_late")
    return late_network(folder / "late", 0), late_network(folder / "earlier", SHIFT)


LATE_FACTORS = FACTORS + [("T8", 50.0), ("T9", 10.0)]
S1, S2 = STOPS["S1"], STOPS["S2"]
# Forward forms over the late rides: call(net, clock text), giving journeys
# (or the oracle's (arrival, grams, rides) points, whose arrival comes first).
FORWARD_RIDES = {
    "route_between_coordinates S1-S2": lambda n, t: n.route_between_coordinates(S1, S2, DATE, t),
    "route_between_coordinates S1-S3": lambda n, t: n.route_between_coordinates(S1, Q, DATE, t),
    "route_between_stops S1-S2": lambda n, t: n.route_between_stops("S1", "S2", DATE, t),
    "route_between_stops S1-S3": lambda n, t: n.route_between_stops("S1", "S3", DATE, t),
    "mc_route_between_coordinates S1-S2": lambda n, t: n.mc_route_between_coordinates(S1, S2, DATE, t, LATE_FACTORS),
    "mc_route_between_coordinates S1-S3": lambda n, t: n.mc_route_between_coordinates(S1, Q, DATE, t, LATE_FACTORS),
    "mc_route_between_coordinates tbtr": lambda n, t: n.mc_route_between_coordinates(
        S1, Q, DATE, t, LATE_FACTORS, router="tbtr"),
    "mc_route_between_stops S1-S2": lambda n, t: n.mc_route_between_stops("S1", "S2", DATE, t, LATE_FACTORS),
    "mc_route_between_stops S1-S3": lambda n, t: n.mc_route_between_stops("S1", "S3", DATE, t, LATE_FACTORS),
    "mc_route_between_stops tbtr": lambda n, t: n.mc_route_between_stops(
        "S1", "S3", DATE, t, LATE_FACTORS, router="tbtr"),
    "mc_route_between_stops max_options": lambda n, t: n.mc_route_between_stops(
        "S1", "S3", DATE, t, LATE_FACTORS, max_options=1),
    "_route_with_access": lambda n, t: n._route_with_access([("S1", 10)], [("S2", 60), ("S3", 200)], DATE, t, 3),
    "_mc_route_with_access": lambda n, t: n._mc_route_with_access(
        [("S1", 10, 1.0, False)], [("S2", 60, 2.0), ("S3", 200, 0.0)], DATE, t, LATE_FACTORS, 3, 25.0),
    "_mc_route_with_access tbtr": lambda n, t: n._mc_route_with_access(
        [("S1", 10, 1.0, False)], [("S2", 60, 2.0), ("S3", 200, 0.0)], DATE, t, LATE_FACTORS, 3, 25.0,
        router="tbtr"),
    "_carriage_route": lambda n, t: n._carriage_route(
        [], [("S1", 10)], [], [("S2", 60), ("S3", 200)], DATE, t, 3, "allow", False),
    "pareto_oracle": lambda n, t: [list(point) for point in n.pareto_oracle("S1", "S3", DATE, t, LATE_FACTORS)],
}


def fitting(answer):
    """The journeys (or oracle points) that arrive before the end of the
    clock."""
    if answer and isinstance(answer[0], list):
        return [point for point in answer if point[0] < END]
    return [j for j in answer if j["arrival_s"] < END]


@pytest.mark.parametrize("name", list(FORWARD_RIDES))
def test_rides_near_the_end_of_the_clock_are_the_earlier_rides_that_still_fit(late, name):
    call = FORWARD_RIDES[name]
    net, earlier = late
    for departure in [END - 500, END - 396, END - 395, END - 300, END - 100, END - 1, END]:
        answer = call(net, clock_text(departure))
        before = call(earlier, clock_text(departure - SHIFT))
        if before and isinstance(before[0], list):
            expected = fitting([[point[0] + SHIFT, *point[1:]] for point in before])
        else:
            expected = fitting(moved(before, SHIFT))
            assert all(clock < END for clock in arrivals(answer)), departure
        assert answer == expected, departure


def test_the_late_rides_answer_where_they_fit(late):
    """Spot checks of the table above: what fits and what does not."""
    net, _ = late
    [ride] = net.route_between_stops("S1", "S2", DATE, clock_text(END - 500))
    assert (ride["departure_s"], ride["arrival_s"]) == (END - 500, END - 95)
    # The egress walk from S2 to the point takes a second, the direct walk
    # far longer than the time left: the ride alone.
    [ride] = net.mc_route_between_coordinates(S1, S2, DATE, clock_text(END - 500), LATE_FACTORS)
    assert ride["rides"] == 1 and ride["arrival_s"] == END - 94
    assert ride["legs"][-1]["departure_s"] == END - 95 and ride["legs"][-1]["arrival_s"] == END - 94
    # The footpath S2-S3 (120 s) and the walks to the point at S3 pass the
    # end after either ride; before, McRAPTOR cut them short to end on it.
    assert net.mc_route_between_stops("S1", "S3", DATE, clock_text(END - 500), LATE_FACTORS) == []
    assert net.mc_route_between_coordinates(S1, Q, DATE, clock_text(END - 500), LATE_FACTORS) == []
    assert net.route_between_coordinates(S1, Q, DATE, clock_text(END - 500)) == []
    # T9, the cleaner ride, reaches S2 on the end of the clock: between the
    # stops themselves, with no walk after it, it is no journey either.
    for router in ["raptor", "tbtr"]:
        [[cell]] = net.mc_frontier_matrix(["S1"], ["S2"], DATE, clock_text(END - 400), LATE_FACTORS, 1,
                                          router=router)
        assert [(j["departure_s"], j["arrival_s"], j["legs"][1]["trip_id"]) for j in cell] == \
            [(END - 400, END - 95, "T8")], router
        table = net.mc_frontier_table(["S1"], ["S2"], DATE, clock_text(END - 400), LATE_FACTORS, 1, router=router)
        assert table["arrival_s"].tolist() == [END - 95], router


# Arrive-by forms over the late rides: call(net, clock text).
ARRIVE_BY_RIDES = {
    "route_between_stops S1-S2": lambda n, t: n.route_between_stops("S1", "S2", DATE, t, arrive_by=True),
    "route_between_stops S1-S3": lambda n, t: n.route_between_stops("S1", "S3", DATE, t, arrive_by=True),
    "route_between_coordinates S1-S2": lambda n, t: n.route_between_coordinates(S1, S2, DATE, t, arrive_by=True),
    "_reverse_route_with_access": lambda n, t: n._reverse_route_with_access(
        [("S1", 10)], [("S2", 60), ("S3", 200)], DATE, t, 3),
}


@pytest.mark.parametrize("name", list(ARRIVE_BY_RIDES))
def test_arrive_by_near_the_end_of_the_clock(late, name):
    """A deadline a second before the end answers as the same deadline an
    hour earlier does (the early runs stay where they are); a deadline on
    the end answers the journeys that arrive before it, and nothing that
    arrives on it: the walk that would, or the ride T9, which reaches S2
    exactly then."""
    call = ARRIVE_BY_RIDES[name]
    net, earlier = late
    before_end = call(net, clock_text(END - 1))
    assert before_end == moved(call(earlier, clock_text(END - 1 - SHIFT)), SHIFT, above=2**31)
    on_end = call(net, clock_text(END))
    assert all(clock < END for clock in arrivals(on_end))
    assert on_end == [j for j in before_end if j["rides"] > 0]


def test_a_deadline_on_the_end_of_the_clock_keeps_the_rides_the_walk_no_longer_beats(late):
    net, _ = late
    # A second before the end the walk from S1 to S3 wins and the morning
    # ride, leaving earlier than the walk, goes; on the end the walk is no
    # journey, so the morning ride is the latest that arrives.
    [walk] = net.route_between_coordinates(S1, Q, DATE, clock_text(END - 1), arrive_by=True)
    assert walk["rides"] == 0 and walk["arrival_s"] == END - 1
    [ride] = net.route_between_coordinates(S1, Q, DATE, clock_text(END), arrive_by=True)
    assert ride["rides"] == 1 and ride["departure_s"] == 8 * 3600


def test_arrive_by_travel_times_at_the_end_of_the_clock(late):
    """T9 reaches S2 on the end of the clock: no journey, so S1's time is
    T8's 300 s (it used to read 299, T9's ride cut a second short); S2
    itself, which would arrive on the end, has none."""
    net, earlier = late
    assert net.travel_times_from_stop("S2", DATE, clock_text(END), arrive_by=True) == {"S1": 300}
    assert net.travel_times_from_stop("S2", DATE, clock_text(END - 1), arrive_by=True) == {"S1": 300, "S2": 0}
    assert earlier.travel_times_from_stop("S2", DATE, clock_text(END - SHIFT), arrive_by=True) == \
        {"S1": 300, "S2": 0}
