"""tarnio.streets.walking_streets on a small OpenStreetMap file written here."""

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


def write_osm(path):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<osm version="0.6" generator="test">']
    for node, (lat, lon) in NODES.items():
        lines.append(f'<node id="{node}" version="1" lat="{lat}" lon="{lon}"/>')
    for way, nodes, tags in WAYS:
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
