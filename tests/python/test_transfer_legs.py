"""Transfer legs rebuilt for journeys of street policies and carriage: the
edge of the walking closure or the rental set with its walked path, the
rental token behind a merged edge and the drawn rides, on the straight
street of the mode-transfer tests (stops A to D on it, E off it)."""

import itertools
import re

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import runs_feed
from street_payloads import payload as payload_of
from test_multimodal_legs import line_points
from test_mode_transfers import FOOTPATHS, STOPS, VERTICES, bare, bare_net_factory, net, street_payload  # noqa: F401

NEEDS_SET = ("street_policy transfers= needs the merged transfer set; compute it with "
             "compute_mode_transfers(mode, budget)")
BOUND = ("the computed mode-transfer set is bound to ('bicycle', 600 s), not ('bicycle', 600.5 s); recompute with "
         "compute_mode_transfers")
NO_GRAPH = "no multimodal street graph is installed; build with street_modes="
# Each stop on the street stands on a vertex: A on v0, B on v2, C on v5, D on v8.
LINKS = [("A", 0, 0.0, 0.0), ("B", 2, 0.0, 0.0), ("C", 5, 0.0, 0.0), ("D", 8, 0.0, 0.0)]
PAIRS = list(itertools.permutations(STOPS, 2))


def walking_payload(links=LINKS):
    return payload_of(VERTICES, list(zip(range(10), range(1, 11))), links)


@pytest.fixture
def walking(net):
    net.set_street_network(*walking_payload())
    return net


def lon_lat(stop, stops=STOPS):
    lat, lon = stops[stop.split(":")[-1]]
    return (lon, lat)


def test_closure_edges_and_their_walked_paths(bare_net_factory, walking):
    # Without a street network the edges read as stored, and no geometry.
    bare = bare_net_factory()
    bare.set_transfers(FOOTPATHS)
    for a, b, seconds, metres in FOOTPATHS:
        assert bare._transfer_leg(a, b, False) == (seconds, metres, None)
        assert bare._transfer_leg(a, b, True) == (seconds, metres, None)
    # A pair without an edge has no leg, even where a walk joins the stops.
    assert walking._transfer_walk_edges(0, 3) is not None
    assert walking._transfer_leg("A", "D", True) is None
    assert walking._transfer_leg("B", "A", False) is None
    # The path is the walk between the stops, drawn coordinate to coordinate.
    for a, b, seconds, metres in FOOTPATHS:
        leg = walking._transfer_leg(a, b, True)
        if "E" in (a, b):  # no link at E
            assert leg == (seconds, metres, None)
            continue
        points = line_points(leg[2])
        assert leg[:2] == (seconds, metres)
        assert (points[0], points[-1]) == (lon_lat(a), lon_lat(b))
        assert walking._transfer_leg(a, b, False) == (seconds, metres, None)


def test_set_selection_and_unknown_stops(walking):
    assert walking._transfer_leg("A", "B", False, transfer_mode=None) == (300, 390.0, None)
    with pytest.raises(ValueError, match="^" + re.escape(NEEDS_SET) + "$"):
        walking._transfer_leg("A", "B", False, ("bicycle", 600.0))
    walking._compute_mode_transfers("bicycle", 600)
    with pytest.raises(ValueError, match="^" + re.escape(BOUND) + "$"):
        walking._transfer_leg("A", "B", False, ("bicycle", 600.5))
    with pytest.raises(TypeError):
        walking._transfer_leg("A", "B", False, ("bicycle",))
    walking._compute_carriage_transfers("bicycle", 900)
    # The from stop is resolved first, both before anything else.
    calls = [lambda f, t: walking._transfer_leg(f, t, True, ("bicycle", 600.5)),
             lambda f, t: walking._mode_transfer_token(f, t),
             lambda f, t: walking._mode_transfer_ride_leg(f, t),
             lambda f, t: walking._carriage_ride_leg(f, t, True)]
    for call in calls:
        for (f, t), unknown in [(("X1", "X2"), "X1"), (("A", "X2"), "X2"), (("X1", "A"), "X1")]:
            with pytest.raises(KeyError, match=f"unknown stop_id '{unknown}'"):
                call(f, t)


def test_rental_tokens_add_up_to_their_edges(walking):
    assert all(walking._mode_transfer_token(a, b) is None for a, b in PAIRS)
    edges, tokens = walking._compute_mode_transfers("bicycle", 600)
    binding = ("bicycle", 600.0)
    footpaths = {(a, b): (s, m) for a, b, s, m in FOOTPATHS}
    seen_edges = seen_tokens = 0
    for a, b in PAIRS:
        leg = walking._transfer_leg(a, b, True, binding)
        token = walking._mode_transfer_token(a, b)
        seen_edges += leg is not None
        if token is None:
            # A walk of the closure, kept as it is.
            assert leg is None or leg[:2] == footpaths[(a, b)]
            assert walking._mode_transfer_ride_leg(a, b) is None
            continue
        seen_tokens += 1
        pickup, drop, ride_s, ride_network_m, ride_total_m, pre_s, post_s = token
        assert pre_s + ride_s + post_s == leg[0]
        # The walks are the closure's; the ride's metres include both connectors.
        pre = walking._transfer_leg(a, pickup, False) if a != pickup else (0, 0.0, None)
        post = walking._transfer_leg(drop, b, False) if drop != b else (0, 0.0, None)
        assert (pre[0], post[0]) == (pre_s, post_s)
        assert leg[1] == pytest.approx(pre[1] + ride_total_m + post[1], rel=1e-12)
        assert 0.0 <= ride_network_m <= ride_total_m
        # The walked path runs from stop to stop also for a rental edge.
        if "E" not in (a, b):
            assert [line_points(leg[2])[i] for i in (0, -1)] == [lon_lat(a), lon_lat(b)]
        # The drawn ride: the token's seconds, from the pickup to the drop.
        ride = walking._mode_transfer_ride_leg(a, b)
        assert ride[0] == ride_s
        assert ride[1] == pytest.approx(ride_network_m, rel=1e-9)
        points = line_points(ride[3])
        assert (points[0], points[-1]) == (lon_lat(pickup), lon_lat(drop))
    assert (seen_edges, seen_tokens) == (edges, tokens) and tokens > 0
    # C->A walks (200 s) faster than any ride: an edge without a token.
    assert walking._transfer_leg("C", "A", False, binding) == (200, 580.0, None)
    assert walking._mode_transfer_token("C", "A") is None


def test_tokens_name_qualified_stops_with_two_feeds(tmp_path):
    feed = runs_feed(STOPS, [("R1", "T1", 8 * 3600, "ABCD", 300)], "route_id,route_short_name,route_type\nR1,1,3\n")
    paths = [str(write_feed_dir(tmp_path / name, feed)) for name in ("a", "b")]
    net = TransportNetwork.from_gtfs(paths)
    net.set_transfers([(f"0:{a}", f"0:{b}", s, m) for a, b, s, m in FOOTPATHS])
    net.set_multimodal_streets(**street_payload())
    net._compute_mode_transfers("bicycle", 600)
    ids = [f"{feed}:{s}" for feed in "01" for s in STOPS]
    tokens = [net._mode_transfer_token(a, b) for a, b in itertools.permutations(ids, 2)]
    named = [t[:2] for t in tokens if t is not None]
    assert named and all(pickup in ids and drop in ids for pickup, drop in named)
    assert any(drop.startswith("1:") for _, drop in named)
    with pytest.raises(KeyError, match="occurs in several feeds"):
        net._mode_transfer_token("A", "0:B")


def test_carriage_ride_edges(walking):
    assert walking._carriage_ride_leg("A", "C", True) is None  # no set
    walking._compute_carriage_transfers("bicycle", 900)
    walking._compute_mode_transfers("bicycle", 900)
    # The rental set's pure rides come from the same ride rows.
    pure = {(a, b): t for a, b in PAIRS if (t := walking._mode_transfer_token(a, b)) and t[:2] == (a, b)}
    assert pure
    rides = 0
    for a, b in PAIRS:
        leg = walking._carriage_ride_leg(a, b, False)
        if leg is None:
            continue
        rides += 1
        seconds, network_m, connector_m, geometry = leg
        assert geometry is None
        if (a, b) in pure:
            _, _, ride_s, ride_network_m, ride_total_m, _, _ = pure[(a, b)]
            assert (seconds, network_m) == (ride_s, ride_network_m)
            assert connector_m == ride_total_m - ride_network_m
        drawn = walking._carriage_ride_leg(a, b, True)
        assert drawn[:3] == leg[:3]
        points = line_points(drawn[3])
        assert (points[0], points[-1]) == (lon_lat(a), lon_lat(b))
    assert rides == walking._carriage_transfer_binding[3] > 0
    # C->A is walked in the carriage set too.
    assert walking._carriage_ride_leg("C", "A", True) is None
    assert walking._carriage_ride_leg("D", "E", True) is None
