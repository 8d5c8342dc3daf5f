"""Ctrl-C during the street calls whose long part looked at no stop flag: the
linking of every stop per mode that the first call after
set_multimodal_streets runs, the walks of _link_walking_stops,
walking_footpaths and _walk_matrix under a two-hour budget, and the load and
artifact checksum of a large StreetNetwork. KeyboardInterrupt arrives within
about a second on one worker and on two, and a later call answers as an
uninterrupted one does: an interrupted linking leaves no links behind, so
the next call builds them whole."""

import textwrap

import pytest

from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child_rounds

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

# A side x side grid of stops with streets `fine` times denser under it,
# every street densified into many coordinates and open to walking and
# cycling only: each stop's links for the other modes look through every
# street within 1,600 m and find none, so linking the stops takes seconds.
LINKS_CHILD = CHILD_START + textwrap.dedent(
    """
    feed, side, step, fine, points = sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), \\
        int(sys.argv[6])
    vertex_count, edges, offsets, lons, lats, _ = street_grid(side, step, fine)
    dense_offsets, dense_lons, dense_lats = [0], [], []
    for e in range(len(edges)):
        (lon0, lon1), (lat0, lat1) = lons[offsets[e]:offsets[e + 1]], lats[offsets[e]:offsets[e + 1]]
        dense_lons += [lon0 + (lon1 - lon0) * k / (points - 1) for k in range(points)]
        dense_lats += [lat0 + (lat1 - lat0) * k / (points - 1) for k in range(points)]
        dense_offsets.append(len(dense_lons))
    m = len(edges)

    def network():
        net = tarnio.TransportNetwork.from_gtfs([feed])
        net.set_multimodal_streets(["walk", "bicycle"], vertex_count, edges, dense_offsets, dense_lons, dense_lats,
                                   [12] * m, [0] * m, [0] * m, [0] * m, [3] * m, [3] * m, [0] * m, [0] * m)
        return net

    here = (step * side / 2, step * side / 2)
    CALLS = {
        "_street_access_seconds": lambda net: net._street_access_seconds(*here, "walk", 600.0),
        "_street_egress_seconds": lambda net: net._street_egress_seconds(*here, "bicycle", 600.0),
        "_catchment_directed_field": lambda net: [list(a) for a in net._catchment_directed_field(
            here, [(0, 60.0)], "walk", 300.0, 1600.0)],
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
    args = [str(width), str(links_feed), "40", "0.005", "2", "24"]
    assert interrupted_rounds(LINKS_CHILD, args, [0.3] * 5) == "again True\n"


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


# A grid of streets each densified into `points` coordinates: an artifact
# of a few hundred megabytes, whose load reads, checks and decodes it and
# whose checksum hashes it, either over a second. Each is timed once whole,
# then interrupted a tenth of the way in.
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
    """
)


@pytest.mark.parametrize("width", WIDTHS)
def test_ctrl_c_stops_a_large_street_load_and_checksum(tmp_path, width):
    # The whole call would have gone on for nine tenths of its length: it
    # raises in less than half.
    rest = interrupted_rounds(ARTIFACT_CHILD, [str(width), str(tmp_path / "streets.tarnio"), "100", "250"],
                              [lambda words: 0.1 * float(words[2])] * 3, lambda words: min(1.5, 0.5 * float(words[2])))
    assert rest == "again True\n"
