"""A tiny multimodal street payload, written as set_multimodal_streets
takes it, along latitude -30 around stop S1 of feeds.line_feed (at
(-30, -51)):

    v0 --e0-- v1 --e1-- v2 -----e2----- v3
         S1              P (middle of e2)

e0 (96 m) is closed to wheelchairs and cars, so S1's walking, cycling and
e-scooter links coincide on it while its wheelchair link is v1's end of e1;
e1 (96 m) lets cyclists and cars go only from v1 to v2; e2 (145 m) is longer
than the graph's 100 m segments. One elevation per input coordinate, one of
them NaN."""

import math

from street_payloads import meters
from street_payloads import payload as payload_of

VERTICES = [(-30.0, -51.0005), (-30.0, -50.9995), (-30.0, -50.9985), (-30.0, -50.997)]
EDGES = [(0, 1), (1, 2), (2, 3)]
S1 = (-30.0, -51.0)
P = (-30.0, -50.99775)
WALK, CYCLE, SCOOTER, CAR, WHEELCHAIR = 1, 2, 4, 8, 16
FORWARD = [WALK | CYCLE | SCOOTER, 31, 31]
REVERSE = [WALK | CYCLE | SCOOTER, WALK | SCOOTER | WHEELCHAIR, 31]
MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]


def multimodal_payload(**changes):
    """set_multimodal_streets keyword arguments, with `changes` applied."""
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload_of(VERTICES, EDGES)
    payload = dict(
        modes=list(MODES),
        vertex_count=vertex_count,
        edges=rows,
        coordinate_offsets=offsets,
        longitudes=longitudes,
        latitudes=latitudes,
        edge_highway=[26, 12, 12],
        edge_surface=[0, 16, 0],
        edge_smoothness=[0, 0, 8],
        edge_flags=[0, 0, 0],
        access_forward=list(FORWARD),
        access_reverse=list(REVERSE),
        facility_forward=[0, 255, 0],
        facility_reverse=[0, 0, 3],
        coordinate_elevations=[10.0, 10.0, math.nan, 10.0, 10.0, 10.0],
        elevation_metadata=("srtm", 30.0, "nearest", 0.9, 1),
        car_attributes=([50.0, 30.0, 30.0], [50.0, 30.0, 30.0], [0, 4, 0], [0, 0, 1]),
    )
    payload.update(changes)
    return payload


def along(point):
    """Metres from v0 along the street to a point on it."""
    return meters(VERTICES[0], point)


def reference_seconds(origin, target, mode_bit, speed):
    """Seconds between two points of the street at `speed` m/s over its one
    path, or None when an arc on the way does not permit the mode."""
    start, end = along(origin), along(target)
    if start == end:
        return 0.0
    step = 1 if end > start else -1
    allowed = FORWARD if step == 1 else REVERSE
    low, high = sorted((start, end))
    for e, (u, v) in enumerate(EDGES):
        a, b = along(VERTICES[u]), along(VERTICES[v])
        if min(b, high) - max(a, low) > 1e-9 and not allowed[e] & mode_bit:
            return None
    return (high - low) / speed
