"""The walking street network on a transport network: install, extras,
getters and export layers, and the errors in their order."""

import math

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import line_feed
from street_payloads import TWO_COMPONENTS, meters, payload, two_components

NO_GRAPH = "no street network installed; build the network with an OSM extract"
NOT_INSTALLED = "no street network is installed"
SHAPE = "a multimodal attribute or elevation array does not match the graph shape, or a class code is outside its table"


def feed_with_bare_stop():
    files = line_feed()
    files["stops.txt"] += "S9,Stop S9,,\n"
    return files


@pytest.fixture
def net(tmp_path):
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "a", feed_with_bare_stop()))])


@pytest.fixture
def installed(net):
    net.set_street_network(*two_components())
    return net


def attributes(edges=3, **changes):
    group = dict(adj_access=[1, 3] * edges, adj_facility=[0] * (2 * edges), edge_highway=list(range(edges)),
                 edge_surface=[16] * edges, edge_smoothness=[8] * edges, edge_flags=[65535] * edges)
    group.update(changes)
    return group


def test_install_shapes_and_generation(installed):
    assert installed._streets_generation == 1
    slots, edges, coordinates = installed._street_attribute_shape()
    assert (slots, edges) == (6, 3)
    assert coordinates > 6  # the 337 m edge is densified
    assert installed._walking_edge_count == 3 and installed._street_edge_count == 3
    assert installed._street_descriptor_count() == 13
    west, south, east, north = installed._street_coordinate_bounds
    assert (west, south, east, north) == pytest.approx((-51.0005, -30.0, -50.9895, -29.99), abs=1e-7)
    assert installed._street_attributes() is None and installed._street_elevations() is None
    assert not installed.has_walking_hierarchy


def test_edge_and_connector_layers(installed):
    rows = installed._walking_edge_layer()
    assert installed._street_edge_layer() == rows
    assert sorted(round(length, 6) for _, _, length, _, _ in rows) == sorted(
        round(meters(TWO_COMPONENTS[u], TWO_COMPONENTS[v]), 6) for u, v in [(0, 1), (1, 2), (3, 4)])
    for longitudes, latitudes, _, highway, access in rows:
        assert len(longitudes) == len(latitudes) >= 2
        assert highway is None and access is None
    connectors = installed._connector_layer()
    assert [(stop, connector) for stop, connector, _, _ in connectors] == [("S1", 0.0), ("S2", 0.0)]
    assert connectors[0][2:] == pytest.approx((-51.0, -30.0), abs=1e-7)
    assert connectors[1][2:] == pytest.approx((-50.99, -29.99), abs=1e-7)


def test_connector_rows_carry_qualified_ids_with_two_feeds(tmp_path):
    paths = [str(write_feed_dir(tmp_path / name, line_feed())) for name in ("a", "b")]
    net = TransportNetwork.from_gtfs(paths)
    with pytest.raises(KeyError):
        net.set_street_network(*two_components(links=[("S1", 0, 0.5, 0.0)]))
    net.set_street_network(*two_components(links=[("1:S1", 0, 0.5, 2.0), ("0:S2", 2, 0.5, 1.0)]))
    assert [row[:2] for row in net._connector_layer()] == [("1:S1", 2.0), ("0:S2", 1.0)]
    assert net.access_stops(-30.0, -51.0) == {"1:S1": 2}


def test_extras_count_their_descriptors(installed):
    installed._install_street_attributes(**attributes())
    assert installed._street_descriptor_count() == 19
    coordinates = installed._street_attribute_shape()[2]
    elevations = [float(k) for k in range(coordinates)]
    elevations[1] = math.nan
    installed._install_elevations(elevations)
    assert installed._street_descriptor_count() == 20
    access, facility, highway, surface, smoothness, flags = installed._street_attributes()
    assert (access, facility, highway) == (bytes([1, 3] * 3), bytes(6), bytes([0, 1, 2]))
    assert (surface, smoothness, flags) == (bytes([16] * 3), bytes([8] * 3), [65535] * 3)
    stored = installed._street_elevations()
    assert math.isnan(stored[1]) and stored[:1] + stored[2:] == elevations[:1] + elevations[2:]
    assert {row[3] for row in installed._walking_edge_layer()} == {0, 1, 2}
    assert {row[4] for row in installed._walking_edge_layer()} == {(1, 3)}
    assert installed._streets_generation == 1  # extras are no new graph


@pytest.mark.parametrize("install", [
    lambda n, c: n._install_elevations([0.0] * (c - 1)),
    lambda n, c: n._install_elevations([0.0] * (c - 1) + [math.inf]),
    lambda n, c: n._install_elevations([0.0] * (c - 1) + [-1e39]),  # beyond the 32-bit float range
    lambda n, c: n._install_street_attributes(**attributes(edge_highway=[0, 27, 0])),
    lambda n, c: n._install_street_attributes(**attributes(edge_surface=[17, 0, 0])),
    lambda n, c: n._install_street_attributes(**attributes(edge_smoothness=[0, 0, 9])),
    lambda n, c: n._install_street_attributes(**attributes(adj_access=[0] * 5)),
    lambda n, c: n._install_street_attributes(**attributes(edge_flags=[0] * 4)),
], ids=["short", "inf", "beyond-f32", "highway", "surface", "smoothness", "slots", "flags"])
def test_extras_of_the_wrong_shape_are_refused(installed, install):
    with pytest.raises(ValueError) as raised:
        install(installed, installed._street_attribute_shape()[2])
    assert str(raised.value) == SHAPE
    assert installed._street_descriptor_count() == 13


def test_zero_edges_install(net):
    net.set_street_network(0, [], [0], [], [], [])
    assert net._street_attribute_shape() == (0, 0, 0)
    assert net._street_coordinate_bounds is None
    assert net._connector_layer() == [] and net._walking_edge_layer() == []


def payload_with(**changes):
    args = dict(zip(["vertex_count", "edges", "coordinate_offsets", "longitudes", "latitudes", "stop_links"],
                    two_components()))
    args.update(changes)
    return args


BAD_EDGES = [(0, 1, 96.0), (1, 4, 337.0), (3, 0, 96.0)]


@pytest.mark.parametrize("changes, message", [
    (dict(coordinate_offsets=[0], stop_links=[("S1", 0, 0.5, 0.0), ("S9", 0, 0.5, 0.0)]),
     'stop link for "S9": the stop carries no coordinate'),
    (dict(coordinate_offsets=[0, 2, 4]), "coordinate offsets do not match the coordinate arrays"),
    (dict(vertex_count=4, edges=BAD_EDGES), "edge 1 has an endpoint out of range (4 vertices)"),
    (dict(vertex_count=4, edges=BAD_EDGES, stop_links=[("S1", 3, 0.5, 0.0)]),
     "edge 1 has an endpoint out of range (4 vertices)"),
    (dict(stop_links=[("S1", 3, 0.5, 0.0)]), "stop link 0 references an edge out of range (3 edges)"),
    (dict(stop_links=[("S1", 0, 1.5, 0.0)]), "stop link 0 has a fraction outside [0, 1] or an invalid connector"),
    (dict(stop_links=[("S2", 0, 0.5, 0.0), ("S1", 0, 0.5, -1.0)]),
     "stop link 1 has a fraction outside [0, 1] or an invalid connector"),
])
def test_install_errors_in_order_keep_the_old_graph(installed, changes, message):
    installed.install_walking_hierarchy()
    before = installed._walking_edge_layer()
    with pytest.raises(ValueError) as raised:
        installed.set_street_network(**payload_with(**changes))
    assert str(raised.value) == message
    assert installed._streets_generation == 1
    assert installed.has_walking_hierarchy
    assert installed._walking_edge_layer() == before


def test_unknown_stop_in_links_is_a_key_error_before_any_array(net):
    with pytest.raises(KeyError):
        net.set_street_network(**payload_with(coordinate_offsets=[0], stop_links=[("nope", 0, 0.5, 0.0)]))
    assert net._street_descriptor_count() is None


def with_coordinate(name, value):
    """The two-component arrays with coordinate 1 of `name` set to `value`."""
    values = payload_with()[name]
    values[1] = value
    return {name: values}


LAST_LINK_UNKNOWN = [("S1", 0, 0.5, 0.0), ("NOPE", 0, 0.5, 0.0)]
LAST_LINK_BARE = [("S1", 0, 0.5, 0.0), ("S9", 0, 0.5, 0.0)]


@pytest.mark.parametrize("changes, error, message", [
    (dict(**with_coordinate("latitudes", 95.0), stop_links=LAST_LINK_UNKNOWN), KeyError, "unknown stop_id 'NOPE'"),
    (dict(**with_coordinate("longitudes", 300.0), stop_links=LAST_LINK_BARE), ValueError,
     'stop link for "S9": the stop carries no coordinate'),
    # With every link sound, a coordinate the graph cannot store is refused.
    (with_coordinate("latitudes", 95.0), ValueError,
     "latitudes[1] is '95', outside the street coordinate range [-90, 90] degrees"),
], ids=["unknown-stop", "stop-without-coordinate", "links-sound"])
def test_links_are_checked_before_any_array(installed, changes, error, message):
    with pytest.raises(error) as raised:
        installed.set_street_network(**payload_with(**changes))
    assert raised.value.args == (message,)
    assert installed._streets_generation == 1


def test_reinstall_drops_the_extras(installed):
    installed._install_street_attributes(**attributes())
    installed.install_walking_hierarchy()
    assert installed.has_walking_hierarchy
    installed.set_street_network(*two_components(links=[]))
    assert installed._streets_generation == 2
    assert not installed.has_walking_hierarchy
    assert installed._street_attributes() is None and installed._street_descriptor_count() == 13
    assert installed._connector_layer() == []


def test_without_a_graph(net):
    for read in [lambda: net._walking_edge_count, lambda: net._street_edge_count, net._walking_edge_layer,
                 net._street_edge_layer, net._connector_layer]:
        with pytest.raises(ValueError) as raised:
            read()
        assert str(raised.value) == NO_GRAPH
    assert net._street_descriptor_count() is None and net._street_attribute_shape() is None
    assert net._street_attributes() is None and net._street_elevations() is None
    assert net._street_coordinate_bounds is None and not net.has_walking_hierarchy
    assert net._streets_generation == 0
    for install in [lambda: net._install_elevations([]), lambda: net._install_street_attributes(*[[]] * 6),
                    net.install_walking_hierarchy]:
        with pytest.raises(ValueError) as raised:
            install()
        assert str(raised.value) == NOT_INSTALLED


def test_argument_types_name_the_parameter(net):
    with pytest.raises(TypeError, match="argument 'edges'"):
        net.set_street_network(2, [(0, 1)], [0, 2], [0.0, 0.0], [0.0, 0.0], [])
    with pytest.raises(TypeError, match="argument 'stop_links'"):
        net.set_street_network(*two_components(links=[("S1", 0, 0.5)]))
