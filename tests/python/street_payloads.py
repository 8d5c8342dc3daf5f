"""Tiny walking street payloads, written as set_street_network takes them,
around the stops of feeds.line_feed (S1 at (-30, -51), S2 at (-29.99,
-50.99), S3 at (-29.98, -50.98))."""

import math


# Three points on a street along the line A-B-C of feeds.grid_feed.
POINT_A, POINT_B, POINT_C = (0.0, 0.0), (0.0, 0.01), (0.0, 0.02)


def meters(a, b):
    """Great-circle metres between two (lat, lon) points."""
    lat1, lon1, lat2, lon2 = map(math.radians, (*a, *b))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * 6371008.8 * math.asin(math.sqrt(h))


def payload(vertices, edges, stop_links=()):
    """set_street_network arguments for straight edges between (lat, lon)
    vertices, each as long as the distance between its ends."""
    coordinate_offsets, longitudes, latitudes, rows = [0], [], [], []
    for u, v in edges:
        for lat, lon in (vertices[u], vertices[v]):
            latitudes.append(lat)
            longitudes.append(lon)
        coordinate_offsets.append(len(longitudes))
        rows.append((u, v, meters(vertices[u], vertices[v])))
    return [len(vertices), rows, coordinate_offsets, longitudes, latitudes, list(stop_links)]


def grid_edges(side):
    """The edges of a side x side grid of vertices numbered row by row: every
    vertex joined to the next one in its row and in its column."""
    edges = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)]
    return edges + [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]


def square_grid(side):
    """(vertices, payload) of a side x side grid of streets about 200 m apart
    (0.002 degrees) from (-30, -51) north and east, every vertex joined to the
    next one in its row and in its column."""
    vertices = [(-30.0 + r * 0.002, -51.0 + c * 0.002) for r in range(side) for c in range(side)]
    return vertices, payload(vertices, grid_edges(side))


def stop_grid_streets(side, step=0.005):
    """(vertices, payload) of streets along the rows and columns of
    feeds.stop_grid_feed(side, ..., step=step), a vertex at every stop, each
    stop linked at its corner of the street along its row."""
    vertices = [(r * step, c * step) for r in range(side) for c in range(side)]
    links = [(f"s{r}_{c}", r * (side - 1) + min(c, side - 2), 0.0 if c < side - 1 else 1.0, 0.0)
             for r in range(side) for c in range(side)]
    return vertices, payload(vertices, grid_edges(side), links)


# Two components: a short edge through S1 then a 337 m edge east of it (the
# graph densifies it), and a short edge through S2.
TWO_COMPONENTS = [(-30.0, -51.0005), (-30.0, -50.9995), (-30.0, -50.996), (-29.99, -50.9905), (-29.99, -50.9895)]
TWO_COMPONENT_EDGES = [(0, 1), (1, 2), (3, 4)]


def two_components(links=(("S1", 0, 0.5, 0.0), ("S2", 2, 0.5, 0.0))):
    return payload(TWO_COMPONENTS, TWO_COMPONENT_EDGES, links)
