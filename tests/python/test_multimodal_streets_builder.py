"""tarnio.streets.multimodal_streets on a small OpenStreetMap file written
here: the access rules per mode and direction, the class tables, the car
speeds, and the payload installing as it is."""

import sys

import pytest

from tarnio import _tarnio, streets
from tarnio.streets import multimodal_streets, walking_streets
from conftest import write_feed_dir
from feeds import line_feed
from test_walking_streets import grid_and_island_osm, write_osm

osmium = pytest.importorskip("osmium")

ALL = ["walk", "bicycle", "e_scooter", "car", "wheelchair"]
# One way per rule, each between its own two nodes along latitude -30
# (ways 1 and 2 share node 2, so way 1 and way 2 are each split there).
RULES = [
    # (tags, forward bits, reverse bits, highway code, car km/h)
    ({"highway": "residential", "surface": "asphalt", "smoothness": "good", "maxspeed": "50"}, 31, 31, 12, 50.0),
    ({"highway": "primary", "oneway": "yes", "maxspeed": "30 mph"}, 31, 17, 6, 30 * 1.609344),
    ({"highway": "secondary", "oneway": "true", "maxspeed": "BR:urban"}, 31, 17, 8, 50.0),
    ({"highway": "tertiary", "oneway": "1", "oneway:bicycle": "no"}, 31, 31 - 8, 10, 40.0),
    ({"highway": "residential", "oneway": "-1"}, 17, 31, 12, 30.0),
    ({"highway": "residential", "junction": "roundabout"}, 31, 17, 12, 30.0),
    ({"highway": "motorway"}, 8, 0, 2, 110.0),
    ({"highway": "trunk", "bicycle": "no"}, 25, 25, 4, 90.0),
    ({"highway": "footway", "foot": "no", "bicycle": "designated"}, 6, 6, 18, 10.0),
    ({"highway": "service", "access": "private"}, 0, 0, None, None),
    ({"highway": "service", "access": "private", "foot": "yes"}, 17, 17, 14, 20.0),
    ({"highway": "steps"}, 1, 1, 22, 10.0),
    ({"highway": "footway", "wheelchair": "no"}, 1, 1, 18, 10.0),
    ({"highway": "cycleway", "maxspeed": "0"}, 23, 23, 20, 10.0),
    ({"highway": "pedestrian", "area": "yes"}, 0, 0, None, None),
    ({"highway": "construction"}, 0, 0, None, None),
    ({"highway": "proposed"}, 0, 0, None, None),
    ({"highway": "platform"}, 0, 0, None, None),
    ({"highway": "unknown_class", "bicycle": "yes"}, 6, 6, 0, 10.0),
    ({"building": "yes"}, 0, 0, None, None),
]


def rule_osm(path):
    nodes, ways = {}, []
    for k, (tags, *_) in enumerate(RULES):
        nodes[2 * k + 1] = (-30.0 - 0.001 * k, -51.0)
        nodes[2 * k + 2] = (-30.0 - 0.001 * k, -50.999)
        ways.append((100 + k, [2 * k + 1, 2 * k + 2], tags))
    return write_osm(path, nodes, ways)


@pytest.fixture
def payload(tmp_path):
    osm = rule_osm(tmp_path / "rules.osm")
    first = multimodal_streets(osm, ALL)
    assert multimodal_streets(str(osm), ALL) == first
    return first


def test_rule_table(payload):
    kept = [rule for rule in RULES if rule[3] is not None]
    assert len(payload["edges"]) == len(kept)
    speeds_forward, speeds_reverse, junctions_forward, junctions_reverse = payload["car_attributes"]
    for e, (tags, forward, reverse, highway, kmph) in enumerate(kept):
        assert (payload["access_forward"][e], payload["access_reverse"][e]) == (forward, reverse), tags
        assert payload["edge_highway"][e] == highway, tags
        assert speeds_forward[e] == pytest.approx(kmph) and speeds_reverse[e] == speeds_forward[e], tags
    assert payload["edge_surface"][0] == streets.SURFACE_CODES.index("asphalt")
    assert payload["edge_smoothness"][0] == streets.SMOOTHNESS_CODES.index("good")
    assert payload["edge_surface"][1] == 0 and payload["edge_smoothness"][1] == 0
    assert junctions_forward == junctions_reverse == [0] * len(kept)
    assert payload["edge_flags"] == payload["facility_forward"] == payload["facility_reverse"] == [0] * len(kept)
    assert payload["coordinate_elevations"] is None and payload["elevation_metadata"] is None


def test_shape_and_tables(payload):
    assert list(payload)[0] == "modes" and payload["modes"] == ALL
    assert len(streets.HIGHWAY_CODES) == 27 and len(streets.SURFACE_CODES) == 17
    assert len(streets.SMOOTHNESS_CODES) == 9
    # The car model's marked codes.
    assert [streets.HIGHWAY_CODES[c] for c in (2, 4, 6, 8, 10)] == [
        "motorway", "trunk", "primary", "secondary", "tertiary"]
    # Saved files keep these codes: the tables must not move.
    assert streets.HIGHWAY_CODES.index("residential") == 12 and streets.HIGHWAY_CODES.index("steps") == 22
    assert streets.SURFACE_CODES.index("asphalt") == 2 and streets.SMOOTHNESS_CODES.index("impassable") == 8
    # Edges are numbered in file order, two coordinates each, about 96 m.
    assert payload["coordinate_offsets"] == list(range(0, 2 * len(payload["edges"]) + 1, 2))
    assert all(length == pytest.approx(96.5, abs=0.5) for _, _, length in payload["edges"])
    assert isinstance(payload["edges"], list) and isinstance(payload["edges"][0], tuple)


def test_unrequested_modes_have_no_bits(tmp_path):
    osm = rule_osm(tmp_path / "rules.osm")
    walk = multimodal_streets(osm, ["walk"])
    assert set(walk["access_forward"]) | set(walk["access_reverse"]) == {1}
    # Only the ways walkers may use are kept.
    assert len(walk["edges"]) == 11
    car = multimodal_streets(osm, ["car"])
    assert set(car["access_forward"]) | set(car["access_reverse"]) == {0, 8}
    assert all(f or r for f, r in zip(car["access_forward"], car["access_reverse"]))
    with pytest.raises(ValueError, match="unknown street mode 'e_bike'"):
        multimodal_streets(osm, ["e_bike"])


def test_payload_installs_as_it_is(payload, tmp_path):
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    network.set_multimodal_streets(**payload)
    assert network.street_modes == ALL
    assert network._street_edge_count == len(payload["edges"])
    # S1 stands at the start of the first way (residential, every mode).
    rows = network._street_access_seconds(-30.0, -51.0, "bicycle", 600.0)
    assert rows[0][:2] == ("S1", 0)


def test_split_at_shared_nodes_and_unreadable_files(tmp_path):
    nodes = {1: (-30.0, -51.0), 2: (-30.0, -50.999), 3: (-30.0, -50.998), 4: (-30.001, -50.999)}
    ways = [(1, [1, 2, 3], {"highway": "residential"}), (2, [4, 2], {"highway": "motorway"})]
    walk = multimodal_streets(write_osm(tmp_path / "a.osm", nodes, ways), ["walk"])
    assert walk["vertex_count"] == 2 and len(walk["edges"]) == 1  # the motorway is not kept
    both = multimodal_streets(tmp_path / "a.osm", ["walk", "car"])
    assert [(a, b) for a, b, _ in both["edges"]] == [(0, 1), (1, 2), (3, 1)]
    with pytest.raises(ValueError, match="cannot read the OpenStreetMap file"):
        multimodal_streets(tmp_path / "missing.osm", ["walk"])


def test_without_osmium_the_import_error_names_it(tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "osmium", None)
    with pytest.raises(ImportError, match="osmium"):
        multimodal_streets(rule_osm(tmp_path / "rules.osm"), ["walk"])


def test_modes_as_one_string_are_refused_naming_the_list_expected(tmp_path):
    osm = rule_osm(tmp_path / "rules.osm")
    for modes in ("walk", b"walk"):
        with pytest.raises(TypeError, match=r"modes must be a list of mode names such as \[.*walk.*\]"):
            multimodal_streets(osm, modes)
    assert multimodal_streets(osm, ("walk",)) == multimodal_streets(osm, ["walk"])


@pytest.mark.parametrize("threshold", [None, 0, 61])
def test_both_builders_treat_islands_alike(tmp_path, caplog, threshold):
    # The grid's 60 edges and a lone footway beside S2: both payloads keep or
    # drop the same pieces, with the same log record.
    network = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    osm = grid_and_island_osm(tmp_path / "map.osm")
    keyword = {} if threshold is None else {"min_component_edges": threshold}
    with caplog.at_level("INFO", logger="tarnio.streets"):
        walking = walking_streets(osm, network, **keyword)
        walking_records = [r.getMessage() for r in caplog.records]
        caplog.clear()
        multimodal = multimodal_streets(osm, ["walk"], **keyword)
    assert [r.getMessage() for r in caplog.records] == walking_records
    assert walking_records == (["dropped 1 street islands (1 edges) smaller than 40 edges"] if threshold is None
                               else [])
    # The same edges (the walking payload orders ways by id, the multimodal
    # one by file position).
    assert multimodal["vertex_count"] == walking["vertex_count"]
    assert edge_shapes(multimodal) == edge_shapes(walking)
    edge_count = len(walking["edges"])
    assert edge_count == (60 if threshold is None else 61)
    for column in ("edge_highway", "access_forward", "access_reverse", "edge_flags"):
        assert len(multimodal[column]) == edge_count
    assert all(len(column) == edge_count for column in multimodal["car_attributes"])
    footway = streets.HIGHWAY_CODES.index("footway")
    assert multimodal["edge_highway"].count(footway) == (0 if threshold is None else 1)


def edge_shapes(payload):
    """Each edge's (longitudes, latitudes, length to the micrometre), sorted
    (the walking builder sums lengths over the whole payload at once)."""
    offsets, lons, lats = (list(payload[key]) for key in ("coordinate_offsets", "longitudes", "latitudes"))
    return sorted((tuple(map(float, lons[a:b])), tuple(map(float, lats[a:b])), round(float(edge[2]), 6))
                  for a, b, edge in zip(offsets, offsets[1:], payload["edges"]))
