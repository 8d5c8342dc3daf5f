"""Ctrl-C during calls that are not batched over origins: a run of builds from
GTFS (whose log records reach Python while the signal waits), the opportunity
sums, the street graph builds (the argument conversion included) and the
Pareto oracle. KeyboardInterrupt arrives within about a second, never gets
lost, and the process goes on working."""

import textwrap

import pytest

from conftest import write_feed_dir
from feeds import line_feed, stop_grid_feed
from interrupting import interrupt_child

DATE = "2024-05-06"  # a Monday

CHILD = textwrap.dedent(
    """
    import signal, sys, time
    import numpy as np
    import tarnio
    from interrupting import report_interruption
    from street_payloads import payload

    signal.signal(signal.SIGINT, signal.default_int_handler)
    name, feed = sys.argv[1], sys.argv[2]

    def builds_call():
        # A script that builds network after network, for some seconds: each
        # build delivers its phase records to Python's logging, where the
        # signal's handler runs.
        start = time.monotonic()
        tarnio.TransportNetwork.from_gtfs([feed])
        count = max(5, round(5 / (time.monotonic() - start)))

        def builds():
            for _ in range(count):
                tarnio.TransportNetwork.from_gtfs([feed])
        return builds

    def sums_call():
        # Every cell weighted under 119 budgets: about a millisecond per
        # origin on one worker.
        rng = np.random.default_rng(7)
        matrix = rng.integers(0, 7200, size=(4000, 1000), dtype=np.uint32)
        budgets = [60.0 * k for k in range(1, 120)]
        return lambda: tarnio.aggregate_opportunity_sums(matrix, [1.0] * 1000, 1, budgets, "logistic", 600.0,
                                                         workers=1)

    def long_streets():
        # A grid of 11 km streets, each densified into about a hundred
        # coordinates: a small payload whose build takes seconds.
        side = 200
        vertices = [(-30.0 + r * 0.1, -51.0 + c * 0.1) for r in range(side) for c in range(side)]
        edges = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)]
        edges += [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]
        return payload(vertices, edges)

    def attributes(e):
        return [12] * e, [0] * e, [0] * e, [0] * e, [31] * e, [31] * e, [0] * e, [0] * e

    def street_network_call():
        count, rows, offsets, lons, lats, _ = long_streets()
        return lambda: tarnio.StreetNetwork(count, rows, offsets, lons, lats, *attributes(len(rows)))

    def set_street_network_call():
        net = tarnio.TransportNetwork.from_gtfs([feed])
        streets = long_streets()
        return lambda: net.set_street_network(*streets)

    def set_multimodal_streets_call():
        net = tarnio.TransportNetwork.from_gtfs([feed])
        count, rows, offsets, lons, lats, _ = long_streets()
        return lambda: net.set_multimodal_streets(["walk"], count, rows, offsets, lons, lats, *attributes(len(rows)))

    def conversion_call():
        # Thirty million offsets as an array: converting them item by item
        # takes seconds before any build starts.
        offsets = np.zeros(30_000_000, dtype=np.uint32)
        return lambda: tarnio.StreetNetwork(2, [(0, 1, 1.0)], offsets, [0.0, 0.0], [0.0, 0.001],
                                            *attributes(1))

    def pareto_oracle_call():
        from trip_geometry import crow_fly_distances
        net = tarnio.TransportNetwork.from_gtfs([feed])
        net.set_trip_distances(crow_fly_distances(net, [feed]))
        # Rows clean, columns dirty, every line through the same hubs: many
        # journeys between opposite corners trade time for grams.
        factors = [(trip, 40.0 if trip.startswith("R") else 120.0) for trip in net.trip_ids]
        return lambda: net.pareto_oracle("s0_0", "s39_39", "{date}", "06:00:00", factors, 80)

    CALLS = {
        "from_gtfs": builds_call,
        "aggregate_opportunity_sums": sums_call,
        "StreetNetwork": street_network_call,
        "set_street_network": set_street_network_call,
        "set_multimodal_streets": set_multimodal_streets_call,
        "argument conversion": conversion_call,
        "pareto_oracle": pareto_oracle_call,
    }
    call = CALLS[name]()
    print("started", flush=True)
    report_interruption(call)
    # The process goes on: a small build answers.
    print("again", tarnio.TransportNetwork.from_gtfs([feed]).stop_count, flush=True)
    """
).replace("{date}", DATE)


@pytest.fixture(scope="module")
def feeds(tmp_path_factory):
    folder = tmp_path_factory.mktemp("interrupted")
    return {"line": write_feed_dir(folder / "line", line_feed()),
            "grid": write_feed_dir(folder / "grid", stop_grid_feed(40, 5 * 3600, 23 * 3600, 10))}


# (call, feed): each sized to run several seconds uninterrupted on one core,
# and interrupted one second in.
CASES = [
    ("from_gtfs", "grid"),
    ("aggregate_opportunity_sums", "line"),
    ("StreetNetwork", "line"),
    ("set_street_network", "line"),
    ("set_multimodal_streets", "line"),
    ("argument conversion", "line"),
    ("pareto_oracle", "grid"),
]


@pytest.mark.parametrize("name, feed", CASES, ids=[case[0] for case in CASES])
def test_ctrl_c_interrupts_the_call_within_a_second(feeds, name, feed):
    first, (word, _), answered, rest = interrupt_child(CHILD, [name, str(feeds[feed])], 1.0)
    assert first == ["started"]
    assert word == "interrupted"
    assert answered < 1.5
    assert rest == f"again {3 if feed == 'line' else 1610}\n"


INSTALLER_CHILD = textwrap.dedent(
    """
    import signal, sys
    import numpy as np
    import tarnio
    from interrupting import report_interruption

    signal.signal(signal.SIGINT, signal.default_int_handler)
    net = tarnio.TransportNetwork.from_gtfs([sys.argv[1]])
    # Six million footpaths: as arrays they convert at once, as a list they
    # take about a second; installing them takes seconds.
    rng = np.random.default_rng(7)
    count = 6_000_000
    arrays = (rng.integers(0, 3, count, dtype=np.uint32), rng.integers(0, 3, count, dtype=np.uint32),
              rng.integers(0, 1000, count, dtype=np.uint32), rng.random(count))
    stops = ["S1", "S2", "S3"]
    if sys.argv[2] == "arrays":
        call = lambda: net.set_transfer_arrays(stops, *arrays)
    else:
        rows = [(stops[a], stops[b], s, m) for a, b, s, m in zip(*(column.tolist() for column in arrays))]
        call = lambda: net.set_transfers(rows)
    before = net._transfers_generation
    print("started", flush=True)
    report_interruption(call)
    print("generation", net._transfers_generation - before, net.transfer_count, flush=True)
    """
)


# Interrupted while its arguments convert, an installer installs nothing;
# interrupted after, it finishes the install and the interrupt surfaces
# then. The generation counter says which.
@pytest.mark.parametrize("form, installed", [("list", "generation 0 0\n"), ("arrays", "generation 1 9\n")])
def test_an_interrupted_installer_installs_all_or_nothing(feeds, form, installed):
    first, (word, _), _, rest = interrupt_child(INSTALLER_CHILD, [str(feeds["line"]), form], 0.3)
    assert first == ["started"]
    assert word == "interrupted"
    assert rest == installed
