"""Test-side trip distances and leg geometries from stop coordinates:
great-circle metres between consecutive stops, for feeds given as ZIP
archives or folders."""

import csv
import io
import math
import pathlib
import zipfile

import numpy as np


def stop_times_rows(path):
    path = pathlib.Path(path)
    if path.is_dir():
        with open(path / "stop_times.txt", encoding="utf-8-sig", newline="") as handle:
            return list(csv.DictReader(handle))
    with zipfile.ZipFile(path) as archive, archive.open("stop_times.txt") as handle:
        return list(csv.DictReader(io.TextIOWrapper(handle, "utf-8-sig")))


def trip_stop_sequences(paths):
    """Each trip's stop ids in stop_sequence order, with the feed prefixes
    the network gives them (only when several feeds are merged)."""
    rows = {}
    for feed, path in enumerate(paths):
        prefix = f"{feed}:" if len(paths) > 1 else ""
        for row in stop_times_rows(path):
            rows.setdefault(prefix + row["trip_id"], []).append((int(row["stop_sequence"]), prefix + row["stop_id"]))
    return {trip: [stop for _, stop in sorted(stops)] for trip, stops in rows.items()}


def metres_between(a, b):
    """Great-circle distance between two (lon, lat) points."""
    lon1, lat1, lon2, lat2 = map(math.radians, (*a, *b))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * 6371008.8 * math.asin(math.sqrt(h))


def crow_fly_distances(net, paths):
    """(trip, cumulative great-circle metres at each stop, "crow_fly") rows,
    as set_trip_distances takes them."""
    where = {stop: (lon, lat) for stop, lat, lon in net.stops}
    rows = []
    for trip, stops in trip_stop_sequences(paths).items():
        points = [where[stop] for stop in stops]
        steps = [metres_between(a, b) for a, b in zip(points, points[1:])]
        rows.append((trip, [0.0] + list(np.cumsum(steps)), "crow_fly"))
    return rows


def install_stop_geometry(net, paths):
    """Crow-fly cumulative distances per trip, and one polyline per distinct
    stop sequence with a midpoint between each pair of stops (so it is a real
    shape, not the stop chain) and the stops on its even vertices."""
    where = {stop: (lon, lat) for stop, lat, lon in net.stops}
    polylines, trips, polyline_of = [], [], {}
    for trip, stops in trip_stop_sequences(paths).items():
        points = [where[stop] for stop in stops]
        key = tuple(stops)
        if key not in polyline_of:
            vertices = [points[0]]
            for a, b in zip(points, points[1:]):
                vertices += [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2), b]
            polyline_of[key] = len(polylines)
            polylines.append(([v[0] for v in vertices], [v[1] for v in vertices],
                              [float(i) for i in range(len(vertices))]))
        trips.append((trip, polyline_of[key], [2.0 * i for i in range(len(stops))]))
    net.set_trip_distances(crow_fly_distances(net, paths))
    net.set_leg_geometries(polylines, trips)
