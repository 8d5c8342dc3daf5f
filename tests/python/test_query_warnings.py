"""Queries whose answer is almost surely not what the caller meant warn
once per call and answer as they would without the warning: a date on which
no service runs, and point lists that mostly do not snap (latitude and
longitude swapped)."""

import warnings

import numpy as np
import pytest

from conftest import grid_with_streets
from street_payloads import POINT_A, POINT_B, POINT_C

SERVICE_DAY = "2024-05-06"
NO_SERVICE_DAY = "2030-01-01"
POINTS = [POINT_A, POINT_B, POINT_C]
SWAPPED = [(lon, lat) for lat, lon in POINTS]  # only (0, 0) still lies on the street
NEAR = dict(max_snap_distance=500.0)


@pytest.fixture(scope="module")
def streets(tmp_path_factory):
    return grid_with_streets(tmp_path_factory)


DATED_CALLS = {
    "travel_time_matrix": lambda net, date: net.travel_time_matrix(["A", "D"], date, "07:00:00"),
    "travel_time_percentiles": lambda net, date: net.travel_time_percentiles(["A"], date, "07:00:00", 30, [50]),
    "travel_time_matrix_from_points": lambda net, date: net.travel_time_matrix_from_points(
        POINTS, POINTS, date, ["07:00:00", "07:10:00"]),
    "route_between_stops": lambda net, date: net.route_between_stops("A", "C", date, "07:00:00"),
    "route_between_coordinates": lambda net, date: net.route_between_coordinates(POINT_A, POINT_C, date, "07:00:00"),
    "travel_times_from_stop": lambda net, date: net.travel_times_from_stop("A", date, "07:00:00"),
}


def calls_warnings(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught if issubclass(w.category, UserWarning)]


def same(a, b):
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, np.ndarray):
        return a.tobytes() == b.tobytes() and a.shape == b.shape
    return a == b


@pytest.mark.parametrize("name", DATED_CALLS)
def test_a_date_without_service_warns_once_and_answers_as_before(streets, name):
    call = DATED_CALLS[name]
    result, messages = calls_warnings(lambda: call(streets, NO_SERVICE_DAY))
    assert messages == [f"no service runs on {NO_SERVICE_DAY} in any feed: only walking reaches anything "
                        "(is the date inside the feeds' calendars?)"]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert same(result, call(streets, NO_SERVICE_DAY))
    _, messages = calls_warnings(lambda: call(streets, SERVICE_DAY))
    assert messages == []


def test_the_day_after_the_calendar_still_counts_its_after_midnight_runs(streets):
    # The grid feed runs on weekdays; a late R1 run crosses midnight, so a
    # Saturday still has service from Friday's runs.
    _, messages = calls_warnings(lambda: streets.travel_time_matrix(["A"], "2024-05-11", "00:05:00"))
    assert messages == []
    _, messages = calls_warnings(lambda: streets.travel_time_matrix(["A"], "2024-05-12", "00:05:00"))
    assert len(messages) == 1


POINT_CALLS = {
    "travel_time_matrix_from_points": lambda net, o, d: net.travel_time_matrix_from_points(
        o, d, SERVICE_DAY, ["07:00:00", "07:10:00"], **NEAR),
    "travel_time_percentiles_from_points": lambda net, o, d: net.travel_time_percentiles_from_points(
        o, d, SERVICE_DAY, "07:00:00", 20, [50, 90], **NEAR),
    "_arrive_by_time_matrix_from_points": lambda net, o, d: net._arrive_by_time_matrix_from_points(
        o, d, SERVICE_DAY, "08:00:00", **NEAR),
    "_arrive_by_time_percentiles_from_points": lambda net, o, d: net._arrive_by_time_percentiles_from_points(
        o, d, SERVICE_DAY, "08:00:00", 20, [50], **NEAR),
}


@pytest.mark.parametrize("name", POINT_CALLS)
def test_points_mostly_unsnapped_warn_once_with_the_order_hint(streets, name):
    call = POINT_CALLS[name]
    result, messages = calls_warnings(lambda: call(streets, SWAPPED, SWAPPED))
    assert messages == ["4 of 6 points lie farther than max_snap_distance from the walking network and were left "
                        "unsnapped: points are (latitude, longitude) pairs"]
    assert result["unsnapped_from"].tolist() == [1, 2] and result["unsnapped_to"].tolist() == [1, 2]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert same(result, call(streets, SWAPPED, SWAPPED))
    # Half unsnapped is not "most": (A, swapped B) against (swapped C, A).
    _, messages = calls_warnings(lambda: call(streets, [POINT_A, SWAPPED[1]], [SWAPPED[2], POINT_A]))
    assert messages == []
    _, messages = calls_warnings(lambda: call(streets, POINTS, POINTS))
    assert messages == []


def test_an_error_filter_turns_the_warning_into_the_calls_exception(streets):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="no service runs on 2030-01-01"):
            streets.travel_time_matrix(["A"], NO_SERVICE_DAY, "07:00:00")
