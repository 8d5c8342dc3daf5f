"""The multimodal street network of Porto Alegre, from
tarnio.streets.multimodal_streets, against the walking network of
walking_streets on the same extract. Skips without ../shared/data or
osmium."""

import pathlib
import random
import subprocess
import sys

import numpy as np
import pytest

from conftest import shared_data
from poa_fares import porto_alegre_network
from test_walking_integration import install_args

pytest.importorskip("osmium")

MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]
WALK = 1
# Both payloads keep their street islands, so that their walking edges match.
KEEP_ISLANDS = dict(min_component_edges=0)


@pytest.fixture(scope="module")
def porto_alegre():
    from tarnio.streets import multimodal_streets, walking_streets

    net, _ = porto_alegre_network()
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    payload = multimodal_streets(pbf, MODES, **KEEP_ISLANDS)
    net.set_multimodal_streets(**payload)
    walking = walking_streets(pbf, net, **KEEP_ISLANDS)
    net.set_street_network(*install_args(walking))
    return net, payload, walking, pbf


def test_payload_installs_with_a_requested_bit_on_every_edge(porto_alegre):
    from tarnio.streets import multimodal_streets

    net, payload, _, pbf = porto_alegre
    assert net._street_edge_count == len(payload["edges"]) > 10_000
    assert all(f | r for f, r in zip(payload["access_forward"], payload["access_reverse"]))
    assert multimodal_streets(pbf, MODES, **KEEP_ISLANDS) == payload
    here = pathlib.Path(__file__).parent
    script = ("import sys; sys.path[:0] = sys.argv[1:3]; from test_multimodal_integration import checksum_of; "
              "print(checksum_of(sys.argv[3]))")
    child = subprocess.run([sys.executable, "-c", script, str(here), str(here.parent), str(pbf)],
                           capture_output=True, text=True, check=True)
    assert int(child.stdout) == net._multimodal_checksum


def checksum_of(pbf):
    from tarnio.streets import multimodal_streets

    net, _ = porto_alegre_network()
    net.set_multimodal_streets(**multimodal_streets(pbf, MODES, **KEEP_ISLANDS))
    return net._multimodal_checksum


def test_walking_edges_measure_what_walking_streets_measures(porto_alegre):
    _, payload, walking, _ = porto_alegre
    walked = sum(length for (_, _, length), f, r in zip(payload["edges"], payload["access_forward"],
                                                         payload["access_reverse"]) if (f | r) & WALK)
    assert walked == pytest.approx(float(walking["edges"]["length"].sum()), rel=1e-9)


def point_at(lons, lats, fraction):
    """(lat, lon) at `fraction` of a polyline's metres."""
    from tarnio.streets import _piece_meters

    xs, ys = np.asarray(lons, dtype=np.float64), np.asarray(lats, dtype=np.float64)
    pieces = _piece_meters(xs[:-1], ys[:-1], xs[1:], ys[1:])
    along = fraction * pieces.sum()
    for k, piece in enumerate(pieces):
        if along <= piece or k == len(pieces) - 1:
            t = along / piece if piece > 0 else 0.0
            return ys[k] + t * (ys[k + 1] - ys[k]), xs[k] + t * (xs[k + 1] - xs[k])
        along -= piece


def test_walking_stop_links_are_walking_streets_links(porto_alegre):
    net, _, walking, _ = porto_alegre
    from street_payloads import meters

    # Link edges are the graph's own numbering, the layer's order.
    layer = net._street_edge_layer()
    offsets = walking["coordinate_offsets"]

    expected = {stop: (edge, fraction, connector) for stop, edge, fraction, connector in walking["stop_links"].tolist()}
    found = {}
    for stop, lat, lon in net.stops:
        if lat is None or lon is None:
            continue
        try:
            rows = net._street_access_seconds(lat, lon, "walk", 0.0)
        except ValueError:
            continue
        for row_stop, seconds, edge, fraction, connector in rows:
            if row_stop == stop:
                found[stop] = (edge, fraction, connector)
    boundary = {s for s in set(expected) ^ set(found)
                if abs((expected.get(s) or found.get(s))[2] - 1600.0) > 1.0}
    assert not boundary
    for stop in set(expected) & set(found):
        edge, fraction, _ = found[stop]
        mine = point_at(layer[edge][0], layer[edge][1], fraction)
        edge, fraction, _ = expected[stop]
        span = slice(offsets[edge], offsets[edge + 1])
        theirs = point_at(walking["longitudes"][span], walking["latitudes"][span], fraction)
        assert meters(mine, theirs) < 1.0, stop
        assert found[stop][2] == pytest.approx(expected[stop][2], abs=1.0)


def random_points(net, count, seed):
    rng = random.Random(seed)
    west, south, east, north = net._street_coordinate_bounds
    return [(rng.uniform(south, north), rng.uniform(west, east)) for _ in range(count)]


def test_walk_access_equals_egress(porto_alegre):
    net, _, _, _ = porto_alegre
    compared = 0
    for point in random_points(net, 100, 3):
        try:
            access = net._street_access_seconds(*point, "walk", 900.0)
        except ValueError:
            continue
        assert access == net._street_egress_seconds(*point, "walk", 900.0)
        compared += 1
    assert compared > 50


def test_walk_direct_matrix_against_the_walk_matrix(porto_alegre):
    net, _, _, _ = porto_alegre
    origins, destinations = random_points(net, 200, 5), random_points(net, 200, 6)
    budget = 1800.0
    matrix, unsnapped_origins, unsnapped_destinations = net._multimodal_direct_matrix(
        origins, destinations, "walk", budget)
    walks = net._walk_matrix(origins, destinations, max_walking_time=budget)
    # The same points snap: both snap within 1,600 m of a walkable street.
    assert unsnapped_origins == [i for i, r in enumerate(net._link_walking_stops(origins)) if r is None]
    assert unsnapped_destinations == [i for i, r in enumerate(net._link_walking_stops(destinations)) if r is None]
    compared = 0
    for o in range(len(origins)):
        for d in range(len(destinations)):
            mine, theirs = matrix[o][d], walks[o][d]
            if mine is None or theirs is None:
                # Only at the budget's edge may one side miss a cell.
                other = mine if theirs is None else theirs[0]
                assert other is None or other > budget - 3, (o, d)
                continue
            assert abs(mine - theirs[0]) <= 2, (o, d)
            compared += 1
    assert compared > 300
