"""Ctrl-C during a long batched call: KeyboardInterrupt arrives promptly, the
workers stop between origins, and the process goes on working."""

import textwrap

from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child

DATE = "2024-05-06"  # a Monday
SIDE = 40  # a SIDE x SIDE grid of stops


def grid_feed():
    """A grid of stops with a line along every row and every column, both
    ways, every 15 minutes from 06:00 to 11:00: many origins and plenty of
    transfers, so a matrix over every stop and many departure slots runs for
    a long while."""
    return stop_grid_feed(SIDE, 6 * 3600, 11 * 3600)


CHILD = textwrap.dedent(
    """
    import signal, sys, time
    import tarnio

    # A child started from a background job inherits an ignored SIGINT, and
    # Python then installs no handler of its own: restore the usual one.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    network = tarnio.TransportNetwork.from_gtfs([sys.argv[1]])
    stops = [stop for stop, _, _ in network.stops]
    slots = [f"{h:02d}:{m:02d}:00" for h in range(6, 10) for m in range(0, 60, 5)]

    # The whole job's length, projected from a small part of it.
    start = time.monotonic()
    network.travel_time_matrix(stops[:100], "{date}", slots[:4], workers=1)
    projected = (time.monotonic() - start) * len(stops) / 100 * len(slots) / 4
    print("projected", projected, flush=True)

    start = time.monotonic()
    try:
        network.travel_time_matrix(stops, "{date}", slots, workers=1)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic() - start, flush=True)
    # The process is intact: the network and the pool still work.
    print("again", network.travel_time_matrix(stops[:3], "{date}", "08:00:00", workers=2).shape, flush=True)
    """
).replace("{date}", DATE)


def test_ctrl_c_stops_a_long_matrix_promptly(tmp_path):
    feed = write_feed_dir(tmp_path / "grid", grid_feed())
    (first, projected), (word, elapsed), answered, rest = interrupt_child(CHILD, [str(feed)], 0.5)
    assert first == "projected"
    assert word == "interrupted"
    # Answered within a few poll intervals, long before the job would end
    # (relative to the job's own projected length, so a loaded machine that
    # slows both does not fail the test).
    assert answered < max(2.0, float(projected) / 5)
    assert float(projected) > 5 * float(elapsed)
    assert rest == f"again ({3}, {SIDE * SIDE})\n"
