"""Every call that profiles a window of departures (or of deadlines) at the
end of the 32-bit router clock: a window whose last second is 4294967294
answers as the same window does at an ordinary hour, and one second more
is refused before any search. A window past the clock used to answer
quietly without the origin's own cell, or with no journeys at all.

The grid's trips run on weekdays only, so on a Sunday nothing rides, and
between a stop or a point and itself (or the stop F, which nothing
reaches) the answer is the same at any clock: the zero-second cells and
walks that a window at the clock's end can still hold."""

import pytest

from conftest import grid_with_streets
from feeds import GRID_RUNS
from street_payloads import POINT_A

SUNDAY = "2024-05-05"
CLOCK_END = 4294967295  # the last clock, which stands for "never"
ORDINARY = 8 * 3600
FORWARD = "departure + window overflows the router clock; narrow the window"
BACKWARD = "the arrival window overflows the router clock; narrow it"
# On purpose: nothing runs on the date.
pytestmark = pytest.mark.filterwarnings(f"ignore:no service runs on {SUNDAY}:UserWarning")
# Fields that hold a clock rather than a duration.
CLOCKS = {"departure_s", "arrival_s"}

FACTORS = [(trip, 50.0) for _, trip, _, _, _ in GRID_RUNS]
RULES = {
    "route_type": [0, 0], "route_fare": [2.0, 3.0], "unlimited_transfers": [False],
    "allow_same_route": [False], "pair_fare": [4.0], "max_discounted_transfers": 1,
    "transfer_allowance": 3600.0, "fare_cap": float("nan"),
}
ZONES = {"stop_zone": [0, 0, 1, 1, 1, 0], "products": [(2.5, 0b11, 3600.0, 4294967295)]}
STOPS = ["A", "F"]
POINTS = [POINT_A]


def clock_text(seconds):
    return f"{seconds // 3600}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}"


# (call, arrive-by) per windowed call: call(net, clock text, window).
CALLS = {
    "route_between_stops": (lambda n, t, w: n.route_between_stops("A", "A", SUNDAY, t, window=w), False),
    "route_between_stops arrive-by": (
        lambda n, t, w: n.route_between_stops("A", "A", SUNDAY, t, window=w, arrive_by=True), True),
    "route_between_coordinates": (
        lambda n, t, w: n.route_between_coordinates(POINT_A, POINT_A, SUNDAY, t, window=w), False),
    "route_between_coordinates arrive-by": (
        lambda n, t, w: n.route_between_coordinates(POINT_A, POINT_A, SUNDAY, t, window=w, arrive_by=True), True),
    "mc_route_between_stops": (
        lambda n, t, w: n.mc_route_between_stops("A", "A", SUNDAY, t, FACTORS, window=w), False),
    "mc_route_between_coordinates": (
        lambda n, t, w: n.mc_route_between_coordinates(POINT_A, POINT_A, SUNDAY, t, FACTORS, window=w), False),
    "mc_frontier_matrix": (lambda n, t, w: n.mc_frontier_matrix(STOPS, STOPS, SUNDAY, t, FACTORS, w), False),
    "mc_frontier_table": (lambda n, t, w: n.mc_frontier_table(STOPS, STOPS, SUNDAY, t, FACTORS, w), False),
    "mc_frontier_matrix_from_points": (
        lambda n, t, w: n.mc_frontier_matrix_from_points(POINTS, POINTS, SUNDAY, t, FACTORS, w), False),
    "mc_frontier_table_from_points": (
        lambda n, t, w: n.mc_frontier_table_from_points(POINTS, POINTS, SUNDAY, t, FACTORS, w), False),
    "travel_time_percentiles": (
        lambda n, t, w: n.travel_time_percentiles(STOPS, SUNDAY, t, w, [0.0, 50.0, 100.0]), False),
    "travel_time_percentiles_from_points": (
        lambda n, t, w: n.travel_time_percentiles_from_points(POINTS, POINTS, SUNDAY, t, w, [50.0]), False),
    "_arrive_by_time_percentiles": (
        lambda n, t, w: n._arrive_by_time_percentiles(STOPS, STOPS, SUNDAY, t, w, [50.0]), True),
    "_arrive_by_time_percentiles_from_points": (
        lambda n, t, w: n._arrive_by_time_percentiles_from_points(POINTS, POINTS, SUNDAY, t, w, [50.0]), True),
    "_arrive_by_percentile_reaches": (
        lambda n, t, w: n._arrive_by_percentile_reaches([("A", 0)], SUNDAY, t, w, 50.0, 7, [], [], []), True),
    "least_cost_matrix": (lambda n, t, w: n.least_cost_matrix(STOPS, SUNDAY, t, w, FACTORS), False),
    "least_cost_matrix pareto": (
        lambda n, t, w: n.least_cost_matrix(STOPS, SUNDAY, t, w, FACTORS, candidates="pareto"), False),
    "least_cost_matrix fare": (
        lambda n, t, w: n.least_cost_matrix(STOPS, SUNDAY, t, w, FACTORS, objective="fare", fares=RULES), False),
    "least_cost_matrix_from_points": (
        lambda n, t, w: n.least_cost_matrix_from_points(POINTS, POINTS, SUNDAY, t, w, FACTORS), False),
    "_arrive_by_least_cost_matrix": (
        lambda n, t, w: n._arrive_by_least_cost_matrix(STOPS, SUNDAY, t, w, FACTORS), True),
    "_arrive_by_least_cost_matrix_from_points": (
        lambda n, t, w: n._arrive_by_least_cost_matrix_from_points(POINTS, POINTS, SUNDAY, t, w, FACTORS), True),
    "_fare_frontier_table": (
        lambda n, t, w: n._fare_frontier_table(STOPS, STOPS, SUNDAY, t, w, RULES, [1.0, 5.0]), False),
    "_fare_frontier_table stepped": (
        lambda n, t, w: n._fare_frontier_table(STOPS, STOPS, SUNDAY, t, w, RULES, [5.0], departure_step=7), False),
    "_zone_fare_frontier_table": (
        lambda n, t, w: n._zone_fare_frontier_table(STOPS, STOPS, SUNDAY, t, w, ZONES, [5.0]), False),
    "_fare_frontier_table_from_points": (
        lambda n, t, w: n._fare_frontier_table_from_points(POINTS, POINTS, SUNDAY, t, w, RULES, [5.0]), False),
    "_zone_fare_frontier_table_from_points": (
        lambda n, t, w: n._zone_fare_frontier_table_from_points(POINTS, POINTS, SUNDAY, t, w, ZONES, [5.0]), False),
}


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    network = grid_with_streets(tmp_path_factory)
    network.set_trip_distances([(trip, [0.0, 1000.0, 2000.0][:len(path)], "shape_dist")
                                for _, trip, _, path, _ in GRID_RUNS])
    return network


def plain(value, start, clock=False):
    """The answer as plain Python values, clocks counted from `start`."""
    if hasattr(value, "tolist"):
        value = value.tolist()
    if isinstance(value, dict):
        return {key: plain(item, start, key in CLOCKS) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item, start, clock) for item in value]
    return value - start if clock else value


@pytest.mark.parametrize("window", [1, 15, 60, 3600])
@pytest.mark.parametrize("name", list(CALLS))
def test_a_window_ending_on_the_clock_answers_one_second_more_is_refused(net, name, window):
    call, arrive_by = CALLS[name]
    start = CLOCK_END - window  # the window's last second is 4294967294
    ordinary = plain(call(net, clock_text(ORDINARY), window), ORDINARY)
    # repr, so that NaN cells compare equal
    assert repr(plain(call(net, clock_text(start), window), start)) == repr(ordinary)
    with pytest.raises(ValueError) as refused:
        call(net, clock_text(start), window + 1)
    assert str(refused.value) == (BACKWARD if arrive_by else FORWARD)
    with pytest.raises(ValueError) as refused:
        call(net, clock_text(start + 1), window)
    assert str(refused.value) == (BACKWARD if arrive_by else FORWARD)
