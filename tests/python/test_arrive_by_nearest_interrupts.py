"""Ctrl-C during a long nearest-of-set call, from stops and from points, on
one worker and on four: the call is one backward search seeded with every
destination, then a scan per origin, and KeyboardInterrupt arrives within
about a second of the signal; a later call answers as before."""

import pytest

from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child

DATE = "2024-05-06"  # a Monday
SIDE = 34  # a SIDE x SIDE grid of stops, every one a destination: a call of seconds

CHILD = """
import signal, sys
import tarnio
from interrupting import report_interruption
from street_payloads import stop_grid_streets

signal.signal(signal.SIGINT, signal.default_int_handler)
feed, form, workers, side = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
net = tarnio.TransportNetwork.from_gtfs([feed])
vertices, streets = stop_grid_streets(side)
net.set_street_network(*streets)
stops = [stop for stop, _, _ in net.stops]
points = [(lat, lon) for _, lat, lon in net.stops][: side * side]

if form == "stops":
    def nearest(destinations):
        return net._arrive_by_nearest(stops, destinations, "{date}", "23:00:00", 7, [], [], [], workers=workers)
    everything, small = stops, stops[::97]
else:
    def nearest(destinations):
        got = net._arrive_by_nearest_points(points, destinations, "{date}", "23:00:00", max_walking_time=600.0,
                                            workers=workers)
        return got["costs"], got["seeds"]
    everything, small = points, points[::97]

before = nearest(small)
print("started", flush=True)
report_interruption(lambda: nearest(everything))
print("again", nearest(small) == before, flush=True)
""".replace("{date}", DATE)


@pytest.fixture(scope="module")
def feed(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("nearest_interrupts") / "grid",
                          stop_grid_feed(SIDE, 5 * 3600, 23 * 3600))


@pytest.mark.parametrize("workers", [1, 4])
@pytest.mark.parametrize("form", ["stops", "points"])
def test_ctrl_c_stops_a_long_nearest_call_within_a_second(feed, form, workers):
    first, (word, elapsed), answered, rest = interrupt_child(CHILD, [str(feed), form, str(workers), str(SIDE)], 1.0,
                                                              hang=60.0)
    assert first == ["started"]
    assert word == "interrupted", (word, elapsed)
    assert answered < 1.5
    assert rest == "again True\n"
