"""Ctrl-C during the long precomputations on a network (the ULTRA and McULTRA
shortcut sets, the TBTR transfer set, the walking hierarchy): KeyboardInterrupt
arrives within about a second, and the network is left as it was."""


import pytest

from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child
from street_grid import child_script

SIDE = 40  # a SIDE x SIDE grid of stops 0.005 degrees apart
STEP = 0.005

CHILD = child_script(
    """
    links = [(f"s{r}_{c}", first_edge[(r * fine, c * fine)], 0.0, 0.0) for r in range(side) for c in range(side)
             if (r * fine, c * fine) in first_edge]
    net.set_street_network(vertex_count, edges, offsets, lons, lats, links)
    stops_per_trip = side + net.stop_count - side * side  # the hubs, then a row or column
    net.set_trip_distances([(trip, [555.0 * k for k in range(stops_per_trip)], "crow_fly") for trip in net.trip_ids])
    factors = [(trip, 80.0) for trip in net.trip_ids]

    CALLS = {
        "compute_ultra_shortcuts": lambda: net.compute_ultra_shortcuts(max_transfer_time=600.0),
        "compute_mcultra_shortcuts": lambda: net.compute_mcultra_shortcuts(3.6, 600.0, factors, 0, 4294967294),
        "compute_tbtr_transfers": lambda: net.compute_tbtr_transfers("2024-05-06"),
        "install_walking_hierarchy": lambda: net.install_walking_hierarchy(),
    }

    def state():
        return (net.ultra_shortcut_count, net.mcultra_shortcut_count, net.tbtr_transfer_count,
                net.has_walking_hierarchy, net._streets_generation, net.transfer_count)

    before = state()
    print("started", flush=True)
    report_interruption(CALLS[name])
    after = state()
    print("unchanged" if after == before else f"changed {before} -> {after}", flush=True)
    # The process goes on working: a small query answers.
    print("again", net.travel_time_matrix(["s0_0"], "2024-05-06", "08:00:00").shape, flush=True)
    """
)


@pytest.fixture(scope="module")
def feeds(tmp_path_factory):
    folder = tmp_path_factory.mktemp("interrupted")
    # Lines every 15 minutes from 05:00 to 23:00; the hubs make the TBTR
    # transfer set expensive.
    return {hubs: write_feed_dir(folder / f"hubs_{hubs}", stop_grid_feed(SIDE, 5 * 3600, 23 * 3600, hubs, STEP))
            for hubs in (0, 10)}


# (call, hub stops of the feed, street vertices per stop spacing, footpath
# reach in stop spacings): each sized to run several times longer than the
# second before the signal on one core.
CASES = [
    ("compute_ultra_shortcuts", 0, 1, 0),
    ("compute_mcultra_shortcuts", 0, 1, 0),
    ("compute_tbtr_transfers", 10, 1, 1),
    ("install_walking_hierarchy", 0, 5, 0),
]


@pytest.mark.parametrize("name, hubs, fine, reach", CASES, ids=[case[0] for case in CASES])
def test_ctrl_c_stops_the_precomputation_and_leaves_the_network_as_it_was(feeds, name, hubs, fine, reach):
    args = [str(feeds[hubs]), name, str(SIDE), str(STEP), str(fine), str(reach)]
    first, (word, _), answered, rest = interrupt_child(CHILD, args, 1.0)  # well inside the call
    assert first == ["started"]
    assert word == "interrupted"
    assert answered < 1.5
    assert rest == f"unchanged\nagain (1, {SIDE * SIDE + hubs})\n"
