"""Street payloads from OpenStreetMap extracts.

`walking_streets` turns an OpenStreetMap extract into the walking street
payload that `TransportNetwork.set_street_network` installs. It needs the
optional `osmium` package (``pip install tarnio[osm]``).
"""

from __future__ import annotations

import logging
import math
import os
import warnings
from collections import defaultdict

import numpy as np

__all__ = ["walking_streets", "walking_footpaths", "WALKABLE_HIGHWAYS", "MAX_LINK_METERS", "MIN_COMPONENT_EDGES"]

_LOG = logging.getLogger("tarnio.streets")

# Highway values whose ways can be walked.
WALKABLE_HIGHWAYS = frozenset(
    {
        "footway",
        "pedestrian",
        "path",
        "steps",
        "corridor",
        "living_street",
        "residential",
        "service",
        "unclassified",
        "road",
        "track",
        "cycleway",
        "bridleway",
        "tertiary",
        "tertiary_link",
        "secondary",
        "secondary_link",
        "primary",
        "primary_link",
        "trunk",
        "trunk_link",
    }
)
# Access values that close a way to walkers unless `foot` opens it again.
_CLOSED = frozenset({"no", "private"})
_FOOT_OPEN = frozenset({"yes", "designated", "permissive", "official"})

# A stop farther than this from every walkable way gets no link.
MAX_LINK_METERS = 1600.0
# Connected pieces of the walking graph with fewer edges than this are
# islands (a footway in a park, a lone service road cut off by the extract's
# edge): points and stops snapped onto one reach almost nothing.
MIN_COMPONENT_EDGES = 40
# Grid cell of the stop-to-way search, in degrees.
_CELL_DEGREES = 0.005
_KEY_STRIDE = 1 << 32


def _meters_per_degree_longitude(latitude):
    p = np.radians(latitude)
    return 111412.84 * np.cos(p) - 93.5 * np.cos(3.0 * p) + 0.118 * np.cos(5.0 * p)


def _meters_per_degree_latitude(latitude):
    p = np.radians(latitude)
    return 111132.954 - 559.822 * np.cos(2.0 * p) + 1.175 * np.cos(4.0 * p)


def _wrap(d):
    d = np.fmod(d, 360.0)
    return np.where(d > 180.0, d - 360.0, np.where(d < -180.0, d + 360.0, d))


def _piece_meters(lon1, lat1, lon2, lat2):
    """Metres between consecutive points, measured at their mid-latitude (the
    metric the street graph uses)."""
    mid = (lat1 + lat2) / 2.0
    dy = (lat2 - lat1) * _meters_per_degree_latitude(mid)
    dx = _wrap(lon2 - lon1) * _meters_per_degree_longitude(mid)
    return np.sqrt(dy * dy + dx * dx)


def _is_walkable(tags) -> bool:
    if tags.get("highway") not in WALKABLE_HIGHWAYS:
        return False
    if tags.get("area") == "yes":
        return False
    foot = tags.get("foot")
    if foot in _CLOSED:
        return False
    if tags.get("access") in _CLOSED and foot not in _FOOT_OPEN:
        return False
    return True


def _read_walkable_ways(osm_path):
    """The walkable ways of the file; ValueError naming the file when the
    reader cannot read it (missing, not OpenStreetMap data, damaged)."""
    import osmium

    ways = []
    try:
        processor = osmium.FileProcessor(os.fspath(osm_path), osmium.osm.NODE | osmium.osm.WAY).with_locations()
        for way in processor:
            if not way.is_way() or not _is_walkable(way.tags):
                continue
            ids, lons, lats = [], [], []
            for node in way.nodes:
                if not node.location.valid():
                    continue
                ids.append(node.ref)
                lons.append(node.location.lon)
                lats.append(node.location.lat)
            if len(ids) >= 2:
                ways.append((way.id, ids, lons, lats))
    except RuntimeError as error:
        raise ValueError(f"cannot read the OpenStreetMap file {os.fspath(osm_path)!r}: {error}") from None
    ways.sort(key=lambda w: w[0])
    return ways


def _edge_components(vertex_count, edges_from, edges_to):
    """The connected component of every edge (the root vertex of its
    component)."""
    parent = list(range(vertex_count))

    def root(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    for a, b in zip(edges_from, edges_to):
        ra, rb = root(a), root(b)
        if ra != rb:
            parent[max(ra, rb)] = min(ra, rb)
    return [root(a) for a in edges_from]


def _drop_islands(split, min_component_edges):
    """The split graph without its components of fewer than
    `min_component_edges` edges (all kept when none has that many), vertices
    renumbered in order of first appearance; and (islands, edges) dropped."""
    vertex_count, edges_from, edges_to, offsets, lons, lats = split
    components = _edge_components(vertex_count, edges_from, edges_to)
    sizes = defaultdict(int)
    for component in components:
        sizes[component] += 1
    small = {c for c, size in sizes.items() if size < min_component_edges}
    if not small or len(small) == len(sizes):
        return split, (0, 0)
    vertex_of = {}
    kept = ([], [], [0], [], [])
    for e, component in enumerate(components):
        if component in small:
            continue
        for end, column in ((edges_from[e], kept[0]), (edges_to[e], kept[1])):
            column.append(vertex_of.setdefault(end, len(vertex_of)))
        kept[3].extend(lons[offsets[e] : offsets[e + 1]])
        kept[4].extend(lats[offsets[e] : offsets[e + 1]])
        kept[2].append(len(kept[3]))
    return (len(vertex_of), *kept), (len(small), sum(sizes[c] for c in small))


def _split_at_junctions(ways):
    """Edges between junctions: a way is cut at every node that another
    walkable way (or the way itself, a second time) also uses, and at its
    ends. Vertices are numbered in order of first appearance."""
    uses = defaultdict(int)
    for _, ids, _, _ in ways:
        for node in ids:
            uses[node] += 1
    vertex_of = {}
    edges_from, edges_to, offsets, lons, lats = [], [], [0], [], []

    def vertex(node):
        if node not in vertex_of:
            vertex_of[node] = len(vertex_of)
        return vertex_of[node]

    for _, ids, way_lons, way_lats in ways:
        start = 0
        last = len(ids) - 1
        for k in range(1, last + 1):
            if k != last and uses[ids[k]] < 2:
                continue
            edges_from.append(vertex(ids[start]))
            edges_to.append(vertex(ids[k]))
            lons.extend(way_lons[start : k + 1])
            lats.extend(way_lats[start : k + 1])
            offsets.append(len(lons))
            start = k
    return len(vertex_of), edges_from, edges_to, offsets, lons, lats


def _stop_links(network, offsets, lons, lats):
    """One link per stop with a coordinate within MAX_LINK_METERS of a way:
    the nearest point of the nearest way, the straight metres to it as the
    connector."""
    offsets = np.asarray(offsets, dtype=np.int64)
    lons = np.asarray(lons, dtype=np.float64)
    lats = np.asarray(lats, dtype=np.float64)
    edge_count = len(offsets) - 1
    if edge_count == 0:
        return []
    counts = np.diff(offsets)
    edge_of_point = np.repeat(np.arange(edge_count), counts)
    pieces = _piece_meters(lons[:-1], lats[:-1], lons[1:], lats[1:])
    same_edge = edge_of_point[:-1] == edge_of_point[1:]
    steps = np.where(same_edge, pieces, 0.0)
    running = np.concatenate(([0.0], np.cumsum(steps)))
    cumulative = running - running[offsets[:-1]][edge_of_point]

    segments = np.nonzero(same_edge)[0]
    seg_edge = edge_of_point[segments]
    # A segment no longer than a cell is filed under every cell its bounding
    # box touches (at most four); the few longer ones are candidates of every
    # stop. A segment within D metres of a stop then lies in a cell at most
    # ceil(D / cell width) cells from the stop's cell.
    lon_a, lon_b = lons[segments], lons[segments + 1]
    lat_a, lat_b = lats[segments], lats[segments + 1]
    span = np.maximum(np.abs(lon_b - lon_a), np.abs(lat_b - lat_a))
    short = np.nonzero(span <= _CELL_DEGREES)[0]
    long_segments = np.nonzero(span > _CELL_DEGREES)[0]
    x0 = np.floor(np.minimum(lon_a, lon_b)[short] / _CELL_DEGREES).astype(np.int64)
    x1 = np.floor(np.maximum(lon_a, lon_b)[short] / _CELL_DEGREES).astype(np.int64)
    y0 = np.floor(np.minimum(lat_a, lat_b)[short] / _CELL_DEGREES).astype(np.int64)
    y1 = np.floor(np.maximum(lat_a, lat_b)[short] / _CELL_DEGREES).astype(np.int64)
    filed = np.unique(
        np.concatenate(
            [
                np.stack([x * _KEY_STRIDE + y, short], axis=1)
                for x, y in ((x0, y0), (x0, y1), (x1, y0), (x1, y1))
            ]
        ),
        axis=0,
    )
    sorted_keys = filed[:, 0]
    sorted_segments = filed[:, 1]

    def near(cx, cy, reach_x, reach_y):
        found = [long_segments]
        for i in range(cx - reach_x, cx + reach_x + 1):
            lo = np.searchsorted(sorted_keys, i * _KEY_STRIDE + cy - reach_y, side="left")
            hi = np.searchsorted(sorted_keys, i * _KEY_STRIDE + cy + reach_y, side="right")
            if hi > lo:
                found.append(sorted_segments[lo:hi])
        return np.concatenate(found)

    links = []
    for stop_id, lat, lon in network.stops:
        if lat is None or lon is None:
            continue
        cx, cy = math.floor(lon / _CELL_DEGREES), math.floor(lat / _CELL_DEGREES)
        width_x = max(_CELL_DEGREES * float(_meters_per_degree_longitude(lat)), 1.0)
        width_y = _CELL_DEGREES * float(_meters_per_degree_latitude(lat))
        full_x = min(math.ceil(MAX_LINK_METERS / width_x), math.ceil(360.0 / _CELL_DEGREES))
        full_y = math.ceil(MAX_LINK_METERS / width_y)
        # Most stops lie near a way: look one cell around first, and further
        # only when nothing within one cell width was found.
        best = _nearest_point(near(cx, cy, 1, 1), segments, seg_edge, cumulative, lons, lats, lat, lon)
        if best is None or best[0] > min(width_x, width_y):
            best = _nearest_point(near(cx, cy, full_x, full_y), segments, seg_edge, cumulative, lons, lats, lat, lon)
        if best is None or not best[0] <= MAX_LINK_METERS:
            continue
        meters, e, along = best
        total = cumulative[offsets[e + 1] - 1]
        fraction = float(min(1.0, max(0.0, along / total))) if total > 0.0 else 0.0
        links.append((stop_id, e, fraction, meters))
    return links


def _nearest_point(candidates, segments, seg_edge, cumulative, lons, lats, lat, lon):
    """(metres, edge, metres along the edge) of the nearest point of the
    candidate segments, ties to the lower edge and then the earlier point;
    None without candidates."""
    if len(candidates) == 0:
        return None
    a = segments[candidates]
    sx = _meters_per_degree_longitude(lat)
    sy = _meters_per_degree_latitude(lat)
    dx = _wrap(lons[a] - lon) * sx
    dy = (lats[a] - lat) * sy
    bx = _wrap(lons[a + 1] - lon) * sx
    by = (lats[a + 1] - lat) * sy
    vx, vy = bx - dx, by - dy
    squared = vx * vx + vy * vy
    with np.errstate(invalid="ignore", divide="ignore"):
        t = np.where(squared > 0.0, np.clip(-(dx * vx + dy * vy) / squared, 0.0, 1.0), 0.0)
    fx, fy = dx + t * vx, dy + t * vy
    meters = np.sqrt(fx * fx + fy * fy)
    edge = seg_edge[candidates]
    along = cumulative[a] + t * (cumulative[a + 1] - cumulative[a])
    best = np.lexsort((along, edge, meters))[0]
    return float(meters[best]), int(edge[best]), float(along[best])


def walking_streets(osm_path, network, min_component_edges=MIN_COMPONENT_EDGES):
    """The walking street payload of an OpenStreetMap extract, for
    `network.set_street_network(**payload)`.

    Walkable ways are those whose `highway` is one of footway, pedestrian,
    path, steps, corridor, living_street, residential, service,
    unclassified, road, track, cycleway, bridleway, tertiary(_link),
    secondary(_link), primary(_link) or trunk(_link), that are not areas
    (`area=yes`), not closed to walkers (`foot=no` or `foot=private`), and
    not private or closed (`access=no` or `access=private`) unless `foot`
    is yes, designated, permissive or official. Motorways, construction and
    proposed ways are left out. Each way is split into edges at its ends and
    at every node another walkable way shares; an edge's length is in
    metres along its geometry. Street islands, connected pieces of fewer
    than `min_component_edges` edges (40 by default; 0 keeps everything),
    are dropped, unless no piece has that many edges; a log record on
    "tarnio.streets" counts them. Every stop of the network that carries a
    coordinate and lies within 1,600 m of a kept way gets one link, at the
    nearest point of the nearest kept way, with the straight distance to it
    as the connector metres.

    A file that cannot be read raises ValueError naming it; one without a
    walkable way gives an empty payload and a warning.

    Returns a dict keyed by the parameters of `set_street_network`:
    `vertex_count` (int), `edges` (structured array of `from` u32, `to` u32,
    `length` f64), `coordinate_offsets` (u32), `longitudes` and `latitudes`
    (f64 degrees), `stop_links` (structured array of `stop_id` str, `edge`
    u32, `fraction` f64, `connector` f64). The method takes the arrays as
    they are (`.tolist()` on one gives the equivalent list of tuples). The
    same input gives the same payload.
    """
    ways = _read_walkable_ways(osm_path)
    if not ways:
        warnings.warn(f"the OpenStreetMap file {os.fspath(osm_path)!r} has no walkable way: the street payload "
                      "is empty", UserWarning, stacklevel=2)
    split, (islands, island_edges) = _drop_islands(_split_at_junctions(ways), min_component_edges)
    if islands:
        _LOG.info("dropped %d street islands (%d edges) smaller than %d edges", islands, island_edges,
                  min_component_edges)
    vertex_count, edges_from, edges_to, offsets, lons, lats = split
    lon_array = np.asarray(lons, dtype=np.float64)
    lat_array = np.asarray(lats, dtype=np.float64)
    offset_array = np.asarray(offsets, dtype=np.uint32)
    lengths = np.zeros(len(edges_from), dtype=np.float64)
    if len(lon_array) > 1:
        pieces = _piece_meters(lon_array[:-1], lat_array[:-1], lon_array[1:], lat_array[1:])
        starts = offset_array[:-1].astype(np.int64)
        ends = offset_array[1:].astype(np.int64)
        running = np.concatenate(([0.0], np.cumsum(pieces)))
        # Pieces inside an edge run from its first to its last point.
        lengths = running[ends - 1] - running[starts]
    edges = np.zeros(len(edges_from), dtype=[("from", "<u4"), ("to", "<u4"), ("length", "<f8")])
    edges["from"] = edges_from
    edges["to"] = edges_to
    edges["length"] = lengths
    links = _stop_links(network, offset_array, lon_array, lat_array)
    stop_links = np.array(
        links, dtype=[("stop_id", object), ("edge", "<u4"), ("fraction", "<f8"), ("connector", "<f8")]
    )
    return {
        "vertex_count": int(vertex_count),
        "edges": edges,
        "coordinate_offsets": offset_array,
        "longitudes": lon_array,
        "latitudes": lat_array,
        "stop_links": stop_links,
    }


def walking_footpaths(network, max_walking_time=600.0, walking_speed_kmph=3.6):
    """Stop-to-stop walking footpaths over the walking street network
    installed on `network`, as (from_stop, to_stop, seconds, meters) tuples
    for `network.set_transfers`.

    Every stop with a street link walks from its coordinate (snapped onto
    the nearest walkable street within 1,600 m) to every linked stop within
    `max_walking_time` seconds at `walking_speed_kmph`; seconds round up and
    metres count the connector at both ends and the street path between.
    Walks from a stop to itself are left out; the footpaths come sorted by
    (from_stop, to_stop) in the network's stop order.
    """
    linked = {stop_id for stop_id, _, _, _ in network._connector_layer()}
    origins = [(stop_id, (lat, lon)) for stop_id, lat, lon in network.stops if stop_id in linked]
    rows = network._link_walking_stops(
        [point for _, point in origins],
        walking_speed_kmph=walking_speed_kmph,
        max_walking_time=max_walking_time,
        max_snap_distance=MAX_LINK_METERS,
    )
    footpaths = []
    for (from_stop, _), reached in zip(origins, rows):
        for to_stop, seconds, meters in reached or ():
            if to_stop != from_stop:
                footpaths.append((from_stop, to_stop, seconds, meters))
    return footpaths
