"""Ctrl-C during a long batched call: KeyboardInterrupt arrives promptly, the
workers stop between origins, and the process goes on working."""

import os
import subprocess
import sys
import textwrap

import pytest

from conftest import write_feed_dir
from feeds import line_feed as feeds_line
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
    from interrupting import report_interruption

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

    report_interruption(lambda: network.travel_time_matrix(stops, "{date}", slots, workers=1))
    # The process is intact: the network and the pool still work.
    print("again", network.travel_time_matrix(stops[:3], "{date}", "08:00:00", workers=2).shape, flush=True)
    """
).replace("{date}", DATE)


def interrupted_promptly(script, feed):
    """What the child printed after its interrupted call, once checked that
    the call was interrupted within a few poll intervals, long before the job
    would end (relative to the job's own projected length, so a loaded
    machine that slows both does not fail the test)."""
    (first, projected), (word, elapsed), answered, rest = interrupt_child(script, [str(feed)], 0.5)
    assert first == "projected"
    assert word == "interrupted"
    assert answered < max(2.0, float(projected) / 5)
    assert float(projected) > 5 * float(elapsed)
    return rest


def test_ctrl_c_stops_a_long_matrix_promptly(tmp_path):
    feed = write_feed_dir(tmp_path / "grid", grid_feed())
    assert interrupted_promptly(CHILD, feed) == f"again ({3}, {SIDE * SIDE})\n"


# The same for accessibility from stops: its row phase, over every stop
# many times, is the long part.
ACCESSIBILITY_CHILD = CHILD.replace(
    f'network.travel_time_matrix(stops[:100], "{DATE}", slots[:4], workers=1)', "sums(stops[:100] * 4)"
).replace(f'network.travel_time_matrix(stops, "{DATE}", slots, workers=1)', "sums(stops * len(slots))").replace(
    "# The whole job's length",
    "def sums(origins):\n"
    f"    return network._accessibility_from_stops(origins, stops, [1.0] * len(stops), 1, [3600.0], 'step', None, "
    f"'{DATE}', '08:00:00', 7, 'raptor', [], [], [], 3.6, 7200.0, 1600.0, workers=1)\n\n"
    "# The whole job's length",
)


def test_ctrl_c_stops_accessibility_from_stops_promptly(tmp_path):
    assert "sums(stops * len(slots))" in ACCESSIBILITY_CHILD
    feed = write_feed_dir(tmp_path / "grid", grid_feed())
    assert interrupted_promptly(ACCESSIBILITY_CHILD, feed) == f"again ({3}, {SIDE * SIDE})\n"


# The same for the carriage matrix: two planes searched per origin.
CARRIAGE_CHILD = CHILD.replace(
    f'network.travel_time_matrix(stops[:100], "{DATE}", slots[:4], workers=1)', "carriage(stops[:100])"
).replace(f'network.travel_time_matrix(stops, "{DATE}", slots, workers=1)', "carriage(stops * 12)").replace(
    "# The whole job's length",
    "def carriage(origins):\n"
    "    return network._carriage_time_matrix([[(s, 0, False)] for s in origins], [[(s, 0)] for s in origins], "
    f"[[(s, 0)] for s in stops[:10]], [[(s, 0)] for s in stops[:10]], '{DATE}', '08:00:00', 7, 'allow', "
    "workers=1)\n\n"
    "# The whole job's length",
).replace("len(stops) / 100 * len(slots) / 4", "len(stops) * 12 / 100")


def test_ctrl_c_stops_a_long_carriage_matrix_promptly(tmp_path):
    assert "carriage(stops * 12)" in CARRIAGE_CHILD and "len(stops) * 12 / 100" in CARRIAGE_CHILD
    feed = write_feed_dir(tmp_path / "grid", grid_feed())
    assert interrupted_promptly(CARRIAGE_CHILD, feed) == f"again ({3}, {SIDE * SIDE})\n"


ARTIFACT_CHILD = textwrap.dedent(
    """
    import os, signal, sys, threading, time
    from tarnio import StreetNetwork, TransportNetwork
    from street_payloads import payload

    signal.signal(signal.SIGINT, signal.default_int_handler)
    feed, folder, kind = sys.argv[1:4]

    # A grid of 11 km streets, each densified into about a hundred
    # coordinates: a street section of tens of megabytes, so that a save
    # takes a while before it renames its file over the destination.
    side = 80
    vertices = [(-30.0 + r * 0.1, -51.0 + c * 0.1) for r in range(side) for c in range(side)]
    edges = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)]
    edges += [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]
    streets = payload(vertices, edges)

    def attributes(e):
        return [12] * e, [0] * e, [0] * e, [0] * e, [31] * e, [31] * e, [0] * e, [0] * e

    # The object saved, a small one whose file the interrupted saves must
    # leave in place, and what a load of the saved file reports.
    if kind == "network":
        network = TransportNetwork.from_gtfs([feed])
        network.set_street_network(*streets)
        small = TransportNetwork.from_gtfs([feed])
        loaded = lambda path: TransportNetwork.load(path).stop_count
    else:
        count, rows, offsets, lons, lats, _ = streets
        network = StreetNetwork(count, rows, offsets, lons, lats, *attributes(len(rows)))
        small = StreetNetwork(2, [(0, 1, 1.0)], [0, 2], [0.0, 0.0], [0.0, 0.001], *attributes(1))
        loaded = lambda path: StreetNetwork.load(path).vertex_count

    def interrupted_after(delay, call):
        # The outcome, and the seconds from the signal to the call's end.
        sent = []
        timer = threading.Timer(delay, lambda: (sent.append(time.monotonic()), os.kill(os.getpid(), signal.SIGINT)))
        timer.start()
        try:
            call()
            outcome = "finished"
        except KeyboardInterrupt:
            outcome = "interrupted"
        ended = time.monotonic()
        timer.join()
        time.sleep(0.05)  # a signal sent after the call ends raises here, outside it
        return outcome, ended - sent[0]

    def in_folder():
        return sorted(os.listdir(folder))

    target = os.path.join(folder, "net.tarnio")
    small.save(target)
    before = open(target, "rb").read()
    # The quickest of a few saves: one slowed by the disk must not place
    # the interrupts below after the commit of a quicker one.
    durations = []
    for _ in range(3):
        start = time.monotonic()
        network.save(os.path.join(folder, "probe.tarnio"))
        durations.append(time.monotonic() - start)
    duration = min(durations)
    os.remove(os.path.join(folder, "probe.tarnio"))
    print("save", duration, flush=True)
    slowest = 0.0
    for fraction in (0.05, 0.3):
        # On a busy machine the timer may fire only after the save has
        # committed: that save finished as it should, so put the small
        # network back and interrupt another one.
        for _ in range(5):
            try:
                outcome, answered = interrupted_after(duration * fraction, lambda: network.save(target))
            except KeyboardInterrupt:
                outcome, answered = "after", None
            if outcome == "interrupted":
                slowest = max(slowest, answered)
                break
            small.save(target)
            before = open(target, "rb").read()
        print(outcome, open(target, "rb").read() == before, in_folder(), flush=True)
    print("answered", slowest, flush=True)
    # The process goes on: a save and a load work again.
    network.save(target)
    print("again", loaded(target), in_folder(), flush=True)
    """
)


@pytest.mark.parametrize("kind, loaded", [("network", 3), ("streets", 6400)])
def test_ctrl_c_before_a_save_commits_changes_nothing(tmp_path, kind, loaded):
    feed = write_feed_dir(tmp_path / "feed", feeds_line())
    folder = tmp_path / "out"
    folder.mkdir()
    done = subprocess.run([sys.executable, *subprocess._args_from_interpreter_flags(), "-c", ARTIFACT_CHILD,
                           str(feed), str(folder), kind], capture_output=True, text=True, timeout=300,
                          env={**os.environ, "PYTHONPATH": os.path.dirname(__file__)})
    assert done.returncode == 0, done.stderr[-3000:]
    lines = done.stdout.splitlines()
    assert float(lines[0].split()[1]) > 0.1, "the save is too short to interrupt in its middle"
    # Interrupted before the rename, the save raised within about a
    # second, the destination kept its bytes and the staged file is gone.
    assert lines[1:3] == ["interrupted True ['net.tarnio']"] * 2
    assert float(lines[3].split()[1]) < 1.5
    assert lines[4] == f"again {loaded} ['net.tarnio']"


COST_CHILD = textwrap.dedent(
    """
    import signal, sys, time
    import tarnio
    from interrupting import report_interruption
    from trip_geometry import crow_fly_distances

    signal.signal(signal.SIGINT, signal.default_int_handler)

    network = tarnio.TransportNetwork.from_gtfs([sys.argv[1]])
    network.set_trip_distances(crow_fly_distances(network, [sys.argv[1]]))
    stops = [stop for stop, _, _ in network.stops]
    slots = [f"{h:02d}:{m:02d}:00" for h in range(6, 10) for m in range(0, 60, 5)]

    start = time.monotonic()
    network.travel_cost_matrix(stops[:100], "{date}", slots[:4], [], workers=1)
    projected = (time.monotonic() - start) * len(stops) / 100 * len(slots) / 4
    print("projected", projected, flush=True)

    report_interruption(lambda: network.travel_cost_matrix(stops, "{date}", slots, [], workers=1))
    again = network.travel_cost_matrix(stops[:3], "{date}", "08:00:00", [], workers=2)
    print("again", sorted(set(again["from"].tolist())), flush=True)
    """
).replace("{date}", DATE)


def test_ctrl_c_stops_a_long_cost_matrix_promptly(tmp_path):
    feed = write_feed_dir(tmp_path / "grid", grid_feed())
    (first, projected), (word, elapsed), answered, rest = interrupt_child(COST_CHILD, [str(feed)], 0.5)
    assert (first, word) == ("projected", "interrupted")
    assert answered < max(2.0, float(projected) / 5)
    assert float(projected) > 5 * float(elapsed)
    assert rest == "again [0, 1, 2]\n"


STREET_MATRIX_CHILD = textwrap.dedent(
    """
    import signal, sys, time
    from tarnio import TransportNetwork
    from interrupting import report_interruption
    from street_payloads import square_grid

    signal.signal(signal.SIGINT, signal.default_int_handler)

    # A 60 x 60 grid of 200 m streets open to every mode: each origin's
    # search covers the whole grid.
    vertices, (count, rows, offsets, lons, lats, _) = square_grid(60)
    e = len(rows)
    network = TransportNetwork.from_gtfs([sys.argv[1]])
    network.set_multimodal_streets(["walk"], count, rows, offsets, lons, lats, [0] * e, [0] * e, [0] * e, [0] * e,
                                   [31] * e, [31] * e, [0] * e, [0] * e)
    points = [vertices[(k * 7919) % len(vertices)] for k in range(20000)]
    targets = points[:50]

    start = time.monotonic()
    network._multimodal_direct_matrix(points[:200], targets, "walk", 1e6, workers=1)
    projected = (time.monotonic() - start) * len(points) / 200
    print("projected", projected, flush=True)

    report_interruption(lambda: network._multimodal_direct_matrix(points, targets, "walk", 1e6, workers=1))
    matrix, _, _ = network._multimodal_direct_matrix(points[:3], targets, "walk", 1e6, workers=2)
    print("again", len(matrix), flush=True)
    """
)


def test_ctrl_c_stops_a_long_street_matrix_between_origins(tmp_path):
    feed = write_feed_dir(tmp_path / "line", feeds_line())
    assert interrupted_promptly(STREET_MATRIX_CHILD, feed) == "again 3\n"


STREET_COST_ROWS_CHILD = textwrap.dedent(
    """
    import signal, sys, time
    from tarnio import StreetNetwork
    from interrupting import AssemblyWatch, report_interruption
    from street_payloads import square_grid

    signal.signal(signal.SIGINT, signal.default_int_handler)

    # A 60 x 60 grid of 200 m streets: a route between two of its vertices
    # runs along some 40 edges, each a piece of its cell's street_edges, so
    # turning 120,000 cells into Python objects takes a while.
    vertices, (count, rows, offsets, lons, lats, _) = square_grid(60)
    e = len(rows)
    net = StreetNetwork(count, rows, offsets, lons, lats, [12] * e, [0] * e, [0] * e, [0] * e, [31] * e,
                        [31] * e, [0] * e, [0] * e)
    origins = [vertices[(k * 7919) % len(vertices)] for k in range(200)]
    destinations = [vertices[(k * 104729 + 13) % len(vertices)] for k in range(600)]

    watch = AssemblyWatch()

    def cost_rows(some):
        return net.cost_matrix(some, destinations, "walk", 1e6, 50.0, False, street_edges=True)

    # The assembly's length, projected from a fifth of the origins.
    cost_rows(origins[:40])
    watch.arm(5)

    report_interruption(lambda: cost_rows(origins))
    print("again", len(cost_rows(origins[:2])["from"]), flush=True)
    """
)


def test_ctrl_c_stops_street_cost_rows_while_they_become_python_objects(tmp_path):
    # The signal comes once the searches are done, while millions of edge
    # pieces become tuples with the interpreter lock held: the assembly
    # polls for it between cells instead of finishing first.
    (first, projected), (word, _), answered, rest = interrupt_child(STREET_COST_ROWS_CHILD, [], 0.2)
    assert (first, word) == ("assembling", "interrupted")
    assert answered < max(1.0, float(projected) / 4)
    assert rest == "again 1200\n"


FRONTIER_DICTS_CHILD = textwrap.dedent(
    """
    import signal, sys, time
    from tarnio import TransportNetwork
    from interrupting import AssemblyWatch, report_interruption
    from street_payloads import stop_grid_streets
    from trip_geometry import install_stop_geometry

    signal.signal(signal.SIGINT, signal.default_int_handler)

    # A 20 x 20 grid of stops with streets along its rows and columns, each
    # stop linked at its corner. With geometries every journey's walks are
    # drawn over the streets while the journeys become dicts, with the
    # interpreter lock held: some hundred thousand journeys take seconds.
    network = TransportNetwork.from_gtfs([sys.argv[1]])
    install_stop_geometry(network, [sys.argv[1]])
    vertices, streets = stop_grid_streets(20)
    network.set_street_network(*streets)
    factors = [(trip, 50.0) for trip in network.trip_ids]
    origins = [vertices[k * 7 % len(vertices)] for k in range(200)]
    destinations = vertices[::4]

    watch = AssemblyWatch()

    def frontiers(some):
        return network.mc_frontier_matrix_from_points(some, destinations, "{date}", "08:00:00", factors, 600,
                                                      max_walking_time=600.0, geometries=True)

    # The assembly's length, projected from a fifth of the origins.
    frontiers(origins[:40])
    watch.arm(5)

    report_interruption(lambda: frontiers(origins))
    again = frontiers(origins[:2])["journeys"]
    print("again", len(again), len(again[0]), flush=True)
    """
).replace("{date}", DATE)


def test_ctrl_c_stops_journey_frontiers_while_they_become_python_objects(tmp_path):
    # The signal comes once the searches are done, while the journeys' walks
    # are drawn and their dicts built with the interpreter lock held: the
    # assembly polls for it between cells instead of finishing first.
    feed = write_feed_dir(tmp_path / "grid", stop_grid_feed(20, 6 * 3600, 11 * 3600))
    (first, projected), (word, _), answered, rest = interrupt_child(FRONTIER_DICTS_CHILD, [str(feed)], 0.2)
    assert (first, word) == ("assembling", "interrupted")
    assert answered < max(1.0, float(projected) / 4)
    assert rest == "again 2 100\n"
