"""A 3 x 3 street grid for the street-only network, with an isolated tenth
vertex:

    v6 --e4-- v7 --e5-- v8
    |e7       |e9       |e11
    v3 --e2-- v4 --e3-- v5
    |e6       |e8       |e10
    v0 --e0-- v1 --e1-- v2

Rows 0.001 degrees of latitude apart (about 111 m), columns 0.001 degrees of
longitude (about 96 m). e0 is one-way for cyclists and cars (v0 -> v1 only),
e5 is closed to cars, every edge carries car speeds, and one coordinate's
elevation is NaN."""

import heapq
import math

from street_payloads import payload as payload_of

ORIGIN = (-30.0, -51.0)
VERTICES = [(ORIGIN[0] + 0.001 * r, ORIGIN[1] + 0.001 * c) for r in range(3) for c in range(3)] + [(-29.9, -50.9)]
EDGES = [(0, 1), (1, 2), (3, 4), (4, 5), (6, 7), (7, 8), (0, 3), (3, 6), (1, 4), (4, 7), (2, 5), (5, 8)]
WALK, CYCLE, SCOOTER, CAR, WHEELCHAIR = 1, 2, 4, 8, 16
ALL = 31
MODE_BITS = {"walk": WALK, "bicycle": CYCLE, "e_bike": CYCLE, "e_scooter": SCOOTER, "wheelchair": WHEELCHAIR,
             "car": CAR}
FORWARD = [ALL] * len(EDGES)
REVERSE = [ALL] * len(EDGES)
REVERSE[0] = WALK | SCOOTER | WHEELCHAIR
FORWARD[5] = REVERSE[5] = ALL & ~CAR
MODES = ["walk", "bicycle", "e_bike", "e_scooter", "wheelchair", "car"]
CAR_MODEL = ([2.0, 1.0, 0.5], [1] * 27, 3.0, 1.0, 1.2, 1.1)


def grid_payload(**changes):
    """StreetNetwork keyword arguments, with `changes` applied."""
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload_of(VERTICES, EDGES)
    elevations = [10.0] * len(longitudes)
    elevations[3] = math.nan
    payload = dict(
        vertex_count=vertex_count,
        edges=rows,
        coordinate_offsets=offsets,
        longitudes=longitudes,
        latitudes=latitudes,
        edge_highway=[12] * len(EDGES),
        edge_surface=[0] * len(EDGES),
        edge_smoothness=[0] * len(EDGES),
        edge_flags=[0] * len(EDGES),
        access_forward=list(FORWARD),
        access_reverse=list(REVERSE),
        facility_forward=[0] * len(EDGES),
        facility_reverse=[0] * len(EDGES),
        coordinate_elevations=elevations,
        elevation_metadata=("srtm", 30.0, "nearest", 0.9, 1),
        car_attributes=([30.0] * len(EDGES), [30.0] * len(EDGES), [0] * len(EDGES), [0] * len(EDGES)),
    )
    payload.update(changes)
    return payload


def shortest_meters(source, mode):
    """Dijkstra over the grid's vertices: metres from `source` to every
    vertex along the arcs `mode` may use, None where unreachable."""
    bit = MODE_BITS[mode]
    _, rows, *_ = payload_of(VERTICES, EDGES)
    arcs = {v: [] for v in range(len(VERTICES))}
    for e, (u, v, length) in enumerate(rows):
        if FORWARD[e] & bit:
            arcs[u].append((v, length))
        if REVERSE[e] & bit:
            arcs[v].append((u, length))
    best = {source: 0.0}
    heap = [(0.0, source)]
    while heap:
        d, u = heapq.heappop(heap)
        if d > best[u]:
            continue
        for v, length in arcs[u]:
            if d + length < best.get(v, math.inf):
                best[v] = d + length
                heapq.heappush(heap, (d + length, v))
    return [best.get(v) for v in range(len(VERTICES))]
