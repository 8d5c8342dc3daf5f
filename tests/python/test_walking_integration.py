"""The walking street network of the real extracts, installed from
tarnio.streets.walking_streets, against a Dijkstra reference written here
over the payload's own edges. Skips without ../shared/data or osmium."""

import heapq
import math
import random
import warnings
from collections import defaultdict

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork
from conftest import shared_data

pytest.importorskip("osmium")

EXTRACTS = {
    "porto-alegre": (["porto-alegre/poa_eptc.zip", "porto-alegre/poa_trensurb.zip"], "porto-alegre/poa_osm.pbf"),
    "sao-paulo": (["sao-paulo/spo_gtfs.zip"], "sao-paulo/spo_osm.pbf"),
}
CUTOFF = 900.0  # seconds, at 3.6 km/h: metres


def install_args(payload):
    return [payload["vertex_count"], payload["edges"].tolist(), payload["coordinate_offsets"].tolist(),
            payload["longitudes"].tolist(), payload["latitudes"].tolist(), payload["stop_links"].tolist()]


class Extract:
    def __init__(self, name):
        from tarnio.streets import walking_streets

        feeds, pbf = EXTRACTS[name]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            self.net = TransportNetwork.from_gtfs([str(shared_data(f)) for f in feeds])
        self.payload = walking_streets(shared_data(pbf), self.net)
        self.net.set_street_network(*install_args(self.payload))
        edges = self.payload["edges"]
        self.adjacency = defaultdict(list)
        for u, v, length in edges.tolist():
            self.adjacency[u].append((v, length))
            self.adjacency[v].append((u, length))
        self.links = self.payload["stop_links"].tolist()
        offsets = self.payload["coordinate_offsets"]
        lons, lats = self.payload["longitudes"], self.payload["latitudes"]
        self.vertex_at = {}
        for e, (u, v, _) in enumerate(edges.tolist()):
            self.vertex_at[u] = (lats[offsets[e]], lons[offsets[e]])
            self.vertex_at[v] = (lats[offsets[e + 1] - 1], lons[offsets[e + 1] - 1])

    def junctions(self, count, seed):
        # Junctions as the graph stores them (1e-7 degree, half to even), so
        # that they snap onto their own vertex.
        candidates = sorted(v for v, out in self.adjacency.items() if len(out) >= 3)
        chosen = random.Random(seed).sample(candidates, count)
        return [(v, tuple(round(x * 1e7) / 1e7 for x in self.vertex_at[v])) for v in chosen]

    def dijkstra(self, source, limit):
        dist = {source: 0.0}
        heap = [(0.0, source)]
        while heap:
            d, u = heapq.heappop(heap)
            if d > dist[u]:
                continue
            for v, length in self.adjacency[u]:
                nd = d + length
                if nd <= limit and nd < dist.get(v, math.inf):
                    dist[v] = nd
                    heapq.heappush(heap, (nd, v))
        return dist

    def reference_walks(self, vertex, budget):
        """Least metres from a vertex to every linked stop within budget."""
        dist = self.dijkstra(vertex, budget)
        edges = self.payload["edges"]
        best = {}
        for stop, edge, fraction, connector in self.links:
            u, v, length = edges[edge].tolist()
            m = min(dist.get(u, math.inf) + fraction * length, dist.get(v, math.inf) + (1 - fraction) * length)
            m += connector
            if m < best.get(stop, math.inf):
                best[stop] = m
        return {stop: m for stop, m in best.items() if m <= budget}


@pytest.fixture(scope="module", params=list(EXTRACTS))
def extract(request):
    return Extract(request.param)


def random_points(extract, count, seed):
    # Over the streets' bounding box and 3 km around it, so that some points
    # do not snap.
    west, south, east, north = extract.net._street_coordinate_bounds
    west, south, east, north = west - 0.03, south - 0.03, east + 0.03, north + 0.03
    rng = random.Random(seed)
    return [(rng.uniform(south, north), rng.uniform(west, east)) for _ in range(count)]


def close_walks(got, want, relative):
    """Same stops; metres within `relative`; seconds within one."""
    assert got.keys() == want.keys()
    for stop, (seconds, metres) in got.items():
        want_seconds, want_metres = want[stop]
        assert metres == pytest.approx(want_metres, rel=relative, abs=1e-6), stop
        assert abs(seconds - want_seconds) <= 1, stop


def test_every_edge_and_link_installs(extract):
    net, payload = extract.net, extract.payload
    assert net._walking_edge_count == len(payload["edges"])
    lengths = sorted(row[2] for row in net._walking_edge_layer())
    assert lengths == sorted(payload["edges"]["length"].tolist())
    rows = net._connector_layer()
    assert [row[0] for row in rows] == [link[0] for link in extract.links]


def test_connectors_lie_at_the_link_points(extract):
    from tarnio.streets import _piece_meters

    offsets = extract.payload["coordinate_offsets"]
    lons, lats = extract.payload["longitudes"], extract.payload["latitudes"]
    for (stop, edge, fraction, connector), row in zip(extract.links, extract.net._connector_layer()):
        first, end = offsets[edge], offsets[edge + 1]
        pieces = _piece_meters(lons[first:end - 1], lats[first:end - 1], lons[first + 1:end], lats[first + 1:end])
        cumulative = np.concatenate(([0.0], np.cumsum(pieces)))
        at = fraction * cumulative[-1]
        k = min(max(int(np.searchsorted(cumulative, at)), 1), end - first - 1)
        share = (at - cumulative[k - 1]) / pieces[k - 1] if pieces[k - 1] > 0 else 0.0
        lon = lons[first + k - 1] + share * (lons[first + k] - lons[first + k - 1])
        lat = lats[first + k - 1] + share * (lats[first + k] - lats[first + k - 1])
        assert row[1] == connector
        assert _piece_meters(np.array([lon]), np.array([lat]), np.array([row[2]]), np.array([row[3]]))[0] < 1.0, stop


def hierarchy_states(extract):
    yield "search"
    extract.net.install_walking_hierarchy()
    assert extract.net.has_walking_hierarchy
    yield "hierarchy"


def test_junction_walks_match_the_reference(extract):
    junctions = extract.junctions(20, seed=5)
    references = [extract.reference_walks(v, CUTOFF) for v, _ in junctions]
    points = [point for _, point in junctions]
    for _ in hierarchy_states(extract):
        linked = extract.net._link_walking_stops(points, max_walking_time=CUTOFF)
        for (vertex, point), want, rows in zip(junctions, references, linked):
            expected = {stop: (math.ceil(m), m) for stop, m in want.items()}
            close_walks({stop: (s, m) for stop, s, m in rows}, expected, 1e-6)
            access = extract.net.access_stops(*point, max_walking_time=CUTOFF)
            close_walks({stop: (s, 0.0) for stop, s in access.items()}, {s: (e[0], 0.0) for s, e in expected.items()}, 1)
    extract.net.set_street_network(*install_args(extract.payload))


def test_random_points_link_like_access_stops_and_walk_symmetrically(extract):
    points = random_points(extract, 200, seed=11)
    results = {}
    for state in hierarchy_states(extract):
        linked = extract.net._link_walking_stops(points)
        assert any(rows for rows in linked) and any(rows is None for rows in linked)
        for point, rows in zip(points, linked):
            if rows is None:
                with pytest.raises(ValueError, match="is farther than 1600 m from the walking network"):
                    extract.net.access_stops(*point)
            else:
                assert extract.net.access_stops(*point) == {stop: s for stop, s, _ in rows}
        matrix = extract.net._walk_matrix(points[:60], points[:60])
        for i, row in enumerate(matrix):
            for j, cell in enumerate(row):
                other = matrix[j][i]
                assert (cell is None) == (other is None)
                if cell is not None:
                    assert cell[1] == pytest.approx(other[1], rel=1e-9, abs=1e-9)
        results[state] = (linked, matrix)
    (linked, matrix), (linked_ch, matrix_ch) = results["search"], results["hierarchy"]
    assert matrix_ch == matrix
    for rows, rows_ch in zip(linked, linked_ch):
        if rows is None:
            assert rows_ch is None
        else:
            close_walks({s: (t, m) for s, t, m in rows_ch}, {s: (t, m) for s, t, m in rows}, 1e-9)
    extract.net.set_street_network(*install_args(extract.payload))
