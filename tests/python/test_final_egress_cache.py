"""Door-to-door queries fold the walks from every stop coordinate, which
the network links once per street network and walking values and keeps:
after every install that changes what those walks run over, after a save
and load, and with the cache warm or cold, the answers are those of a
network built afresh the same way."""

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from route_fixture import DATE, LINKS, STOPS, feed_files, install_extras, street_payload

# Fast enough that walking beats the lines, so the walks show in the times.
FAST = dict(walking_speed_kmph=30.0)
# No street between S1 and S2: S1 walks nowhere.
SPLIT_EDGES = [(0, 1), (2, 3), (3, 4), (4, 5)]
SPLIT_LINKS = [("S1", 0, 0.5, 0.0), ("S2", 1, 0.5 / 3, 0.0), ("S3", 1, 2.5 / 3, 0.0), ("S4", 3, 0.5, 0.0)]
JOINED = street_payload()
SPLIT = street_payload(SPLIT_EDGES, SPLIT_LINKS)


def fresh(folder, streets):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, feed_files()))])
    install_extras(net)
    net.set_street_network(*streets)
    net.compute_ultra_shortcuts()
    return net


def answers(net):
    """The door-to-door answers at two walking speeds: travel times from a
    stop and from its coordinate, and the stop matrix."""
    rows = []
    for walking in ({}, FAST):
        rows.append(net.travel_times_from_stop("S1", DATE, "07:55:00", **walking))
        rows.append(net.travel_times_from_coordinate(STOPS["S3"], DATE, "07:55:00", **walking))
        rows.append(net.travel_time_matrix(["S1", "S3"], DATE, "07:55:00", **walking).tolist())
    return rows


def test_warm_answers_equal_cold_ones(tmp_path):
    net = fresh(tmp_path / "a", JOINED)
    assert net._final_egress_cache == (0, 0)
    cold = answers(net)
    tables, size = net._final_egress_cache
    assert tables == 2 and size > 0  # one per walking speed
    assert answers(net) == cold
    assert net._final_egress_cache == (tables, size)


def test_every_install_and_load_gives_fresh_answers(tmp_path):
    joined, split = answers(fresh(tmp_path / "joined", JOINED)), answers(fresh(tmp_path / "split", SPLIT))
    assert joined != split  # the walks show in the answers
    net = fresh(tmp_path / "net", JOINED)
    assert answers(net) == joined

    net.set_street_network(*SPLIT)
    assert net._final_egress_cache == (0, 0)
    net.compute_ultra_shortcuts()
    assert answers(net) == split

    # Other stop links on the same graph, then the first graph again.
    net.set_street_network(*street_payload(links=[LINKS[0], LINKS[1], LINKS[2], ("S4", 0, 0.5, 0.0)]))
    net.compute_ultra_shortcuts()
    moved = answers(net)
    assert moved != joined
    net.set_street_network(*JOINED)
    net.compute_ultra_shortcuts()
    assert answers(net) == joined

    # Another shortcut set, then the whole-day set again; extras on the graph.
    net.compute_ultra_shortcuts(max_departure=86400)
    narrow = answers(net)
    assert narrow != joined and net._final_egress_cache == (0, 0)
    net.compute_ultra_shortcuts()
    assert answers(net) == joined
    net.install_walking_hierarchy()
    assert net._final_egress_cache == (0, 0)
    assert answers(net) == joined

    path = tmp_path / "saved.tarnio"
    net.save(str(path))
    loaded = TransportNetwork.load(str(path))
    assert loaded._final_egress_cache == (0, 0)
    assert answers(loaded) == joined
