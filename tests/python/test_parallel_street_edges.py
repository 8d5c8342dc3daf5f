"""Coincident copies of a street edge (same vertices, geometry, length and
attributes): the street queries answer as over one copy, each copy keeps its
own edge id, and a copy costs an index leaf and a relaxation, no scan of the
others."""

import os
import subprocess
import sys
import textwrap

import pytest

from tarnio import StreetNetwork, TransportNetwork
from street_network_grid import CAR_MODEL, EDGES, MODES, VERTICES, grid_payload
from street_payloads import payload as payload_of
from conftest import write_feed_dir
from feeds import line_feed

# Points on the grid: its vertices, the middle of e2, beside e0 and e2, and
# a point 30 m off e8.
POINTS = VERTICES[:9] + [(-29.999, -50.9995), (-30.0001, -50.9996), (-29.9991, -50.9993), (-29.9995, -50.99935)]
# e0 (one-way for cyclists and cars) and e2, the middle row's west half.
COPIED = (0, 2)


def with_copies(count):
    """The grid's StreetNetwork payload with `count` more copies of each
    COPIED edge after its twelve edges."""
    extra = [e for e in COPIED for _ in range(count)]
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload_of(VERTICES, EDGES + [EDGES[e] for e in extra])
    extend = lambda values: list(values) + [values[e] for e in extra]
    base = grid_payload()
    elevations = base["coordinate_elevations"] + [10.0] * (2 * len(extra))
    return grid_payload(
        vertex_count=vertex_count, edges=rows, coordinate_offsets=offsets, longitudes=longitudes,
        latitudes=latitudes, coordinate_elevations=elevations,
        **{key: extend(base[key]) for key in ("edge_highway", "edge_surface", "edge_smoothness", "edge_flags",
                                             "access_forward", "access_reverse", "facility_forward",
                                             "facility_reverse")},
        car_attributes=tuple(extend(part) for part in base["car_attributes"]))


def edge_keys(net):
    """Per edge id, its geometry: the copies of an edge share it."""
    return [(tuple(lons), tuple(lats), length) for lons, lats, length, *_ in net._street_edge_layer()]


def pieces_by_geometry(rows, keys):
    return [[(keys[e], fraction, seconds) for e, fraction, seconds in cell] for cell in rows["street_edges"]]


@pytest.fixture(scope="module")
def one():
    return StreetNetwork(**grid_payload())


@pytest.fixture(scope="module")
def many():
    return StreetNetwork(**with_copies(40))


@pytest.mark.parametrize("mode", MODES)
def test_copies_answer_as_one(one, many, mode):
    car_model = CAR_MODEL if mode == "car" else None
    matrices = [net.travel_time_matrix(POINTS, POINTS, mode, 600.0, 40.0, car_model=car_model) for net in (one, many)]
    for key in ("matrix", "unsnapped_from", "unsnapped_to"):
        assert matrices[0][key].tolist() == matrices[1][key].tolist(), key
    for i, origin in enumerate(POINTS):
        for j, destination in enumerate(POINTS):
            assert one.travel_time(origin, destination, mode, 600.0, 40.0, car_model) == \
                many.travel_time(origin, destination, mode, 600.0, 40.0, car_model)
    rows = [net.cost_matrix(POINTS, POINTS, mode, 600.0, 40.0, True, car_model=car_model, street_edges=True)
            for net in (one, many)]
    for key in ("from", "to", "travel_time_s", "network_distance", "connector_distance", "unsnapped_from",
                "unsnapped_to"):
        assert rows[0][key].tolist() == rows[1][key].tolist(), key
    assert rows[0]["geometry"] == rows[1]["geometry"]
    assert pieces_by_geometry(rows[0], edge_keys(one)) == pieces_by_geometry(rows[1], edge_keys(many))
    for origin in (POINTS[9], POINTS[10]):
        for axis in ("time", "distance"):
            reached = [net._reached_vertices(origin, mode, 600.0, axis, 40.0, car_model) for net in (one, many)]
            assert [sorted(zip(*(a.tolist() for a in r))) for r in reached][0] == \
                [sorted(zip(*(a.tolist() for a in r))) for r in reached][1]


def test_each_copy_keeps_its_own_edge_id():
    # Under multipliers the copies differ: a heavy multiplier on the copy of
    # e2 a route took sends it over the next copy, reported by its own id.
    net = StreetNetwork(**with_copies(3))
    e2 = tuple(round(v, 7) for v in (VERTICES[3][1], VERTICES[4][1], VERTICES[3][0], VERTICES[4][0]))
    copies = [e for e, (lons, lats, _) in enumerate(edge_keys(net))
              if tuple(round(v, 7) for v in (*lons, *lats)) == e2]
    assert len(copies) == 4
    # From beside v3 on e6 to beside v4 on e8: up, along e2 and down.
    origin, destination = (-29.9992, -51.0), (-29.9992, -50.999)
    multipliers = [1.0] * net.edge_count
    taken = []
    for _ in copies:
        rows = net.cost_matrix([origin], [destination], "walk", 3600.0, 5.0, False, multipliers=multipliers,
                               street_edges=True)
        (edge,) = [e for e, fraction, _ in rows["street_edges"][0] if fraction == 1.0]
        taken.append(edge)
        multipliers[edge] = 2.0
        assert rows["travel_time_s"][0] == net.travel_time(origin, destination, "walk", 3600.0, 5.0)
    assert taken == copies


MANY_COPIES_CHILD = textwrap.dedent(
    """
    import sys
    from tarnio import StreetNetwork
    from test_parallel_street_edges import POINTS, walking_matrix, with_copies

    payload = with_copies(100000)
    net = StreetNetwork(**payload)
    for mode in ("walk", "bicycle", "car"):
        print(mode, net.travel_time(POINTS[9], POINTS[3], mode, 600.0, 40.0),
              net.travel_time_matrix(POINTS, POINTS, mode, 600.0, 40.0)["matrix"].sum(),
              len(net.cost_matrix(POINTS, POINTS, mode, 600.0, 40.0, True, street_edges=True)["from"]),
              len(net._reached_vertices(POINTS[9], mode, 600.0, "time", 40.0)[0]))
    print("walking", walking_matrix(sys.argv[1], payload).sum())
    """
)


def walking_matrix(feed, payload):
    """The point matrix of a transport network walking over the payload's
    streets, with its first stop linked to e2."""
    net = TransportNetwork.from_gtfs([feed])
    net.set_street_network(*(payload[key] for key in ("vertex_count", "edges", "coordinate_offsets", "longitudes",
                                                      "latitudes")), [("S1", 2, 0.5, 1.0)])
    return net.travel_time_matrix_from_points(POINTS, POINTS, "2024-05-06", "08:00:00", max_snap_distance=40.0)[
        "matrix"]


def test_many_copies_answer_without_scanning_each_other(tmp_path, one):
    # 100,000 copies of each of two edges: every query answers at once (a
    # copy costs an index leaf and a relaxation, no scan over the others),
    # where finding each copy's slots once scanned its vertex's whole row,
    # taking minutes in all.
    feed = write_feed_dir(tmp_path / "feed", line_feed())
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(__file__),
                                                       os.path.dirname(os.path.dirname(__file__))]))
    child = subprocess.run([sys.executable, "-c", MANY_COPIES_CHILD, str(feed)], capture_output=True, text=True,
                           env=env, timeout=90)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.split("\n")
    for line, mode in zip(lines, ("walk", "bicycle", "car")):
        expected = (one.travel_time(POINTS[9], POINTS[3], mode, 600.0, 40.0),
                    one.travel_time_matrix(POINTS, POINTS, mode, 600.0, 40.0)["matrix"].sum(),
                    len(one.cost_matrix(POINTS, POINTS, mode, 600.0, 40.0, True, street_edges=True)["from"]),
                    len(one._reached_vertices(POINTS[9], mode, 600.0, "time", 40.0)[0]))
        assert line == " ".join(map(str, (mode, *expected)))
    assert lines[3] == f"walking {walking_matrix(str(feed), grid_payload()).sum()}"
