"""Walking access from coordinates and walk matrices over a tiny walking
network: the checks in their order, unsnapped points, and the walked
values against the edge lengths."""

import math

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import line_feed
from street_payloads import TWO_COMPONENTS, meters, two_components

NO_GRAPH = "no street network installed; build the network with an OSM extract"
SPEED = "walking_speed_kmph must be a positive, finite number"
CUTOFF = "max_walking_time must be a non-negative, finite number"
SNAP = "max_snap_distance must be a non-negative, finite number"

S1 = (-30.0, -51.0)
S2 = (-29.99, -50.99)
EAST_END = TWO_COMPONENTS[2]  # 337 m east of the edge S1 lies on
FAR = (-30.02, -51.0)  # 2 km south of every street


@pytest.fixture
def bare(tmp_path):
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "a", line_feed()))])


@pytest.fixture(params=[False, True], ids=["search", "hierarchy"])
def net(bare, request):
    bare.set_street_network(*two_components())
    if request.param:
        bare.install_walking_hierarchy()
    return bare


def east_end_to_s1():
    return meters(TWO_COMPONENTS[1], TWO_COMPONENTS[2]) + meters(TWO_COMPONENTS[0], TWO_COMPONENTS[1]) / 2


CALLS = {
    "access_stops": lambda n, **kw: n.access_stops(*S1, **kw),
    "_link_walking_stops": lambda n, **kw: n._link_walking_stops([S1], **kw),
    "_walk_matrix": lambda n, **kw: n._walk_matrix([S1], [S2], **kw),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
@pytest.mark.parametrize("kwargs, message", [
    (dict(walking_speed_kmph=0.0, max_walking_time=-1.0), SPEED),
    (dict(walking_speed_kmph=math.nan, max_snap_distance=-1.0), SPEED),
    (dict(walking_speed_kmph=-1.0), SPEED),
    (dict(walking_speed_kmph=math.inf), SPEED),
    (dict(max_walking_time=math.inf, max_snap_distance=math.nan), CUTOFF),
    (dict(max_walking_time=-1e-300), CUTOFF),
    (dict(max_snap_distance=-1.0), SNAP),
])
def test_walking_arguments_in_order(net, call, kwargs, message):
    with pytest.raises(ValueError) as raised:
        call(net, **kwargs)
    assert str(raised.value) == message


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_no_graph_comes_first(bare, call):
    with pytest.raises(ValueError) as raised:
        call(bare, walking_speed_kmph=0.0)
    assert str(raised.value) == NO_GRAPH


def test_access_stops_coordinate_errors(net):
    for lat, lon in [(math.nan, 0.0), (0.0, math.inf)]:
        with pytest.raises(ValueError) as raised:
            net.access_stops(lat, lon)
        assert str(raised.value) == "lat and lon must be finite"
    with pytest.raises(ValueError) as raised:
        net.access_stops(*FAR)
    assert str(raised.value) == "(-30.02, -51) is farther than 1600 m from the walking network"
    with pytest.raises(ValueError) as raised:
        net.access_stops(-30.0005, -51.0, max_snap_distance=12.5)
    assert str(raised.value) == "(-30.0005, -51) is farther than 12.5 m from the walking network"
    with pytest.raises(ValueError) as raised:
        net.access_stops(math.nan, 0.0, walking_speed_kmph=0.0)
    assert str(raised.value) == SPEED


def test_access_stops_walks_the_edges(net):
    assert net.access_stops(*S1, max_walking_time=-0.0) == {"S1": 0}
    assert net.access_stops(*S2) == {"S2": 0}  # the other component is out of reach
    walked = east_end_to_s1()
    assert net.access_stops(*EAST_END) == {"S1": math.ceil(walked)}
    assert net.access_stops(*EAST_END, walking_speed_kmph=7.2) == {"S1": math.ceil(walked / 2)}
    assert net.access_stops(*EAST_END, max_walking_time=math.floor(walked) - 1) == {}


def test_link_walking_stops(net):
    rows = net._link_walking_stops([S1, FAR, EAST_END, S2, EAST_END], max_walking_time=600)
    assert rows[0] == [("S1", 0, 0.0)] and rows[1] is None
    assert rows[3] == [("S2", 0, pytest.approx(0.0, abs=1e-6))]
    (stop, seconds, walked), = rows[2]
    assert (stop, seconds) == ("S1", math.ceil(east_end_to_s1()))
    assert walked == pytest.approx(east_end_to_s1(), rel=1e-6)
    assert rows[4] == rows[2]
    assert net._link_walking_stops([EAST_END], max_walking_time=10) == [[]]
    assert net._link_walking_stops([]) == []
    with pytest.raises(ValueError) as raised:
        net._link_walking_stops([S1, (math.nan, 0.0), (math.inf, 0.0)])
    assert str(raised.value) == "point 1 has non-finite coordinates"
    with pytest.raises(TypeError, match="argument 'points'"):
        net._link_walking_stops([(1.0, 2.0, 3.0)])


def test_walk_matrix(net):
    assert net._walk_matrix([S1], [S1], max_walking_time=0) == [[(0, 0.0)]]
    assert net._walk_matrix([S1, S2], []) == [[], []]
    assert net._walk_matrix([], [S1]) == []
    rows = net._walk_matrix([S1, FAR, EAST_END], [EAST_END, S2, FAR, S1])
    assert rows[1] == [None] * 4
    assert rows[0][1] is None and rows[0][2] is None and rows[0][3] == (0, 0.0)
    seconds, walked = rows[0][0]
    expected = meters(TWO_COMPONENTS[1], TWO_COMPONENTS[2]) + meters(TWO_COMPONENTS[0], TWO_COMPONENTS[1]) / 2
    assert walked == pytest.approx(expected, rel=1e-6) and seconds == math.ceil(walked)
    assert rows[2][3] == rows[0][0] and rows[2][0] == (0, 0.0)
    assert net._walk_matrix([S1], [EAST_END], max_walking_time=100) == [[None]]
    for origins, destinations, position in [([S1, (0.0, math.nan)], [S1], 1), ([S1], [(math.nan, 0.0)], 0)]:
        with pytest.raises(ValueError) as raised:
            net._walk_matrix(origins, destinations)
        assert str(raised.value) == f"point {position} has non-finite coordinates"


# S1 and S3 on one street 1.3 km apart, S2 off every street.
FOOTPATH_STOPS = {"S1": (-30.0, -51.0), "S3": (-30.0, -50.9865), "S2": (-29.99, -50.99)}
FOOTPATH_STREET = [(-30.0, -51.001), (-30.0, -50.9855)]


def footpath_street_network(tmp_path, s1_along, s3_along):
    """The three stops' feed with the one street installed, S1 and S3 linked
    at those fractions of it."""
    from street_payloads import payload

    files = line_feed(stops=("S1", "S2", "S3"))
    files["stops.txt"] = "stop_id,stop_name,stop_lat,stop_lon\n" + "".join(
        f"{s},Stop {s},{lat},{lon}\n" for s, (lat, lon) in FOOTPATH_STOPS.items())
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "f", files))])
    net.set_street_network(*payload(FOOTPATH_STREET, [(0, 1)], [("S1", 0, s1_along, 0.0), ("S3", 0, s3_along, 0.0)]))
    return net


def test_walking_footpaths_install_as_transfers(tmp_path):
    from tarnio.streets import walking_footpaths

    stops, vertices = FOOTPATH_STOPS, FOOTPATH_STREET
    along = meters(vertices[0], stops["S1"]) / meters(*vertices)
    further = meters(vertices[0], stops["S3"]) / meters(*vertices)
    net = footpath_street_network(tmp_path, along, further)
    assert walking_footpaths(net, max_walking_time=600) == []
    footpaths = walking_footpaths(net, max_walking_time=3600)
    assert [(a, b) for a, b, _, _ in footpaths] == [("S1", "S3"), ("S3", "S1")]
    walked = meters(stops["S1"], stops["S3"])
    for _, _, seconds, distance in footpaths:
        assert distance == pytest.approx(walked, rel=1e-3) and seconds == math.ceil(distance)
    assert walking_footpaths(net, max_walking_time=3600, walking_speed_kmph=7.2)[0][2] == math.ceil(footpaths[0][3] / 2)
    net.set_transfers(walking_footpaths(net, max_walking_time=3600))
    assert net._transfer_edges() == [(a, b, s) for a, b, s, _ in footpaths]


class RunsOutOfMemory:
    """The network as walking_footpaths sees it, except that the interpreter
    runs out of memory as the footpaths are made from the walks: Python's
    own MemoryError, which says nothing."""

    class Walks(list):
        def __iter__(self):
            raise MemoryError

    def __init__(self, net):
        self.stops = net.stops
        self._connector_layer = net._connector_layer
        self._net = net

    def _link_walking_stops(self, points, **limits):
        return [None if walks is None else self.Walks(walks) for walks in self._net._link_walking_stops(points, **limits)]


def test_walking_footpaths_that_do_not_fit_say_which_call_and_how_many(tmp_path):
    from tarnio.streets import walking_footpaths

    net = footpath_street_network(tmp_path, 0.1, 0.9)
    with pytest.raises(MemoryError) as raised:
        walking_footpaths(RunsOutOfMemory(net), max_walking_time=3600)
    # Each linked stop walks to both (itself included): 4 walks, 80 bytes each.
    assert str(raised.value) == ("out of memory in walking_footpaths: 4 walks between 2 linked stops within "
                                 "max_walking_time=3600 s, about 0.0 MiB as footpaths beside the walks, did not fit")

