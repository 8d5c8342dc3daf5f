"""The rental (mode) and carriage transfer sets on a network: the refusals in
their order, the bindings and counts against a reference composed from the
street rows, what the other installers drop, the round trip through an
artifact, and Ctrl-C during an install."""

import hashlib
import math
import pathlib
import re

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import runs_feed, stop_grid_feed
from interrupting import interrupt_child
from street_grid import child_script
from multimodal_payloads import multimodal_payload
from street_payloads import payload as payload_of
from street_payloads import two_components

MODE_WALK = "walking transfers are the installed set; mode transfers take a shared vehicle mode"
CARRIAGE_WALK = "walking needs no carriage; the carriage set takes the carried vehicle's mode"
BUDGET = "max_seconds must be a positive, finite transfer budget"
NO_GRAPH = "no multimodal street graph is installed; build with street_modes="
CAR = ("the car is a street-only mode; it cannot serve transit access or egress \u2014 park-and-ride rides "
       "street_policy=CarParkPolicy(...)")

# A straight street along latitude -30 with a vertex every 0.002 degrees
# (about 193 m); stops A to D stand on vertices, E far off the street.
VERTICES = [(-30.0, -51.0 + 0.002 * i) for i in range(11)]
STOPS = {"A": (-30.0, -51.0), "B": (-30.0, -50.996), "C": (-30.0, -50.99), "D": (-30.0, -50.984),
         "E": (-29.0, -50.0)}
# Walking footpaths, not closed: C->A beats the ride, D<->E joins E to the
# street only on foot.
FOOTPATHS = [("A", "B", 300, 390.0), ("A", "C", 900, 1000.0), ("B", "C", 600, 600.0), ("C", "A", 200, 580.0),
             ("D", "E", 60, 80.0), ("E", "D", 60, 80.0)]


def street_payload():
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload_of(VERTICES, list(zip(range(10), range(1, 11))))
    m = len(rows)
    return dict(modes=["walk", "bicycle", "e_scooter", "wheelchair", "car"], vertex_count=vertex_count, edges=rows,
                coordinate_offsets=offsets, longitudes=longitudes, latitudes=latitudes, edge_highway=[12] * m,
                edge_surface=[0] * m, edge_smoothness=[0] * m, edge_flags=[0] * m, access_forward=[31] * m,
                access_reverse=[31] * m, facility_forward=[0] * m, facility_reverse=[0] * m)


@pytest.fixture
def bare(tmp_path):
    feed = runs_feed(STOPS, [("R1", "T1", 8 * 3600, "ABCD", 300)], "route_id,route_short_name,route_type\nR1,1,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed))])
    net.set_transfers(FOOTPATHS)
    return net


@pytest.fixture
def net(bare):
    bare.set_multimodal_streets(**street_payload())
    return bare


INSTALLERS = {"mode": (TransportNetwork._compute_mode_transfers, MODE_WALK),
              "carriage": (TransportNetwork._compute_carriage_transfers, CARRIAGE_WALK)}


@pytest.mark.parametrize("kind", INSTALLERS)
def test_refusals_in_order(net, bare_net_factory, kind):
    install, walk_message = INSTALLERS[kind]
    cases = [(("walk", 600), walk_message), (("walk", -1), walk_message), (("walk", math.nan), walk_message),
             (("bicycle", 0), BUDGET), (("bicycle", -5), BUDGET), (("bicycle", math.nan), BUDGET),
             (("bicycle", math.inf), BUDGET), (("bicycle", -math.inf), BUDGET), (("car", 600), CAR),
             (("car", 0), BUDGET),
             (("bike", 600), "unknown street mode 'bike'; expected one of 'walk', 'bicycle', 'e_bike', "
                             "'e_scooter', 'wheelchair', 'car'")]
    for args, message in cases:
        with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
            install(net, *args)
    with pytest.raises(ValueError, match="^" + NO_GRAPH + "$"):
        install(bare_net_factory(), "bicycle", 600)
    with pytest.raises(TypeError, match="mode"):
        install(net, 1, 600)
    with pytest.raises(TypeError, match="max_seconds"):
        install(net, "bicycle", "600")
    with pytest.raises(TypeError):
        install(net, "bicycle")
    assert (net._mode_transfer_binding, net._carriage_transfer_binding, net._transfers_generation) == (None, None, 1)


@pytest.fixture
def bare_net_factory(tmp_path):
    def make():
        feed = runs_feed(STOPS, [("R1", "T1", 8 * 3600, "ABCD", 300)],
                         "route_id,route_short_name,route_type\nR1,1,3\n")
        return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "other", feed))])
    return make


def ride_seconds(net, mode, max_seconds):
    """{(from, to): seconds} of the rides between linked stops, from the street
    rows of each stop's coordinate (every stop stands on a vertex, so its
    coordinate snaps where its link is)."""
    rides = {}
    for stop, (lat, lon) in STOPS.items():
        try:
            row = net._street_access_seconds(lat, lon, mode, max_seconds)
        except ValueError:
            continue  # no street near: no link
        rides.update({(stop, to): seconds for to, seconds, *_ in row if to != stop})
    return rides


def reference_counts(rides, footpaths, budget):
    """(edges, tokens) of the one-rental merge composed naively: per ordered
    pair the footpath against the least ride, walk + ride, ride + walk and
    walk + ride + walk within the budget, walking winning ties."""
    walks = {(a, b): s for a, b, s, _ in footpaths}
    stops = list(STOPS)

    def walk(a, b):
        return 0 if a == b else walks.get((a, b))

    edges = tokens = 0
    for o in stops:
        for d in stops:
            if o == d:
                continue
            rental = min((walk(o, p) + s + walk(q, d) for (p, q), s in rides.items()
                          if walk(o, p) is not None and walk(q, d) is not None
                          and walk(o, p) + s + walk(q, d) <= budget), default=None)
            on_foot = walks.get((o, d))
            edges += on_foot is not None or rental is not None
            tokens += rental is not None and (on_foot is None or rental < on_foot)
    return edges, tokens


def reference_carriage(rides, footpaths):
    walks = {(a, b): s for a, b, s, _ in footpaths}
    pairs = set(walks) | set(rides)
    ridden = sum(1 for pair in rides if pair not in walks or rides[pair] < walks[pair])
    return len(pairs), ridden


@pytest.mark.parametrize("mode, max_seconds", [("bicycle", 600), ("bicycle", 240.9), ("e_scooter", 300.5),
                                               ("bicycle", 100), ("e_bike", 1e6)])
def test_counts_against_the_street_rows(net, mode, max_seconds):
    rides = ride_seconds(net, mode, max_seconds)
    assert rides, "the fixture has rides"
    counts = net._compute_mode_transfers(mode, max_seconds)
    assert counts == reference_counts(rides, FOOTPATHS, math.floor(max_seconds))
    assert net._mode_transfer_binding == (mode, float(max_seconds), *counts)
    carriage = net._compute_carriage_transfers(mode, max_seconds)
    assert carriage == reference_carriage(rides, FOOTPATHS)
    assert net._carriage_transfer_binding == (mode, float(max_seconds), *carriage)


def test_budget_bounds_rentals_in_seconds_and_rides_in_milliseconds(net):
    # The ride A->C takes a little over 240 s (241 whole seconds): within
    # 240,900 ms but not 240,000 ms.
    assert ride_seconds(net, "bicycle", 600)[("A", "C")] == 241
    assert ("A", "C") not in ride_seconds(net, "bicycle", 240.0)
    rides = ride_seconds(net, "bicycle", 240.9)
    assert rides[("A", "C")] == 241
    # A rental movement is bounded by 240 whole seconds: no rental A->C, and
    # the 900 s walk stays. The carriage set takes the ride as it was found.
    assert net._compute_mode_transfers("bicycle", 240.9) == reference_counts(rides, FOOTPATHS, 240)
    assert reference_counts(rides, FOOTPATHS, 240) != reference_counts(rides, FOOTPATHS, 241)
    assert net._compute_carriage_transfers("bicycle", 240.9) == reference_carriage(rides, FOOTPATHS)
    # The binding keeps the budget as given.
    edges, tokens = net._compute_mode_transfers("bicycle", 600.7)
    assert (edges, tokens) == reference_counts(ride_seconds(net, "bicycle", 600.7), FOOTPATHS, 600)
    assert net._mode_transfer_binding == ("bicycle", 600.7, edges, tokens)


def test_wheelchair_set_is_the_rides_alone(net):
    rides = ride_seconds(net, "wheelchair", 900)
    edges, tokens = net._compute_mode_transfers("wheelchair", 900)
    assert edges == tokens == len(rides) > 0
    assert net._mode_transfer_binding == ("wheelchair", 900.0, edges, tokens)


def test_generations_and_what_drops_the_sets(net, bare_net_factory):
    assert net._transfers_generation == 1
    net._compute_mode_transfers("bicycle", 600)
    net._compute_mode_transfers("e_scooter", 600)
    net._compute_carriage_transfers("bicycle", 900)
    assert net._transfers_generation == 3
    assert net._mode_transfer_binding[0] == "e_scooter" and net._carriage_transfer_binding[0] == "bicycle"
    # A failed install leaves both sets and the counter as they were.
    before = (net._mode_transfer_binding, net._carriage_transfer_binding, net._transfers_generation)
    for call in (lambda: net._compute_mode_transfers("walk", 600),
                 lambda: net._compute_carriage_transfers("bicycle", -1.0)):
        with pytest.raises(ValueError):
            call()
    assert (net._mode_transfer_binding, net._carriage_transfer_binding, net._transfers_generation) == before
    # The walking street network does not touch them.
    net.set_street_network(*two_components(links=()))
    assert (net._mode_transfer_binding, net._carriage_transfer_binding) == before[:2]

    drops = [lambda: net.set_transfers(FOOTPATHS),
             lambda: net.set_transfer_arrays(list(STOPS), np.array([0], np.uint32), np.array([1], np.uint32),
                                         np.array([60], np.uint32), np.array([10.0])),
             lambda: net.set_multimodal_streets(**street_payload())]
    for drop in drops:
        net._compute_mode_transfers("bicycle", 600)
        net._compute_carriage_transfers("bicycle", 600)
        drop()
        assert (net._mode_transfer_binding, net._carriage_transfer_binding) == (None, None)


def test_a_stop_without_a_link_keeps_its_footpaths_and_is_reached_on_foot(net):
    # E has no link, yet A reaches it by riding to D and walking on, and it
    # reaches A by walking to D and riding.
    rides = ride_seconds(net, "bicycle", 600)
    assert not any("E" in pair for pair in rides)
    with_e = net._compute_mode_transfers("bicycle", 600)
    assert with_e == reference_counts(rides, FOOTPATHS, 600)
    without_e = [row for row in FOOTPATHS if "E" not in row[:2]]
    net.set_transfers(without_e)
    without = net._compute_mode_transfers("bicycle", 600)
    assert without == reference_counts(rides, without_e, 600)
    # The D<->E walks, and rentals from and to E for each of A, B, C and D
    # but the walked pairs D->E and E->D.
    assert (with_e[0] - without[0], with_e[1] - without[1]) == (2 + 6, 6)


def file_identity(path):
    return hashlib.sha256(b"FILE\0" + pathlib.Path(path).read_bytes()).hexdigest()


@pytest.mark.parametrize("mmap", ["off", "auto", "require"])
@pytest.mark.parametrize("verify", [None, True, False])
def test_round_trip(net, tmp_path, monkeypatch, mmap, verify):
    monkeypatch.delenv("DIRARU_ZADAVID_OVUD", raising=False)
    net._compute_mode_transfers("bicycle", 600.7)
    net._compute_carriage_transfers("e_scooter", 300)
    path = str(tmp_path / "net.tarnio")
    net.save(path)
    loaded = TransportNetwork.load(path, mmap=mmap, verify=verify)
    assert loaded._mode_transfer_binding == net._mode_transfer_binding
    assert loaded._carriage_transfer_binding == net._carriage_transfer_binding
    again = str(tmp_path / "again.tarnio")
    loaded.save(again)
    assert pathlib.Path(again).read_bytes() == pathlib.Path(path).read_bytes()


def test_a_refused_install_on_a_loaded_network_clears_only_the_source(net, tmp_path):
    net._compute_mode_transfers("bicycle", 600)
    net._compute_carriage_transfers("bicycle", 600)
    path = str(tmp_path / "net.tarnio")
    net.save(path)
    for call in (lambda n: n._compute_mode_transfers("walk", 600),
                 lambda n: n._compute_carriage_transfers("bicycle", 0.0),
                 lambda n: n._compute_mode_transfers("car", 600)):
        loaded = TransportNetwork.load(path)
        assert loaded._artifact_checksum() == file_identity(path)
        bindings = (loaded._mode_transfer_binding, loaded._carriage_transfer_binding)
        with pytest.raises(ValueError):
            call(loaded)
        assert (loaded._mode_transfer_binding, loaded._carriage_transfer_binding) == bindings
        assert loaded._artifact_checksum() == net._artifact_checksum() != file_identity(path)


SIDE = 40
STEP = 0.005
CHILD = child_script(
    """
    m = len(edges)
    net.set_multimodal_streets(["bicycle"], vertex_count, edges, offsets, lons, lats, [12] * m, [0] * m, [0] * m,
                               [0] * m, [31] * m, [31] * m, [0] * m, [0] * m)
    net._compute_mode_transfers("bicycle", 60.0)
    net._compute_carriage_transfers("bicycle", 60.0)
    install = getattr(net, name)

    def state():
        return (net._mode_transfer_binding, net._carriage_transfer_binding, net._transfers_generation)

    before = state()
    print("started", flush=True)
    report_interruption(lambda: install("bicycle", float(sys.argv[7])))
    print("unchanged" if state() == before else f"changed {before} -> {state()}", flush=True)
    print("again", net._compute_carriage_transfers("bicycle", 200.0)[1] > 0, flush=True)
    """
)


@pytest.fixture(scope="module")
def grid_feed(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("rentals") / "grid", stop_grid_feed(SIDE, 8 * 3600, 9 * 3600))


# (installer, street vertices per stop spacing, footpath reach in stop
# spacings, budget, seconds before the signal): on one core the first spends
# over ten seconds in the street searches; the second about four in them,
# then longer in the merge, where the signal finds it.
CASES = [("_compute_carriage_transfers", 4, 0, 7200, 1.0), ("_compute_mode_transfers", 1, 6, 7200, 5.0)]


@pytest.mark.parametrize("name, fine, reach, budget, delay", CASES, ids=["ride rows", "merge"])
def test_ctrl_c_stops_the_install_and_leaves_the_old_set(grid_feed, name, fine, reach, budget, delay):
    args = [str(grid_feed), name, str(SIDE), str(STEP), str(fine), str(reach), str(budget)]
    first, (word, _), answered, rest = interrupt_child(CHILD, args, delay)
    assert first == ["started"]
    assert word == "interrupted"
    assert answered < 1.5
    assert rest == "unchanged\nagain True\n"
