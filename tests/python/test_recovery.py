import warnings

import pytest

from tarnio import _tarnio
from conftest import write_feed_dir
from feeds import line_feed

TransportNetwork = _tarnio.TransportNetwork

STOPS = (
    "stop_id,stop_name,stop_lat,stop_lon\n"
    "S1,Stop S1,-30.0,-51.0\n"
    "SX,Broken,north,-51.0\n"
    "S2,Stop S2,-29.99,-50.99\n"
    "S3,Stop S3,-29.98,-50.98\n"
)


def test_a_bad_coordinate_costs_its_stop_and_trips_not_the_network(tmp_path):
    files = line_feed(trips=(("T1", "08:00:00"),))
    files["stops.txt"] = STOPS
    files["trips.txt"] += "R1,WD,T2\n"
    files["stop_times.txt"] += "T2,09:00:00,09:00:00,SX,1\nT2,09:05:00,09:05:00,S2,2\n"
    path = str(write_feed_dir(tmp_path / "a", files))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        net = TransportNetwork.from_gtfs([path])

    byte = STOPS.index("SX,")
    expected = (
        f"{path}: dropped 1 row(s) of stops.txt that failed to parse (first at line 3: "
        f"CSV deserialize error: record 2 (line: 3, byte: {byte}): field 2: 'north' is not a valid number) "
        "and the 1 trip(s) they belong to"
    )
    assert [str(w.message) for w in caught] == [expected]
    assert all(w.category is UserWarning for w in caught)
    assert [s[0] for s in net.stops] == ["S1", "S2", "S3"]
    assert net.trip_ids == ["T1"]


def two_trips():
    return line_feed(trips=(("T1", "08:00:00"), ("T2", "09:00:00")))


def broken_stop_time(files):
    row = "T2,09:05:00,09:05:00,S2,"
    files["stop_times.txt"] = files["stop_times.txt"].replace(row + "2\n", row + "two\n")


def broken_trip(files):
    header = "route_id,service_id,trip_id"
    files["trips.txt"] = files["trips.txt"].replace(header, header + ",direction_id") + "R1,WD,T3,extra\n"
    files["stop_times.txt"] += "T3,10:00:00,10:00:00,S1,1\nT3,10:05:00,10:05:00,S2,2\n"


def broken_route(files):
    files["routes.txt"] += "R2,,R2,Line R2,bus\n"
    files["trips.txt"] += "R2,WD,T3\n"
    files["stop_times.txt"] += "T3,10:00:00,10:00:00,S1,1\nT3,10:05:00,10:05:00,S2,2\n"


def broken_calendar_row(files):
    files["calendar.txt"] += "WE,0,0,0,0,0,x,1,20240101,20241231\n"


@pytest.mark.parametrize("break_feed, file, suffix, trips", [
    (broken_stop_time, "stop_times.txt", " and the 1 trip(s) they belong to", ["T1"]),
    (broken_trip, "trips.txt", " and the 1 trip(s) they belong to", ["T1", "T2"]),
    (broken_route, "routes.txt", " and the 1 trip(s) they belong to", ["T1", "T2"]),
    (broken_calendar_row, "calendar.txt", "; 1 service(s) lost a row", ["T1", "T2"]),
])
def test_a_failing_row_drops_what_it_leaves_incomplete(tmp_path, break_feed, file, suffix, trips):
    # A stop_times.txt or trips.txt row takes its whole trip with it, a
    # routes.txt row its route's trips; a calendar row only itself.
    files = two_trips()
    break_feed(files)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    [message] = [str(w.message) for w in caught]
    assert f"dropped 1 row(s) of {file} that failed to parse" in message and message.endswith(suffix)
    assert net.trip_ids == trips
