"""Feeds that fail a build as a whole, as TransportNetwork.from_gtfs reports
them: a row the reader cannot read, a feed whose merge fails before a later
path is read, frequencies that would expand one feed past its budget, and
paths that name nothing or that the system cannot look at."""

import errno
import os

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
    # refused before any run is built; the refusal names the feed.
    files = line_feed(stops=("S1", "S2"))
    files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs\nT1,00:00:00,13889:00:00,1\n"
    path = str(write_feed_dir(tmp_path / "feed", files))
    return [path], (f"could not read GTFS feed 0 '{path}': expanding frequencies.txt would create more than "
                    "100000000 stop times (reached at trip 'T1')")


def frequencies_past_the_second_feeds_budget(tmp_path):
    # Two feeds alike but for the second's frequencies: the refusal says
    # which of them passed its budget.
    plain = str(write_feed_dir(tmp_path / "plain", line_feed(stops=("S1", "S2"))))
    files = line_feed(stops=("S1", "S2"))
    files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs\nT1,00:00:00,13889:00:00,1\n"
    path = str(write_feed_dir(tmp_path / "frequent", files))
    return [plain, path], (f"could not read GTFS feed 1 '{path}': expanding frequencies.txt would create more than "
                           "100000000 stop times (reached at trip 'T1')")


LOOP = f"impossible to read file: {os.strerror(errno.ELOOP)} (os error {errno.ELOOP})"


def symbolic_link_loop(tmp_path):
    # The system cannot say what the path is: its reason, as loads give it.
    (tmp_path / "a").symlink_to("b")
    (tmp_path / "b").symlink_to("a")
    path = str(tmp_path / "a")
    return [path], f"could not read GTFS feed '{path}': {LOOP}"


def link_to_itself(tmp_path):
    (tmp_path / "self").symlink_to("self")
    path = str(tmp_path / "self")
    return [path], f"could not read GTFS feed '{path}': {LOOP}"


def inside_a_symbolic_link_loop(tmp_path):
    (tmp_path / "a").symlink_to("b")
    (tmp_path / "b").symlink_to("a")
    path = str(tmp_path / "a" / "feed.zip")
    return [path], f"could not read GTFS feed '{path}': {LOOP}"


def missing_path(tmp_path):
    # A path that names nothing is neither a file nor a directory.
    path = str(tmp_path / "nowhere" / "feed.zip")
    return [path], f"could not read GTFS feed '{path}': Could not read GTFS: {path} is neither a file nor a directory"


@pytest.mark.parametrize("case", [stop_name_not_utf8, unknown_route_then_missing_path,
                                  frequencies_past_the_feeds_budget, frequencies_past_the_second_feeds_budget,
                                  symbolic_link_loop, link_to_itself,
                                  inside_a_symbolic_link_loop, missing_path])
def test_a_failing_feed_stops_the_build_with_its_own_error(tmp_path, case):
    paths, expected = case(tmp_path)
    with pytest.raises(ValueError) as raised:
        tarnio.TransportNetwork.from_gtfs(paths)
    assert str(raised.value) == expected
