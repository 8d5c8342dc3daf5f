"""Feeds that fail a build as a whole, as TransportNetwork.from_gtfs reports
them: a row the reader cannot read, a feed whose merge fails before a later
path is read, and frequencies that would expand one feed past its budget."""

import pytest

import tarnio
from conftest import write_feed_dir
from feeds import line_feed


def stop_name_not_utf8(tmp_path):
    # Every other row of stops.txt is sound: the one row the reader fails on
    # is not given up, it leaves the table unrepaired.
    files = line_feed()
    text = files["stops.txt"].encode().replace(b"Stop S2", b"Stop \xff")
    files["stops.txt"] = text
    path = str(write_feed_dir(tmp_path / "feed", files))
    byte = text.index(b"S2,")
    return [path], (f"could not read GTFS feed '{path}': impossible to read csv file 'stops.txt': CSV deserialize "
                    f"error: record 2 (line: 3, byte: {byte}): field 1: invalid utf-8 sequence")


def unknown_route_then_missing_path(tmp_path):
    # The first feed is merged before the second path is looked at.
    files = line_feed()
    files["trips.txt"] = "route_id,service_id,trip_id\nR9,WD,T1\n"
    path = str(write_feed_dir(tmp_path / "feed", files))
    return [path, str(tmp_path / "nonexistent")], "trip 'T1' references unknown route 'R9'"


def frequencies_past_the_feeds_budget(tmp_path):
    # 50,000,400 runs of a 2-stop template: 800 stop times past 100 M,
    # refused before any run is built.
    files = line_feed(stops=("S1", "S2"))
    files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs\nT1,00:00:00,13889:00:00,1\n"
    path = str(write_feed_dir(tmp_path / "feed", files))
    return [path], "expanding frequencies.txt would create more than 100000000 stop times (reached at trip 'T1')"


@pytest.mark.parametrize("case", [stop_name_not_utf8, unknown_route_then_missing_path,
                                  frequencies_past_the_feeds_budget])
def test_a_failing_feed_stops_the_build_with_its_own_error(tmp_path, case):
    paths, expected = case(tmp_path)
    with pytest.raises(ValueError) as raised:
        tarnio.TransportNetwork.from_gtfs(paths)
    assert str(raised.value) == expected
