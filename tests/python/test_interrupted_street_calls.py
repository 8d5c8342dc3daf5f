"""Ctrl-C during the street calls whose long part looked at no stop flag: the
linking of every stop per mode that the first call after
set_multimodal_streets or a load runs (whichever call comes first: the
street rows, the street policies, the directed catchment field, the mode
installs or the drawn ride legs), the walks of _link_walking_stops,
walking_footpaths and _walk_matrix under a two-hour budget, the direct
street trips of the street-policy cost matrix, and the load and artifact
checksum of a large StreetNetwork. KeyboardInterrupt arrives within about a
second on one worker and on two, and a later call answers as an
uninterrupted one does: an interrupted linking leaves no links behind, so
the next call builds them whole. The first linking also lets other Python
threads run."""

import textwrap
import threading
import time

import pytest

import tarnio
from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child_rounds
from street_grid import dense_multimodal_streets, street_policy_calls

# The child's start: pinned to `width` cores before the worker pool starts,
# the usual SIGINT handler restored (a child started from a background job
# inherits an ignored SIGINT, and Python then installs none of its own).
CHILD_START = """
import os, signal, sys, time
width = int(sys.argv[1])
os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:width]))
signal.signal(signal.SIGINT, signal.default_int_handler)
import tarnio
from interrupting import report_interruption
from street_grid import street_grid
"""

WIDTHS = [1, 2]


def interrupted_rounds(child, args, delays, bound=lambda announcement: 1.5):
    """Runs `child`, which announces each of its long calls with "started"
    and the call's name, interrupts each, and checks that each raised
    within bound(the announcement's words) seconds of its signal; returns
    what the child printed after them."""
    rounds, rest = interrupt_child_rounds(child, args, delays, hang=60.0)
    for first, (word, elapsed), answered in rounds:
        assert word == "interrupted", f"{first[1]} ran to its end in {elapsed} s"
        assert answered < bound(first), first[1]
    return rest

# The dense grid of street_grid.dense_multimodal_streets under a side x
# side grid of stops, and its middle point; the child's arguments after the
# width are the feed and DENSE_GRID_ARGS.
DENSE_GRID = """
from street_grid import dense_multimodal_streets, street_policy_calls
feed, side, step, fine, points = sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), \\
    int(sys.argv[6])
streets = dense_multimodal_streets(side, step, fine, points)

def network():
    net = tarnio.TransportNetwork.from_gtfs([feed])
    net.set_multimodal_streets(*streets)
    return net

here = (step * side / 2, step * side / 2)
"""
DENSE_GRID_ARGS = ["40", "0.005", "2", "24"]

LINKS_CHILD = CHILD_START + DENSE_GRID + textwrap.dedent(
    """
    CALLS = {
        "_street_access_seconds": lambda net: net._street_access_seconds(*here, "walk", 600.0),
        "_street_egress_seconds": lambda net: net._street_egress_seconds(*here, "bicycle", 600.0),
        "_catchment_directed_field": lambda net: [list(a) for a in net._catchment_directed_field(
            here, [(0, 60.0)], "walk", 300.0, 1600.0)],
        **street_policy_calls(here),
        "_compute_mode_transfers": lambda net: net._compute_mode_transfers("bicycle", 120.0),
        "_compute_carriage_transfers": lambda net: net._compute_carriage_transfers("bicycle", 120.0),
    }

    net = network()
    for name, call in CALLS.items():
        print("started", name, flush=True)
        report_interruption(lambda: call(net))
    # Each call again, on the network interrupted five times and on a twin
    # that never was.
    twin = network()
    print("again", all(call(net) == call(twin) for call in CALLS.values()), flush=True)
    """
)


@pytest.fixture(scope="module")
def links_feed(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("links") / "grid", stop_grid_feed(40, 8 * 3600, 8 * 3600 + 900))


@pytest.mark.parametrize("width", WIDTHS)
def test_ctrl_c_stops_the_linking_of_the_stops_per_mode(links_feed, width):
    args = [str(width), str(links_feed), *DENSE_GRID_ARGS]
    assert interrupted_rounds(LINKS_CHILD, args, [0.3] * 8) == "again True\n"


# A network saved with a rental and a carriage set loads without the stops'
# links: the first drawn ride leg links them.
LOADED_LINKS_CHILD = CHILD_START + DENSE_GRID + textwrap.dedent(
    """
    path = sys.argv[7]
    built = network()
    built._compute_mode_transfers("bicycle", 120.0)
    built._compute_carriage_transfers("bicycle", 120.0)
    built.save(path)
    middle = [f"s{side // 2 + dr}_{side // 2 + dc}" for dr in (-1, 0, 1) for dc in (-1, 0, 1)]
    pairs = [(a, b) for a in middle for b in middle if a != b]
    rented = next((a, b) for a, b in pairs if built._mode_transfer_token(a, b) is not None)
    carried = next((a, b) for a, b in pairs if built._carriage_ride_leg(a, b, False) is not None)
    CALLS = {
        "_mode_transfer_ride_leg": lambda net: net._mode_transfer_ride_leg(*rented),
        "_carriage_ride_leg": lambda net: net._carriage_ride_leg(*carried, True),
    }
    net = tarnio.TransportNetwork.load(path)
    for name, call in CALLS.items():
        print("started", name, flush=True)
        report_interruption(lambda: call(net))
    twin = tarnio.TransportNetwork.load(path)
    print("again", all(call(net) == call(twin) and call(net) is not None for call in CALLS.values()), flush=True)
    """
)


@pytest.mark.parametrize("width", WIDTHS)
def test_ctrl_c_stops_the_linking_a_loaded_network_runs_for_its_first_ride_leg(links_feed, tmp_path, width):
    args = [str(width), str(links_feed), *DENSE_GRID_ARGS, str(tmp_path / "net.tarnio")]
    assert interrupted_rounds(LOADED_LINKS_CHILD, args, [0.3] * 2) == "again True\n"


def longest_wait_beside(call):
    """The longest a Python thread that ticks every 10 ms waited between two
    ticks while call() ran."""
    gaps, done = [], threading.Event()

    def tick():
        last = time.monotonic()
        while not done.is_set():
            time.sleep(0.01)
            now = time.monotonic()
            gaps.append(now - last)
            last = now

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        call()
    finally:
        done.set()
        ticker.join()
    return max(gaps)


def test_the_first_linking_lets_other_threads_run(links_feed, tmp_path):
    side, step, fine, points = 40, 0.005, 2, 24
    streets = dense_multimodal_streets(side, step, fine, points)

    def network():
        net = tarnio.TransportNetwork.from_gtfs([str(links_feed)])
        net.set_multimodal_streets(*streets)
        return net

    for name, call in street_policy_calls((step * side / 2, step * side / 2)).items():
        net = network()
        assert longest_wait_beside(lambda: call(net)) < 0.5, name
    built = network()
    built._compute_mode_transfers("bicycle", 120.0)
    built._compute_carriage_transfers("bicycle", 120.0)
    built.save(tmp_path / "net.tarnio")
    rides = {"_mode_transfer_ride_leg": lambda net: net._mode_transfer_ride_leg("s20_20", "s20_21"),
             "_carriage_ride_leg": lambda net: net._carriage_ride_leg("s20_20", "s20_21", True)}
    for name, call in rides.items():
        loaded = tarnio.TransportNetwork.load(tmp_path / "net.tarnio")
        assert call(built) is not None, name
        assert longest_wait_beside(lambda: call(loaded)) < 0.5, name


# A side x side grid of stops 0.005 degrees apart (about 500 m), each linked
# at its vertex of a walking street grid `fine` times denser: a two-hour walk
# (7.2 km) from any point covers most of the grid, and each long call below
# walks for several seconds on two cores.
WALKS_CHILD = CHILD_START + textwrap.dedent(
    """
    feed, side, fine = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    step = 0.005
    vertex_count, edges, offsets, lons, lats, first_edge = street_grid(side, step, fine)
    links = [(f"s{r}_{c}", first_edge[(r * fine, c * fine)], 0.0, 0.0) for r in range(side) for c in range(side)
             if (r * fine, c * fine) in first_edge]
    net = tarnio.TransportNetwork.from_gtfs([feed])
    net.set_street_network(vertex_count, edges, offsets, lons, lats, links)
    points = [(lats[k], lons[k]) for k in range(0, len(lats), len(lats) // 300)]
    destinations = points[::len(points) // 20]

    from tarnio.streets import walking_footpaths

    # (the long call, a short one to answer again afterwards)
    CALLS = {
        "_link_walking_stops": (lambda: net._link_walking_stops(points, max_walking_time=7200.0),
                                lambda: net._link_walking_stops(points[:3], max_walking_time=7200.0)),
        "walking_footpaths": (lambda: walking_footpaths(net, 7200.0), lambda: walking_footpaths(net, 600.0)),
        "_walk_matrix": (lambda: net._walk_matrix(points, destinations, max_walking_time=7200.0),
                         lambda: net._walk_matrix(points[:3], destinations, max_walking_time=7200.0)),
    }
    before = {name: short() for name, (_, short) in CALLS.items()}
    for name, (long, _) in CALLS.items():
        print("started", name, flush=True)
        report_interruption(long)
    print("again", all(short() == before[name] for name, (_, short) in CALLS.items()), flush=True)
    """
)


@pytest.fixture(scope="module")
def walks_feed(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("walks") / "grid", stop_grid_feed(20, 8 * 3600, 8 * 3600 + 900))


@pytest.mark.parametrize("width", WIDTHS)
def test_ctrl_c_stops_long_walks_between_points(walks_feed, width):
    assert interrupted_rounds(WALKS_CHILD, [str(width), str(walks_feed), "20", "20"], [0.3] * 3) == "again True\n"


# The street-policy cost matrix between many points with direct bicycle
# trips: with no stop cells the transit searches end at once, and the call
# spends its seconds on the direct trips, one street search per origin over
# a street grid `fine` times denser than its stops.
DIRECT_CHILD = CHILD_START + textwrap.dedent(
    """
    feed, side, fine = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    step = 0.005
    vertex_count, edges, offsets, lons, lats, _ = street_grid(side, step, fine)
    m = len(edges)
    net = tarnio.TransportNetwork.from_gtfs([feed])
    net.set_multimodal_streets(["walk", "bicycle"], vertex_count, edges, offsets, lons, lats, [12] * m, [0] * m,
                               [0] * m, [0] * m, [3] * m, [3] * m, [0] * m, [0] * m)
    net.set_trip_distances([(trip, [555.0 * k for k in range(side)], "crow_fly") for trip in net.trip_ids])
    factors = [(trip, 80.0) for trip in net.trip_ids]
    points = [(lats[k], lons[k]) for k in range(0, len(lats), len(lats) // 300)]

    def matrix(these):
        empty = [[] for _ in these]
        columns = net._cost_matrix_with_access(empty, empty, these, these, "2024-05-06", "08:00:00", factors,
                                               1800.0, 7, direct_mode="bicycle")
        return {name: repr(column.tolist()) for name, column in columns.items()}  # the fares are NaN

    print("started _cost_matrix_with_access", flush=True)
    report_interruption(lambda: matrix(points))
    few = points[:20]
    print("again", matrix(few) == matrix(few) and matrix(few)["travel_time_s"].count(",") >= len(few), flush=True)
    """
)


@pytest.mark.parametrize("width", WIDTHS)
def test_ctrl_c_stops_the_direct_street_trips_of_the_policy_cost_matrix(walks_feed, width):
    assert interrupted_rounds(DIRECT_CHILD, [str(width), str(walks_feed), "20", "20"], [0.5]) == "again True\n"


# A grid of streets each densified into `points` coordinates: an artifact
# of about 550 MB, whose load reads, checks and decodes it and whose
# checksums hash it, for seconds, and for most of a second from the mapped
# file: long enough beside the watch's 200 ms polls that a call which did
# not stop would show. Each is timed once whole, then interrupted a tenth of
# the way in. The child removes the artifact when it is done.
ARTIFACT_CHILD = CHILD_START + textwrap.dedent(
    """
    import numpy as np
    from tarnio import StreetNetwork

    path, side, points = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    vertex_count, edges, offsets, lons, lats, _ = street_grid(side, 0.01, 1)
    m = len(edges)
    t = np.linspace(0.0, 1.0, points)
    ends = np.array(offsets[:-1])
    dense_lons = (np.array(lons)[ends, None] + (np.array(lons)[ends + 1] - np.array(lons)[ends])[:, None] * t).ravel()
    dense_lats = (np.array(lats)[ends, None] + (np.array(lats)[ends + 1] - np.array(lats)[ends])[:, None] * t).ravel()
    dense_offsets = np.arange(0, m * points + 1, points, dtype=np.uint32)
    byte = lambda value: np.full(m, value, dtype=np.uint8)
    net = StreetNetwork(vertex_count, edges, dense_offsets, dense_lons, dense_lats, byte(12), byte(0), byte(0),
                        np.zeros(m, dtype=np.uint16), byte(31), byte(31), byte(0), byte(0))
    net.save(path)
    loaded = StreetNetwork.load(path)
    CALLS = {
        "load": lambda: StreetNetwork.load(path, mmap="off").vertex_count,
        "checksum": net._artifact_checksum,
        "loaded_checksum": loaded._artifact_checksum,
    }
    before = {}
    durations = {}
    for name, call in CALLS.items():
        start = time.monotonic()
        before[name] = call()
        durations[name] = time.monotonic() - start
    for name, call in CALLS.items():
        print("started", name, durations[name], flush=True)
        report_interruption(call)
    print("again", all(call() == before[name] for name, call in CALLS.items()), flush=True)
    os.unlink(path)  # a mapped file may go while mapped
    """
)


@pytest.mark.parametrize("width", WIDTHS)
def test_ctrl_c_stops_a_large_street_load_and_checksum(tmp_path, width):
    # The whole call would have gone on for nine tenths of its length: it
    # raises in less than half, and within the second and a half every
    # interrupt test allows.
    rest = interrupted_rounds(ARTIFACT_CHILD, [str(width), str(tmp_path / "streets.tarnio"), "100", "750"],
                              [lambda words: 0.1 * float(words[2])] * 3, lambda words: min(1.5, 0.5 * float(words[2])))
    assert rest == "again True\n"
