"""The street-policy time matrix, travel times and cost matrix on Porto
Alegre with its OpenStreetMap walking network and 600 s walking footpaths:
tables built from the walks the point methods link must give the point
methods' answers. Skips without ../shared/data or osmium."""

import csv
import math
import random

import numpy as np
import pytest

from conftest import shared_data
from test_cost_matrices_integration import trip_factors
from test_routes_integration import poa  # noqa: F401 (the network fixture)
from trip_geometry import install_stop_geometry

pytest.importorskip("osmium")

DATE = "2019-05-13"
DEPARTURE = "13:00:00"
UNREACHED = 4294967295
COMPARED = ("travel_time_s", "rides", "transit_distance", "walk_distance", "emissions", "fare")


@pytest.fixture(scope="module")
def centroids():
    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as f:
        rows = [(float(r["lat"]), float(r["lon"])) for r in csv.DictReader(f)]
    return random.Random(54).sample(rows, 50)


@pytest.fixture(scope="module")
def priced(poa):  # noqa: F811
    net, _ = poa
    paths = [shared_data("porto-alegre", f) for f in ("poa_eptc.zip", "poa_trensurb.zip")]
    install_stop_geometry(net, paths)
    return net, trip_factors(paths)


def test_time_matrix_and_travel_times_equal_the_point_methods(poa, centroids):  # noqa: F811
    net, _ = poa
    links = net._link_walking_stops(centroids)
    tables = [[(stop, seconds) for stop, seconds, _ in row or []] for row in links]
    expected = net.travel_time_matrix_from_points(centroids, centroids, DATE, DEPARTURE)["matrix"]
    cells = net._time_matrix_with_access(tables, tables, DATE, DEPARTURE, 7)
    walks = net._walk_matrix(centroids, centroids)
    combined = [[min(UNREACHED if c is None else c, UNREACHED if w is None else w[0]) for c, w in zip(row, walk_row)]
                for row, walk_row in zip(cells, walks)]
    assert combined == expected.tolist()
    assert (expected != UNREACHED).mean() > 0.5
    for point, table in zip(centroids[:10], tables):
        assert net._travel_times_with_access(table, DATE, DEPARTURE, 7) == \
            net.travel_times_from_coordinate(point, DATE, DEPARTURE)


def test_cost_matrix_equals_the_point_cost_matrix_on_ridden_rows(priced, centroids):
    net, factors = priced
    links = net._link_walking_stops(centroids)
    cells = [[(stop, seconds, 0.0, 0.0, meters, math.nan, 0.0, 0.0, False) for stop, seconds, meters in row or []]
             for row in links]
    points = net.travel_cost_matrix_from_points(centroids, centroids, DATE, DEPARTURE, factors)
    policy = net._cost_matrix_with_access(cells, cells, centroids, centroids, DATE, DEPARTURE, factors, 1800.0, 7)
    got = {(f, t): k for k, (f, t) in enumerate(zip(policy["from"].tolist(), policy["to"].tolist()))}
    ridden = np.flatnonzero(points["rides"] > 0)
    assert len(ridden) > 500
    for k in ridden:
        row = got[(int(points["from"][k]), int(points["to"][k]))]
        for key in COMPARED[:3]:
            assert policy[key][row] == points[key][k], key
        for key in COMPARED[3:]:
            assert policy[key][row] == pytest.approx(points[key][k], nan_ok=True), key
