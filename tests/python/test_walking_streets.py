"""tarnio.streets.walking_streets on a small OpenStreetMap file written here."""

import warnings

import numpy as np
import pytest

from tarnio import _tarnio
from tarnio.streets import walking_streets
from conftest import write_feed_dir
from feeds import line_feed

osmium = pytest.importorskip("osmium")

# Stops of line_feed: S1 (-30, -51), S2 (-29.99, -50.99), S3 (-29.98, -50.98).
NODES = {
    1: (-30.0001, -51.001),
    2: (-30.0001, -50.999),
    3: (-30.0001, -50.995),
    4: (-30.002, -50.999),
    5: (-29.9995, -50.999),
    6: (-29.99, -50.991),
    7: (-29.99, -50.989),
    8: (-29.9901, -50.991),
    9: (-29.9901, -50.989),
    10: (-29.995, -50.991),
    11: (-29.995, -50.989),
    12: (-29.9899, -50.991),
    13: (-29.9899, -50.989),
    14: (-29.9898, -50.991),
    15: (-29.9898, -50.989),
}
WAYS = [
    (10, [1, 2, 3], {"highway": "residential"}),
    (11, [4, 2, 5], {"highway": "footway"}),
    (12, [6, 7], {"highway": "motorway"}),
    (13, [8, 9], {"highway": "footway", "foot": "no"}),
    (14, [12, 13], {"highway": "service", "access": "private"}),
    (15, [10, 11], {"highway": "path", "access": "no", "foot": "designated"}),
    (16, [14, 15], {"highway": "pedestrian", "area": "yes"}),
]


def write_osm(path, nodes=NODES, ways=WAYS):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<osm version="0.6" generator="test">']
    for node, (lat, lon) in nodes.items():
        lines.append(f'<node id="{node}" version="1" lat="{lat}" lon="{lon}"/>')
    for way, nodes, tags in ways:
        lines.append(f'<way id="{way}" version="1">')
        lines += [f'<nd ref="{n}"/>' for n in nodes]
        lines += [f'<tag k="{k}" v="{v}"/>' for k, v in tags.items()]
        lines.append("</way>")
    lines.append("</osm>")
    path.write_text("\n".join(lines))
    return path


@pytest.fixture
def payload(tmp_path):
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    osm = write_osm(tmp_path / "map.osm")
    first = walking_streets(osm, network)
    second = walking_streets(str(osm), network)
    for key in first:
        assert np.array_equal(np.asarray(first[key]), np.asarray(second[key])), key
    return first


def test_walkable_ways_split_at_junctions(payload):
    assert payload["vertex_count"] == 7
    assert payload["edges"][["from", "to"]].tolist() == [(0, 1), (1, 2), (3, 1), (1, 4), (5, 6)]
    assert payload["coordinate_offsets"].tolist() == [0, 2, 4, 6, 8, 10]
    assert payload["longitudes"][:4].tolist() == pytest.approx([-51.001, -50.999, -50.999, -50.995])
    # 0.004 degrees of longitude at 30 degrees south: about 385 m.
    assert payload["edges"]["length"][1] == pytest.approx(0.004 * 96_486, rel=1e-3)
    assert payload["edges"].dtype["from"] == np.dtype("<u4")
    assert payload["coordinate_offsets"].dtype == np.dtype("<u4")
    assert payload["latitudes"].dtype == np.dtype("<f8")


def test_stops_link_to_the_nearest_point_within_1600_metres(payload):
    links = payload["stop_links"].tolist()
    assert [link[0] for link in links] == ["S1", "S2"]
    s1, s2 = links
    assert s1[1] == 0 and s1[2] == pytest.approx(0.5, abs=1e-3) and s1[3] == pytest.approx(11.1, abs=0.1)
    # The motorway, the foot=no footway, the private service road and the
    # pedestrian area lie closer to S2 but do not count; the designated path
    # 555 m south does. S3 is 1.7 km from it and stays unlinked.
    assert s2[1] == 4 and s2[2] == pytest.approx(0.5, abs=1e-3) and s2[3] == pytest.approx(554, abs=2)
    for stop_id, edge, fraction, connector in links:
        assert isinstance(stop_id, str) and 0.0 <= fraction <= 1.0 and connector >= 0.0


def test_an_extract_without_walkable_ways(tmp_path):
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    osm = tmp_path / "empty.osm"
    osm.write_text('<?xml version="1.0"?><osm version="0.6"><node id="1" version="1" lat="0" lon="0"/></osm>')
    with pytest.warns(UserWarning, match="has no walkable way"):
        payload = walking_streets(osm, network)
    assert payload["vertex_count"] == 0
    assert len(payload["edges"]) == 0
    assert payload["coordinate_offsets"].tolist() == [0]
    assert len(payload["stop_links"]) == 0


def test_the_payload_installs_as_the_docstring_shows(tmp_path, payload):
    # The arrays go in as they come; the installed graph is the one the
    # plain lists of tuples give.
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    network.set_street_network(**payload)
    as_lists = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "again", line_feed()))])
    as_lists.set_street_network(*(value.tolist() if isinstance(value, np.ndarray) else value
                                  for value in payload.values()))
    assert network._walking_edge_layer() == as_lists._walking_edge_layer()
    assert network._connector_layer() == as_lists._connector_layer()
    assert len(network._walking_edge_layer()) == len(payload["edges"])
    assert [row[0] for row in network._connector_layer()] == ["S1", "S2"]


@pytest.mark.parametrize("row, message", [
    (np.zeros(1, dtype=[("from", "<u4"), ("to", "<u4")])[0], "expected tuple of length 3, but got tuple of length 2"),
    (np.zeros(1, dtype="V12")[0], "'void' object cannot be converted to 'PyTuple'"),
])
def test_records_of_the_wrong_shape_are_refused_like_tuples(tmp_path, row, message):
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    with pytest.raises(TypeError, match=f"argument 'edges': {message}"):
        network.set_street_network(2, [row], [0, 0], [], [], [])
    with pytest.raises(TypeError, match="argument 'edges': 'int' object cannot be converted to 'PyTuple'"):
        network.set_street_network(2, [7], [0, 0], [], [], [])


def grid_and_island_osm(path):
    """A 6 x 6 street grid around S1 (60 edges between junctions) and a lone
    footway right beside S2, about 1 km from the grid."""
    nodes, ways = {}, []
    for r in range(6):
        for c in range(6):
            nodes[100 + r * 6 + c] = (-30.003 + r * 0.001, -51.003 + c * 0.001)
    for k in range(6):
        ways.append((1000 + k, [100 + k * 6 + c for c in range(6)], {"highway": "residential"}))
        ways.append((2000 + k, [100 + r * 6 + k for r in range(6)], {"highway": "residential"}))
    nodes[900], nodes[901] = (-29.9901, -50.9905), (-29.9901, -50.9895)
    ways.append((3000, [900, 901], {"highway": "footway"}))
    return write_osm(path, nodes, ways)


def test_street_islands_are_dropped_and_stops_link_to_the_kept_streets(tmp_path, caplog):
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    osm = grid_and_island_osm(tmp_path / "map.osm")
    everything = walking_streets(osm, network, min_component_edges=0)
    assert len(everything["edges"]) == 61
    with caplog.at_level("INFO", logger="tarnio.streets"):
        payload = walking_streets(osm, network)
    assert [r.getMessage() for r in caplog.records] == ["dropped 1 street islands (1 edges) smaller than 40 edges"]
    # The grid as it was, the footway gone (it was the last edge).
    assert payload["vertex_count"] == everything["vertex_count"] - 2
    assert payload["edges"].tobytes() == everything["edges"][:60].tobytes()
    assert payload["coordinate_offsets"].tolist() == everything["coordinate_offsets"][:61].tolist()
    end = payload["coordinate_offsets"][-1]
    assert payload["longitudes"].tolist() == everything["longitudes"][:end].tolist()
    assert payload["latitudes"].tolist() == everything["latitudes"][:end].tolist()
    # S2 lies 11 m from the footway; without it, it links to the grid's nearest
    # corner, 1.2 km away. S3 is too far from the grid.
    stops = {link[0]: link for link in everything["stop_links"].tolist()}
    assert stops["S2"][1] == 60 and stops["S2"][3] == pytest.approx(11.1, abs=0.1)
    links = {link[0]: link for link in payload["stop_links"].tolist()}
    assert sorted(links) == ["S1", "S2"] and links["S1"] == stops["S1"]
    assert links["S2"][1] < 60 and links["S2"][3] == pytest.approx(1176, abs=2)
    network.set_street_network(**payload)
    assert network.access_stops(-30.0, -51.0, max_walking_time=1800.0) != []
    # Nothing reaches the threshold: everything is kept.
    assert walking_streets(osm, network, min_component_edges=61)["edges"].tobytes() == everything["edges"].tobytes()


def write_pbf(osm, pbf):
    with osmium.SimpleWriter(str(pbf)) as writer:
        for item in osmium.FileProcessor(str(osm)):
            writer.add(item)
    return pbf


def damaged(tmp_path, kind):
    pbf = write_pbf(write_osm(tmp_path / "map.osm"), tmp_path / "map.osm.pbf")
    data = pbf.read_bytes()
    target = tmp_path / f"{kind}.osm.pbf"
    if kind == "cut":
        target.write_bytes(data[: len(data) // 2])
    elif kind == "flipped":
        target.write_bytes(data[:40] + bytes(b ^ 0xFF for b in data[40:]))
    elif kind == "not osm":
        target.write_text("stop_id,stop_name\n")
    elif kind == "directory":
        target.mkdir()
    return target


@pytest.mark.parametrize("kind", ["cut", "flipped", "not osm", "missing", "directory"])
def test_an_unreadable_file_is_a_value_error_naming_it(tmp_path, kind):
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    path = damaged(tmp_path, kind)
    with pytest.raises(ValueError, match=f"^cannot read the OpenStreetMap file '{path}': "):
        walking_streets(path, network)


def test_a_file_without_walkable_ways_warns(tmp_path):
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    osm = tmp_path / "empty.osm"
    osm.write_text('<?xml version="1.0"?><osm version="0.6"><node id="1" version="1" lat="0" lon="0"/></osm>')
    with pytest.warns(UserWarning, match=f"^the OpenStreetMap file '{osm}' has no walkable way"):
        payload = walking_streets(osm, network)
    assert len(payload["edges"]) == 0
    # A readable file with walkable ways warns of nothing.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        pbf = write_pbf(write_osm(tmp_path / "map.osm"), tmp_path / "map.osm.pbf")
        assert len(walking_streets(pbf, network)["edges"]) == 5
