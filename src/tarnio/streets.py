"""Street payloads from OpenStreetMap extracts.

`walking_streets` turns an OpenStreetMap extract into the walking street
payload that `TransportNetwork.set_street_network` installs, and
`multimodal_streets` into the union payload of
`TransportNetwork.set_multimodal_streets`. Both need the optional `osmium`
package (``pip install tarnio[osm]``).
"""

from __future__ import annotations

import logging
import math
import os
import warnings
from collections import defaultdict

import numpy as np

__all__ = [
    "walking_streets",
    "walking_footpaths",
    "multimodal_streets",
    "car_kmph",
    "WALKABLE_HIGHWAYS",
    "MAX_LINK_METERS",
    "MIN_COMPONENT_EDGES",
    "HIGHWAY_CODES",
    "SURFACE_CODES",
    "SMOOTHNESS_CODES",
    "MODE_BITS",
    "CAR_DEFAULT_KMPH",
]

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


def _osmium():
    """The optional osmium package; ImportError naming it when missing."""
    try:
        import osmium
    except ImportError:
        raise ImportError("reading OpenStreetMap files needs the optional osmium package: "
                          "pip install tarnio[osm]") from None
    return osmium


def _read_ways(osm_path, keep, with_tags=False):
    """(way id, node ids, longitudes, latitudes[, tags as a dict]) of the
    ways of the file whose tags `keep` accepts, in file order, each with the
    nodes that have a location (ways left with fewer than two are dropped);
    ValueError naming the file when the reader cannot read it (missing, not
    OpenStreetMap data, damaged)."""
    osmium = _osmium()
    ways = []
    try:
        processor = osmium.FileProcessor(os.fspath(osm_path), osmium.osm.NODE | osmium.osm.WAY).with_locations()
        for way in processor:
            if not way.is_way() or not keep(way.tags):
                continue
            ids, lons, lats = [], [], []
            for node in way.nodes:
                if not node.location.valid():
                    continue
                ids.append(node.ref)
                lons.append(node.location.lon)
                lats.append(node.location.lat)
            if len(ids) >= 2:
                row = (way.id, ids, lons, lats)
                ways.append(row + ({tag.k: tag.v for tag in way.tags},) if with_tags else row)
    except RuntimeError as error:
        raise ValueError(f"cannot read the OpenStreetMap file {os.fspath(osm_path)!r}: {error}") from None
    return ways


def _read_walkable_ways(osm_path):
    """The walkable ways of the file, by way id."""
    ways = _read_ways(osm_path, _is_walkable)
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
    renumbered in order of first appearance; the positions of the kept
    edges; and (islands, edges) dropped."""
    vertex_count, edges_from, edges_to, offsets, lons, lats = split
    components = _edge_components(vertex_count, edges_from, edges_to)
    sizes = defaultdict(int)
    for component in components:
        sizes[component] += 1
    small = {c for c, size in sizes.items() if size < min_component_edges}
    if not small or len(small) == len(sizes):
        return split, range(len(edges_from)), (0, 0)
    vertex_of = {}
    kept = ([], [], [0], [], [])
    kept_edges = []
    for e, component in enumerate(components):
        if component in small:
            continue
        kept_edges.append(e)
        for end, column in ((edges_from[e], kept[0]), (edges_to[e], kept[1])):
            column.append(vertex_of.setdefault(end, len(vertex_of)))
        kept[3].extend(lons[offsets[e] : offsets[e + 1]])
        kept[4].extend(lats[offsets[e] : offsets[e + 1]])
        kept[2].append(len(kept[3]))
    return (len(vertex_of), *kept), kept_edges, (len(small), sum(sizes[c] for c in small))


def _without_islands(split, min_component_edges):
    """_drop_islands with its log record on "tarnio.streets" when it drops
    anything: the split and the positions of the kept edges."""
    split, kept_edges, (islands, island_edges) = _drop_islands(split, min_component_edges)
    if islands:
        _LOG.info("dropped %d street islands (%d edges) smaller than %d edges", islands, island_edges,
                  min_component_edges)
    return split, kept_edges


def _split_at_junctions(ways):
    """Edges between junctions: a way is cut at every node that another
    kept way (or the way itself, a second time) also uses, and at its ends.
    Vertices are numbered in order of first appearance."""
    return _split_ways(ways)[0]


def _split_ways(ways):
    """The split of _split_at_junctions and, per edge, the position of its
    way in `ways`."""
    uses = defaultdict(int)
    for way in ways:
        for node in way[1]:
            uses[node] += 1
    vertex_of = {}
    edges_from, edges_to, offsets, lons, lats, edge_ways = [], [], [0], [], [], []

    def vertex(node):
        if node not in vertex_of:
            vertex_of[node] = len(vertex_of)
        return vertex_of[node]

    for position, (_, ids, way_lons, way_lats, *_) in enumerate(ways):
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
            edge_ways.append(position)
            start = k
    return (len(vertex_of), edges_from, edges_to, offsets, lons, lats), edge_ways


def _edge_lengths(offsets, lons, lats):
    """Metres along each edge's geometry."""
    lengths = np.zeros(len(offsets) - 1, dtype=np.float64)
    if len(lons) > 1:
        pieces = _piece_meters(lons[:-1], lats[:-1], lons[1:], lats[1:])
        starts = offsets[:-1].astype(np.int64)
        ends = offsets[1:].astype(np.int64)
        running = np.concatenate(([0.0], np.cumsum(pieces)))
        # Pieces inside an edge run from its first to its last point.
        lengths = running[ends - 1] - running[starts]
    return lengths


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
    east_a = _wrap(lons[a] - lon)
    east_b = _wrap(lons[a + 1] - lon)
    # Ends more than half the globe apart, each seen the short way from the
    # stop, belong to a segment across the antimeridian: it runs from its
    # start the short way, as the street graph measures it, not round the
    # globe past the stop.
    east_b = np.where(np.abs(east_b - east_a) > 180.0, east_a + _wrap(lons[a + 1] - lons[a]), east_b)
    dx = east_a * sx
    dy = (lats[a] - lat) * sy
    bx = east_b * sx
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
    split, _ = _without_islands(_split_at_junctions(ways), min_component_edges)
    vertex_count, edges_from, edges_to, offsets, lons, lats = split
    lon_array = np.asarray(lons, dtype=np.float64)
    lat_array = np.asarray(lats, dtype=np.float64)
    offset_array = np.asarray(offsets, dtype=np.uint32)
    lengths = _edge_lengths(offset_array, lon_array, lat_array)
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


# What a footpath takes in the list walking_footpaths returns: its tuple
# and its place in the list (its values are the walk's own objects).
_FOOTPATH_BYTES = 80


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
    walks = sum(len(reached) for reached in rows if reached)
    try:
        footpaths = []
        for (from_stop, _), reached in zip(origins, rows):
            for to_stop, seconds, meters in reached or ():
                if to_stop != from_stop:
                    footpaths.append((from_stop, to_stop, seconds, meters))
    except MemoryError:
        # The interpreter says nothing about an object it could not make:
        # let go of the walks, then say which call ran out and with how much.
        footpaths = rows = None
        mib = walks * _FOOTPATH_BYTES / (1 << 20)
        raise MemoryError(
            f"out of memory in walking_footpaths: {walks} walks between {len(origins)} linked stops within "
            f"max_walking_time={max_walking_time} s, about {mib:.1f} MiB as footpaths beside the walks, did not fit"
        ) from None
    return footpaths


# --- the multimodal union graph ----------------------------------------------

# Highway class codes of the multimodal payload, by position; the car model
# marks the main road classes with the even codes 2 to 10.
HIGHWAY_CODES = (
    None, "motorway_link", "motorway", "trunk_link", "trunk", "primary_link", "primary", "secondary_link",
    "secondary", "tertiary_link", "tertiary", "unclassified", "residential", "living_street", "service", "road",
    "track", "pedestrian", "footway", "path", "cycleway", "bridleway", "steps", "corridor", "busway", "escape",
    "raceway",
)
SURFACE_CODES = (
    None, "paved", "asphalt", "concrete", "paving_stones", "sett", "cobblestone", "metal", "wood", "compacted",
    "fine_gravel", "gravel", "unpaved", "dirt", "grass", "sand", "ground",
)
SMOOTHNESS_CODES = (
    None, "excellent", "good", "intermediate", "bad", "very_bad", "horrible", "very_horrible", "impassable",
)
# Mode bits of the access bytes, by the mode names of `multimodal_streets`.
MODE_BITS = {"walk": 1, "bicycle": 2, "e_scooter": 4, "car": 8, "wheelchair": 16}
_CYCLE_HIGHWAYS = frozenset(
    {
        "cycleway", "path", "track", "living_street", "residential", "service", "unclassified", "road",
        "tertiary", "tertiary_link", "secondary", "secondary_link", "primary", "primary_link", "trunk",
        "trunk_link", "busway",
    }
)
_CAR_HIGHWAYS = frozenset(
    {
        "motorway", "motorway_link", "trunk", "trunk_link", "primary", "primary_link", "secondary",
        "secondary_link", "tertiary", "tertiary_link", "unclassified", "residential", "living_street", "service",
        "road",
    }
)
# km/h on a way without a readable `maxspeed`.
CAR_DEFAULT_KMPH = {
    "motorway": 110.0, "motorway_link": 60.0, "trunk": 90.0, "trunk_link": 50.0, "primary": 60.0,
    "primary_link": 40.0, "secondary": 50.0, "secondary_link": 40.0, "tertiary": 40.0, "tertiary_link": 30.0,
    "unclassified": 30.0, "residential": 30.0, "living_street": 10.0, "service": 20.0, "road": 30.0,
}
_OTHER_KMPH = 10.0
_OPEN = frozenset({"yes", "designated", "permissive", "official"})
_ONEWAY = frozenset({"yes", "true", "1"})
_EXCLUDED_HIGHWAYS = frozenset({"construction", "proposed", "platform"})
_MPH = 1.609344


def _code(table, value):
    return table.index(value) if value in table and value is not None else 0


def _directions(tags, oneway_key):
    """(forward, reverse) a one-way rule leaves open: `oneway_key` (a
    mode's own oneway tag, or None) overrides `oneway`; roundabouts are one
    way unless the mode's own tag says no."""
    own = tags.get(oneway_key) if oneway_key else None
    value = own if own is not None else tags.get("oneway")
    if value in _ONEWAY:
        return True, False
    if value == "-1":
        return False, True
    if value == "no":
        return True, True
    if tags.get("junction") == "roundabout":
        return True, False
    return True, True


def _cycle_directions(tags):
    highway = tags.get("highway")
    bicycle = tags.get("bicycle")
    if bicycle in _CLOSED:
        return False, False
    if tags.get("access") in _CLOSED and bicycle not in _OPEN:
        return False, False
    if highway not in _CYCLE_HIGHWAYS and bicycle not in _OPEN:
        return False, False
    return _directions(tags, "oneway:bicycle")


def _car_directions(tags):
    highway = tags.get("highway")
    motor = tags.get("motor_vehicle")
    if highway not in _CAR_HIGHWAYS or motor in _CLOSED:
        return False, False
    if tags.get("access") in _CLOSED and motor not in _OPEN:
        return False, False
    if highway in ("motorway", "motorway_link") and tags.get("oneway") not in ("no", "-1"):
        return True, False
    return _directions(tags, None)


def _access_bytes(tags, bits):
    """(forward, reverse) access bytes of a way for the requested mode bits."""
    forward = reverse = 0
    walkable = _is_walkable(tags)
    rules = (
        (1, (walkable, walkable)),
        (2, _cycle_directions(tags)),
        (4, _cycle_directions(tags)),
        (8, _car_directions(tags)),
        (16, (walkable, walkable) if tags.get("highway") != "steps" and tags.get("wheelchair") != "no"
         else (False, False)),
    )
    for bit, (f, r) in rules:
        if bits & bit:
            forward |= bit if f else 0
            reverse |= bit if r else 0
    return forward, reverse


def car_kmph(tags):
    """The way's car speed: `maxspeed` in km/h ("50", "50 km/h") or miles
    per hour ("30 mph"), else the class default."""
    text = (tags.get("maxspeed") or "").strip().lower()
    factor = 1.0
    for suffix, scale in ((" mph", _MPH), ("mph", _MPH), (" km/h", 1.0), ("km/h", 1.0), (" kmh", 1.0)):
        if text.endswith(suffix):
            text, factor = text[: -len(suffix)].strip(), scale
            break
    try:
        value = float(text) * factor
    except ValueError:
        value = math.nan
    if math.isfinite(value) and value > 0.0:
        return value
    return CAR_DEFAULT_KMPH.get(tags.get("highway"), _OTHER_KMPH)


def multimodal_streets(osm_path, modes, min_component_edges=MIN_COMPONENT_EDGES):
    """The multimodal street payload of an OpenStreetMap extract, for
    `network.set_multimodal_streets(**payload)`.

    `modes` names the modes to keep ways for, among "walk", "bicycle",
    "e_scooter", "car" and "wheelchair". A way is kept when its `highway`
    can be used by a requested mode and it is not an area (`area=yes`) nor
    of the construction, proposed or platform classes. Per mode and
    direction, an edge's access bits (1 walk, 2 bicycle, 4 e-scooter, 8 car,
    16 wheelchair; 0 for modes not requested) follow these rules:

    - walk: the ways `walking_streets` keeps, both ways;
    - bicycle and e-scooter: cycleway, path, track, living_street,
      residential, service, unclassified, road, busway and the tertiary,
      secondary, primary and trunk classes with their links, or any way with
      `bicycle` yes, designated, permissive or official; not with `bicycle`
      no or private, nor with `access` no or private unless `bicycle` opens
      it; one way by `oneway:bicycle`, else by `oneway` (yes, true, 1 or -1;
      no keeps both ways), and on roundabouts;
    - car: the motorway to tertiary classes with their links, unclassified,
      residential, living_street, service and road; not with
      `motor_vehicle` no or private, nor with `access` no or private unless
      `motor_vehicle` opens it; one way by `oneway`, on roundabouts and on
      motorways;
    - wheelchair: as walking, without steps and ways tagged `wheelchair=no`.

    Ways are split into edges at their ends and at every node that another
    kept way shares, numbered in file order, lengths in metres along the
    geometry as `walking_streets` measures them. Street islands, connected
    pieces of fewer than `min_component_edges` kept edges (40 by default; 0
    keeps everything), are dropped as `walking_streets` drops them, unless no
    piece has that many edges; a log record on "tarnio.streets" counts them.
    Class codes are positions in HIGHWAY_CODES, SURFACE_CODES and
    SMOOTHNESS_CODES (0 for a value none names). Every edge carries a car
    speed in km/h both ways, from `maxspeed` ("50", "50 km/h", "30 mph") or
    else the class default of CAR_DEFAULT_KMPH (10 for other classes);
    junction codes, flags and facility bytes are 0, and no elevations are
    derived. Stops are not
    linked here: the network links them per mode on first use.

    Returns a dict of `set_multimodal_streets`' keyword arguments as Python
    lists and tuples, `modes` first. A file that cannot be read raises
    ValueError naming it; without the optional osmium package this raises
    ImportError. `modes` given as one string raises TypeError: it is a list
    of mode names, such as ["walk"].
    """
    if isinstance(modes, (str, bytes)):
        raise TypeError(f"modes must be a list of mode names such as [{modes!r}], not the string {modes!r}")
    modes = list(modes)
    unknown = [m for m in modes if m not in MODE_BITS]
    if unknown:
        raise ValueError(f"unknown street mode {unknown[0]!r}; expected some of {', '.join(map(repr, MODE_BITS))}")
    bits = 0
    for mode in modes:
        bits |= MODE_BITS[mode]

    def keep(tags):
        if tags.get("area") == "yes" or tags.get("highway") in _EXCLUDED_HIGHWAYS | {None}:
            return False
        return _access_bytes(tags, bits) != (0, 0)

    ways = _read_ways(osm_path, keep, with_tags=True)
    split, edge_ways = _split_ways(ways)
    split, kept_edges = _without_islands(split, min_component_edges)
    edge_ways = [edge_ways[e] for e in kept_edges]
    vertex_count, edges_from, edges_to, offsets, lons, lats = split
    lengths = _edge_lengths(np.asarray(offsets, dtype=np.int64), np.asarray(lons, dtype=np.float64),
                            np.asarray(lats, dtype=np.float64))
    columns = defaultdict(list)
    for way in edge_ways:
        tags = ways[way][4]
        forward, reverse = _access_bytes(tags, bits)
        columns["access_forward"].append(forward)
        columns["access_reverse"].append(reverse)
        columns["edge_highway"].append(_code(HIGHWAY_CODES, tags.get("highway")))
        columns["edge_surface"].append(_code(SURFACE_CODES, tags.get("surface")))
        columns["edge_smoothness"].append(_code(SMOOTHNESS_CODES, tags.get("smoothness")))
        columns["speeds"].append(car_kmph(tags))
    count = len(edge_ways)
    speeds = columns["speeds"]
    return {
        "modes": modes,
        "vertex_count": vertex_count,
        "edges": [(a, b, float(length)) for a, b, length in zip(edges_from, edges_to, lengths)],
        "coordinate_offsets": list(offsets),
        "longitudes": list(lons),
        "latitudes": list(lats),
        "edge_highway": columns["edge_highway"],
        "edge_surface": columns["edge_surface"],
        "edge_smoothness": columns["edge_smoothness"],
        "edge_flags": [0] * count,
        "access_forward": columns["access_forward"],
        "access_reverse": columns["access_reverse"],
        "facility_forward": [0] * count,
        "facility_reverse": [0] * count,
        "coordinate_elevations": None,
        "elevation_metadata": None,
        "car_attributes": (list(speeds), list(speeds), [0] * count, [0] * count),
    }
