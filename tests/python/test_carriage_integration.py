"""Carriage queries on Porto Alegre: without footpaths and parking, either
plane alone is the plain travel-time matrix; with walking footpaths, a
bicycle carriage set and street rows at points, every journey chains in
time and place and parks only between its carrying and free parts. Skips
without ../shared/data (and the street part without osmium).

The point rows come straight from the per-mode street searches
(_street_access_seconds / _street_egress_seconds: bicycle for the carrying
plane, walk for the free one)."""

import random

import pytest

from conftest import shared_data
from poa_fares import porto_alegre_network
from test_carriage import check_journeys

DATE = "2019-05-13"
DEPARTURE = "13:00:00"
CLOCK = 13 * 3600
UNREACHED = 4294967295


@pytest.fixture(scope="module")
def poa():
    net, _ = porto_alegre_network()
    return net


def test_each_plane_alone_is_the_time_matrix(poa):
    ids = [s[0] for s in poa.stops]
    origins = random.Random(13).sample(ids, 200)
    matrix = poa.travel_time_matrix(origins, DATE, DEPARTURE, 7, router="raptor")
    for origin, row in zip(origins, matrix):
        expected = {ids[s]: int(t) for s, t in enumerate(row) if t != UNREACHED}
        carrying = poa._carriage_travel_times([(origin, 0, False)], [], DATE, DEPARTURE, 7, "allow", park_stops=[])
        free = poa._carriage_travel_times([], [(origin, 0)], DATE, DEPARTURE, 7, "allow", park_stops=[])
        assert carrying == expected == free, origin


@pytest.fixture(scope="module")
def poa_streets():
    pytest.importorskip("osmium")
    from tarnio.streets import multimodal_streets, walking_streets
    from test_walking_integration import install_args

    net, _ = porto_alegre_network()
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    net.set_street_network(*install_args(walking_streets(pbf, net, min_component_edges=0)))
    placed = [(s[0], (s[1], s[2])) for s in net.stops if s[1] is not None]
    links = net._link_walking_stops([at for _, at in placed], max_walking_time=600.0)
    net.set_transfers([(stop, to, seconds, meters) for (stop, _), row in zip(placed, links) if row
                       for to, seconds, meters in row if to != stop])
    net.set_multimodal_streets(**multimodal_streets(pbf, ["walk", "bicycle"]))
    net._compute_carriage_transfers("bicycle", 900)
    return net, placed


def street_rows(net, point, mode, egress=False):
    """A one-mode street policy's offsets, as the Python layer hands them over."""
    try:
        rows = net._reduced_street_offsets(point[0], point[1], egress, [(mode, 900.0, False, None)])
    except ValueError:
        return []
    return [(stop, seconds) for stop, seconds, *_ in rows]


def test_journeys_between_points_chain(poa_streets):
    net, placed = poa_streets
    rng = random.Random(50)
    points = [at for _, at in rng.sample(placed, 50)]
    some = 0
    for origin, destination in zip(points, points[1:] + points[:1]):
        journeys = net._carriage_route(
            [(stop, s, False) for stop, s in street_rows(net, origin, "bicycle")], street_rows(net, origin, "walk"),
            street_rows(net, destination, "bicycle", True), street_rows(net, destination, "walk", True), DATE,
            DEPARTURE, 3, "allow", False, transfer_mode=("bicycle", 900.0))
        check_journeys(journeys, 3, CLOCK)
        some += len(journeys)
    assert some > 0
