"""Ctrl-C during a long fare frontier call: the zone table between stops
runs a single origin and the one between points a column of origins, both
over footpaths, each for seconds, the rule tables every stop or point of
the grid (one rule origin takes a fraction of a second here, its labels
bounded by the cells already found), the zone-fare refinement of the least-cost matrix a hundred-odd
origins on one thread, and KeyboardInterrupt still arrives within about a
second."""

import textwrap

import pytest

from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child

SIDE = 20  # a SIDE x SIDE grid of stops, a line along every row and column

CHILD = textwrap.dedent(
    """
    import signal, sys, time
    from tarnio import TransportNetwork
    from interrupting import report_interruption
    from street_payloads import stop_grid_streets
    from trip_geometry import crow_fly_distances

    signal.signal(signal.SIGINT, signal.default_int_handler)
    side, step = {side}, 0.005
    network = TransportNetwork.from_gtfs([sys.argv[1]])
    network.set_trip_distances(crow_fly_distances(network, [sys.argv[1]]))
    stops = [stop for stop, _, _ in network.stops]

    # Streets along the grid's rows and columns, each stop linked at its corner.
    vertices, streets = stop_grid_streets(side, step)
    network.set_street_network(*streets)

    rules = {{"route_type": [0] * (4 * side), "route_fare": [2.0 + k % 3 * 0.5 for k in range(4 * side)],
             "unlimited_transfers": [False], "allow_same_route": [False], "pair_fare": [3.0],
             "max_discounted_transfers": 2, "transfer_allowance": 3600.0, "fare_cap": float("nan")}}
    # Four zones by row band; tickets for one to four bands, of five
    # validities and three ride allowances.
    zones = {{"stop_zone": [i // side * 4 // side for i in range(len(stops))],
             "products": [(1.0 + k * 0.25, (1 << (k % 4 + 1)) - 1, 900.0 * (k % 5 + 1), [0, 1, 4294967295][k % 3])
                          for k in range(24)]}}
    cutoffs = [2.0, 4.0, 6.0, 8.0]
    # The first corner of every row: a single point answers within the half
    # second the signal waits.
    points = vertices[::side]
    # Four-minute footpaths to the neighbours right, below and diagonal, both
    # ways and not closed: walks between rides make the zone tables'
    # origins long enough. They are taken away again, however the call ends.
    walks = [(stops[r * side + c], stops[(r + dr) * side + c + dc], 240, 300.0)
             for r in range(side) for c in range(side) for dr, dc in ((0, 1), (1, 0), (1, 1))
             if r + dr < side and c + dc < side]
    walks += [(b, a, seconds, metres) for a, b, seconds, metres in walks]

    def over_walks(call):
        def run():
            network.set_transfers(walks)
            try:
                return call()
            finally:
                network.set_transfers([])
        return run

    calls = {{
        "rule": lambda: network._fare_frontier_table(stops, stops, "{date}", "06:00:00", 1800, rules, cutoffs),
        "rule points": lambda: network._fare_frontier_table_from_points(
            vertices, vertices, "{date}", "06:00:00", 1800, rules, cutoffs, max_walking_time=300.0),
        # Two hours of departures: one hour alone now answers in about a second.
        "zone": over_walks(lambda: network._zone_fare_frontier_table(
            stops[:1], stops, "{date}", "06:00:00", 7200, zones, cutoffs)),
        "zone points": over_walks(lambda: network._zone_fare_frontier_table_from_points(
            points, vertices, "{date}", "06:00:00", 3600, zones, cutoffs, max_walking_time=300.0)),
        "zone refinement": lambda: network.least_cost_matrix(stops[:120], "{date}", "06:00:00", 3600, [],
                                                             objective="fare", fares=zones, fare_workers=1),
    }}
    print("ready", flush=True)
    report_interruption(calls[sys.argv[2]])
    # The process is intact: the network still answers.
    print("again", len(network._fare_frontier_table(stops[:1], stops[:3], "{date}", "06:00:00", 60, rules, cutoffs,
                                                    max_transfers=0)["fare"]), flush=True)
    """
).format(side=SIDE, date="2024-05-06")


@pytest.fixture(scope="module")
def grid_folder(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("frontier_interrupts") / "grid",
                          stop_grid_feed(SIDE, 6 * 3600, 11 * 3600))


@pytest.mark.parametrize("call", ["rule", "rule points", "zone", "zone points", "zone refinement"])
def test_ctrl_c_ends_a_long_frontier_call(grid_folder, call):
    first, (word, elapsed), answered, rest = interrupt_child(CHILD, [str(grid_folder), call], 0.5)
    assert first == ["ready"]
    assert word == "interrupted", f"the call ran to its end in {elapsed} s"
    assert answered < 2.0
    assert rest == "again 10\n"
