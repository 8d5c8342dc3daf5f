"""Street edges past the range of a walk, and walks past the range of a
clock: every builder of a street graph refuses an edge longer than the
longest one a walk can be timed over, both network classes time the longest
accepted edge alike, and no walk lists a stop at the unreached value."""

import math

import pytest

from tarnio import _tarnio
from tarnio._tarnio import StreetNetwork, TransportNetwork
from conftest import write_feed_dir
from feeds import line_feed
from street_payloads import payload

LONGEST = 4294967  # metres: 4294967000 ms at 1 m/s, just under 2**32 - 1
UNREACHED = 4294967295
# The stops S1, S2 and S3 of line_feed; edge 1 runs from S2 to S3 with a
# stored length of its own, far beyond their 1.4 km.
S1, S2, S3 = (-30.0, -51.0), (-29.99, -50.99), (-29.98, -50.98)
LINKS = [("S1", 0, 0.0, 0.0), ("S2", 1, 0.0, 0.0), ("S3", 1, 1.0, 0.0)]


def walking_payload(length):
    vertex_count, edges, offsets, longitudes, latitudes, links = payload([S1, S2, S3], [(0, 1), (1, 2)], LINKS)
    edges[1] = (1, 2, length)
    return vertex_count, edges, offsets, longitudes, latitudes, links


def street_arrays(length):
    """The multimodal arrays of the walking payload, every edge open to all
    modes in both directions."""
    vertex_count, edges, offsets, longitudes, latitudes, _ = walking_payload(length)
    zeros, everyone = [0] * len(edges), [31] * len(edges)
    return [vertex_count, edges, offsets, longitudes, latitudes, [12] * len(edges), zeros, zeros, zeros, everyone,
            everyone, zeros, zeros]


@pytest.fixture(scope="module")
def feed(tmp_path_factory):
    return str(write_feed_dir(tmp_path_factory.mktemp("edges") / "feed", line_feed()))


def walking_network(feed, length):
    net = TransportNetwork.from_gtfs([feed])
    net.set_street_network(*walking_payload(length))
    return net


# Every builder of a street graph, as its docstring shows it called.
BUILDERS = {
    "set_street_network": lambda feed, length: walking_network(feed, length),
    "set_multimodal_streets": lambda feed, length: TransportNetwork.from_gtfs([feed]).set_multimodal_streets(
        ["walk"], *street_arrays(length)),
    "StreetNetwork": lambda feed, length: StreetNetwork(*street_arrays(length)),
    "street_footpaths": lambda feed, length: _tarnio.street_footpaths(
        *walking_payload(length)[:5], [(0, 0, 0.0, 0.0), (1, 1, 0.0, 0.0), (2, 1, 1.0, 0.0)], 1.0, 1e7),
}


@pytest.mark.parametrize("builder", BUILDERS)
@pytest.mark.parametrize("length", [LONGEST + 0.5, 4.3e9, 1e300])
def test_every_builder_refuses_an_edge_past_the_longest(feed, builder, length):
    with pytest.raises(ValueError) as raised:
        BUILDERS[builder](feed, length)
    assert str(raised.value) == f"edge 1 is longer than {LONGEST} m, the longest street edge a walk can be timed over"


@pytest.mark.parametrize("builder", BUILDERS)
def test_every_builder_takes_the_longest_edge(feed, builder):
    BUILDERS[builder](feed, float(LONGEST))


def test_both_network_classes_walk_the_longest_edge_alike(feed):
    streets = StreetNetwork(*street_arrays(float(LONGEST)))
    net = walking_network(feed, float(LONGEST))
    assert streets.travel_time(S2, S3, "walk", 1e7, 100.0) == LONGEST
    assert net.access_stops(*S2, max_walking_time=1e7)["S3"] == LONGEST
    assert net._walk_matrix([S2], [S3], max_walking_time=1e7) == [[(LONGEST, float(LONGEST))]]
    _, _, seconds, _ = _tarnio.street_footpaths(
        *walking_payload(float(LONGEST))[:5], [(0, 1, 0.0, 0.0), (1, 1, 1.0, 0.0)], 1.0, 1e7)
    assert seconds.tolist() == [LONGEST, LONGEST]


@pytest.mark.parametrize("walking_speed_kmph", [3.6, 0.0036, 0.0035, 1e-9])
def test_a_walk_past_the_clock_is_unreached_not_listed(feed, walking_speed_kmph):
    # At 0.0036 km/h the 4,295 km edge takes 4294967000 s, just inside the
    # clock; slower, it would take 2**32 - 1 s or more and S3 is unreached.
    hierarchy = walking_network(feed, float(LONGEST))
    hierarchy.install_walking_hierarchy()
    plain = walking_network(feed, float(LONGEST))
    unbounded = dict(max_walking_time=1e300)
    [links] = plain._link_walking_stops([S2], **unbounded)
    meters = {stop: walked for stop, _, walked in links}
    assert set(meters) == {"S1", "S2", "S3"}
    speed = walking_speed_kmph / 3.6

    def seconds(stop):
        """The naive walk: whole seconds, or None past the clock."""
        walk = math.ceil(meters[stop] / speed - 0.000001)
        return walk if walk < UNREACHED else None

    timed = {stop: seconds(stop) for stop in meters if seconds(stop) is not None}
    walk = dict(walking_speed_kmph=walking_speed_kmph, **unbounded)
    for net in (hierarchy, plain):
        [links] = net._link_walking_stops([S2], **walk)
        assert [(stop, walked) for stop, walked, _ in links] == sorted(timed.items())
        assert net.access_stops(*S2, **walk) == timed
        cells = net._walk_matrix([S2], [S1, S3], **walk)
        assert cells == [[(timed[stop], meters[stop]) if stop in timed else None for stop in ("S1", "S3")]]
