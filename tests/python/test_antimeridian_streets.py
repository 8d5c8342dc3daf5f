"""Streets across the antimeridian answer every query as the same streets
turned half a turn about the globe, astride the prime meridian, where nothing
crosses: each edge is measured the short way through +-180 degrees when it is
densified, snapped onto, indexed and aimed at, and a point far away never
snaps onto it."""

import math
import struct

import pytest

from tarnio import StreetNetwork, TransportNetwork
from tarnio.streets import walking_streets
from conftest import write_feed_dir
from feeds import line_feed

# The streets astride the prime meridian, as (latitude, longitude). A row
# W1-E1 of 111 m and E2-W2 cross the meridian between a western and an
# eastern leg; the detour W1-X1-X2-W2 stays east of it, so only a search
# that measures the crossing legs the short way finds the short way round.
# F1-F2 is a single 222 m edge across the meridian, cut into pieces.
VERTICES = [(0.0, 0.0005), (0.003, 0.0005), (0.0, 0.0100), (0.003, 0.0100), (0.0, -0.0005), (0.003, -0.0005),
            (0.01, -0.001), (0.01, 0.001)]
W1, W2, X1, X2, E1, E2, F1, F2 = range(len(VERTICES))
EDGES = [(W1, X1), (X1, X2), (X2, W2), (W1, E1), (E1, E2), (E2, W2), (F1, F2), (E2, F1)]
# Points on the streets, beside them on either side of the meridian, and
# half the globe away.
POINTS = [(0.0, 0.0006), (0.003, 0.0006), (0.0001, -0.0001), (0.0015, -0.0004), (0.0029, 0.0001),
          (0.0101, -0.0009), (0.0099, 0.0002), (0.0, 180.0), (0.001, 90.0), (0.0, -90.0)]
FAR = {7, 8, 9}
MAX_SNAP = 1e6  # far enough to reach the streets from the far points, short of half the globe


def half_turn(longitude):
    """The longitude half a turn about the globe, in [-180, 180]."""
    turned = longitude + 180.0
    return turned - 360.0 if turned > 180.0 else turned


def meters(a, b):
    """Metres between two (lat, lon) points near the equator, as the streets
    measure them."""
    return math.hypot((b[0] - a[0]) * 110574.0, (b[1] - a[1]) * 111319.458)


def streets(astride):
    """(vertex_count, edges, coordinate_offsets, longitudes, latitudes) of
    the streets, half a turn about the globe (astride the antimeridian) when
    asked."""
    offsets, longitudes, latitudes, rows = [0], [], [], []
    for u, v in EDGES:
        for lat, lon in (VERTICES[u], VERTICES[v]):
            latitudes.append(lat)
            longitudes.append(half_turn(lon) if astride else lon)
        offsets.append(len(longitudes))
        rows.append((u, v, meters(VERTICES[u], VERTICES[v])))
    return len(VERTICES), rows, offsets, longitudes, latitudes


def points(astride):
    return [(lat, half_turn(lon) if astride else lon) for lat, lon in POINTS]


def multimodal(astride):
    vertex_count, rows, offsets, longitudes, latitudes = streets(astride)
    e = len(rows)
    return dict(vertex_count=vertex_count, edges=rows, coordinate_offsets=offsets, longitudes=longitudes,
                latitudes=latitudes, edge_highway=[12] * e, edge_surface=[0] * e, edge_smoothness=[0] * e,
                edge_flags=[0] * e, access_forward=[31] * e, access_reverse=[31] * e, facility_forward=[0] * e,
                facility_reverse=[0] * e)


@pytest.fixture(scope="module")
def both():
    """The StreetNetwork astride the antimeridian and the one astride the
    prime meridian."""
    return StreetNetwork(**multimodal(True)), StreetNetwork(**multimodal(False))


def turned_back(longitude, astride):
    return half_turn(longitude) if astride else longitude


def edge_ends(net, astride):
    """Per edge id, its first and last point in the prime meridian's frame,
    rounded: the two graphs number their edges apart."""
    ends = []
    for longitudes, latitudes, *_ in net._street_edge_layer():
        ends.append(tuple(round(v, 7) for v in (turned_back(longitudes[0], astride), latitudes[0],
                                                turned_back(longitudes[-1], astride), latitudes[-1])))
    return ends


def line_points(shape, astride):
    """A WKB line's coordinates in the prime meridian's frame, flat, each
    point kept once where rounding made two of it (a foot point a hair off
    the point itself in one frame and on it in the other)."""
    count = struct.unpack_from("<I", shape, 5)[0]
    flat = []
    for k in range(count):
        lon, lat = struct.unpack_from("<dd", shape, 9 + 16 * k)
        lon = turned_back(lon, astride)
        if not flat or abs(flat[-2] - lon) > 1e-12 or abs(flat[-1] - lat) > 1e-12:
            flat += [lon, lat]
    return flat


def test_the_travel_time_matrix_and_single_trips(both):
    astride, prime = both
    here = astride.travel_time_matrix(points(True), points(True), "walk", 1e5, MAX_SNAP)
    there = prime.travel_time_matrix(points(False), points(False), "walk", 1e5, MAX_SNAP)
    assert here["unsnapped_from"].tolist() == there["unsnapped_from"].tolist() == sorted(FAR)
    assert here["unsnapped_to"].tolist() == sorted(FAR)
    assert here["matrix"].tolist() == there["matrix"].tolist()
    # The short way round from W1 to W2 crosses the meridian twice: 555 m
    # where the detour walks 2.4 km.
    assert here["matrix"][0][1] < 700
    for i in range(len(POINTS)):
        for j in range(len(POINTS)):
            if i in FAR or j in FAR:
                for net, frame in ((astride, True), (prime, False)):
                    with pytest.raises(ValueError, match="is farther than"):
                        net.travel_time(points(frame)[i], points(frame)[j], "walk", 1e5, MAX_SNAP)
                continue
            seconds = astride.travel_time(points(True)[i], points(True)[j], "walk", 1e5, MAX_SNAP)
            assert seconds == prime.travel_time(points(False)[i], points(False)[j], "walk", 1e5, MAX_SNAP)
            assert seconds == here["matrix"][i][j]


def test_cost_rows_geometries_and_street_edges(both):
    astride, prime = both
    here = astride.cost_matrix(points(True), points(True), "walk", 1e5, MAX_SNAP, True, street_edges=True)
    there = prime.cost_matrix(points(False), points(False), "walk", 1e5, MAX_SNAP, True, street_edges=True)
    for key in ("from", "to", "travel_time_s", "unsnapped_from", "unsnapped_to"):
        assert here[key].tolist() == there[key].tolist(), key
    assert FAR.isdisjoint(here["to"].tolist())
    for key in ("network_distance", "connector_distance"):
        assert here[key].tolist() == pytest.approx(there[key].tolist(), abs=1e-6), key
    for a, b in zip(here["geometry"], there["geometry"]):
        assert line_points(a, True) == pytest.approx(line_points(b, False), abs=1e-9)
    here_ends, there_ends = edge_ends(astride, True), edge_ends(prime, False)
    for a, b in zip(here["street_edges"], there["street_edges"]):
        assert [here_ends[e] for e, _, _ in a] == [there_ends[e] for e, _, _ in b]
        # A piece's seconds round its partial edge up to the millisecond.
        assert [v for piece in a for v in piece[1:]] == pytest.approx([v for piece in b for v in piece[1:]], abs=2e-3)


def test_reached_vertices(both):
    astride, prime = both
    for origin, far in [(0, False), (5, False), (7, True)]:
        here = astride._reached_vertices(points(True)[origin], "walk", 1e5, "time", MAX_SNAP)
        there = prime._reached_vertices(points(False)[origin], "walk", 1e5, "time", MAX_SNAP)
        assert len(here[0]) == len(there[0]) == (0 if far else len(VERTICES))
        rows = lambda reached, astride: sorted(
            (lat, round(turned_back(lon, astride), 9), cost) for lat, lon, cost in zip(*(a.tolist() for a in reached)))
        assert [v for row in rows(here, True) for v in row] == \
            pytest.approx([v for row in rows(there, False) for v in row], abs=1e-9)


@pytest.fixture
def feed(tmp_path):
    return str(write_feed_dir(tmp_path / "feed", line_feed()))


def test_the_walking_streets_of_a_transport_network(feed):
    matrices = []
    for astride in (True, False):
        net = TransportNetwork.from_gtfs([feed])
        net.set_street_network(*streets(astride), [])
        matrices.append(net.travel_time_matrix_from_points(points(astride), points(astride), "2024-05-06",
                                                           "08:00:00", max_snap_distance=MAX_SNAP))
    here, there = matrices
    assert here["unsnapped_from"].tolist() == here["unsnapped_to"].tolist() == sorted(FAR)
    for key in ("matrix", "unsnapped_from", "unsnapped_to"):
        assert here[key].tolist() == there[key].tolist(), key


def test_the_multimodal_streets_of_a_transport_network(feed):
    matrices = []
    for astride in (True, False):
        net = TransportNetwork.from_gtfs([feed])
        net.set_multimodal_streets(["walk"], **multimodal(astride))
        matrices.append(net._multimodal_direct_matrix(points(astride), points(astride), "walk", 1e5))
    here, there = matrices
    assert here == there
    assert here[1] == here[2] == sorted(FAR)


def test_stops_link_the_short_way(tmp_path):
    osmium = pytest.importorskip("osmium")
    del osmium
    links = []
    for astride in (True, False):
        stops = [(f"S{k + 1}", lat, lon) for k, (lat, lon) in enumerate(points(astride)[5:8])]
        rows = "".join(f"{stop},Stop {stop},{lat},{lon}\n" for stop, lat, lon in stops)
        folder = tmp_path / ("astride" if astride else "prime")
        network = TransportNetwork.from_gtfs([str(write_feed_dir(
            folder / "feed", line_feed(extra={"stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n" + rows})))])
        nodes = "".join(f'<node id="{v + 1}" version="1" lat="{lat}" lon="{lon}"/>'
                        for v, (lat, lon) in enumerate((lat, half_turn(lon) if astride else lon)
                                                       for lat, lon in VERTICES))
        ways = "".join(f'<way id="{w + 1}" version="1"><nd ref="{u + 1}"/><nd ref="{v + 1}"/>'
                       f'<tag k="highway" v="footway"/></way>' for w, (u, v) in enumerate(EDGES))
        osm = folder / "map.osm"
        osm.write_text(f'<?xml version="1.0" encoding="UTF-8"?><osm version="0.6">{nodes}{ways}</osm>')
        links.append(walking_streets(osm, network, min_component_edges=1)["stop_links"].tolist())
    here, there = links
    # S1 and S2 lie beside the 222 m edge on either side of the meridian; S3
    # lies half the globe away and links to nothing.
    assert [link[0] for link in here] == [link[0] for link in there] == ["S1", "S2"]
    for a, b in zip(here, there):
        assert a[1] == b[1] and a[2:] == pytest.approx(b[2:], abs=1e-6)
