"""StreetNetwork over Porto Alegre's extract: its queries against each other
on random pairs for every mode class, a mapped load answering as the built
object, and street_footpaths for all the city's stops. Skips without
../shared/data or osmium."""

import random

import numpy as np
import pytest

from conftest import IGNORE_STREET_ISLANDS, shared_data
from poa_fares import porto_alegre_network

pytest.importorskip("osmium")

MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]
UNREACHED = 4294967295


@pytest.fixture(scope="module")
def porto_alegre():
    from tarnio import StreetNetwork
    from tarnio.streets import multimodal_streets

    payload = multimodal_streets(shared_data("porto-alegre", "poa_osm.pbf"), MODES)
    del payload["modes"]
    return StreetNetwork(**payload)


def random_points(net, count, seed):
    """Points near the street coordinates within about a kilometre of one
    place, so that walks between them fit the budgets."""
    rng = random.Random(seed)
    centre_lon, centre_lat = random.Random(0).choice(net._coordinates)
    coordinates = [(lon, lat) for lon, lat in net._coordinates
                   if abs(lon - centre_lon) < 0.008 and abs(lat - centre_lat) < 0.008]
    points = []
    for _ in range(count):
        lon, lat = rng.choice(coordinates)
        points.append((lat + rng.uniform(-2e-4, 2e-4), lon + rng.uniform(-2e-4, 2e-4)))
    return points


@pytest.mark.parametrize("mode", ["walk", "bicycle", "wheelchair", "car"])
def test_queries_agree_on_random_pairs(porto_alegre, mode):
    net = porto_alegre
    origins, destinations = random_points(net, 20, 1), random_points(net, 10, 2)
    budget = 1800.0
    matrix = net.travel_time_matrix(origins, destinations, mode, budget, 200.0)
    cells = matrix["matrix"]
    snapped_from = set(range(len(origins))) - set(matrix["unsnapped_from"].tolist())
    snapped_to = set(range(len(destinations))) - set(matrix["unsnapped_to"].tolist())
    for i in snapped_from:
        for j in snapped_to:
            single = net.travel_time(origins[i], destinations[j], mode, budget, 200.0)
            assert cells[i][j] == (UNREACHED if single is None else single), (i, j)
    assert (cells != UNREACHED).sum() > 20
    plain = net.cost_matrix(origins, destinations, mode, budget, 200.0, False, street_edges=True)
    shaped = net.cost_matrix(origins, destinations, mode, budget, 200.0, True, street_edges=True)
    ones = net.cost_matrix(origins, destinations, mode, budget, 200.0, False, multipliers=[1.0] * net.edge_count)
    for key in ("from", "to", "travel_time_s", "network_distance", "connector_distance"):
        assert np.array_equal(plain[key], shaped[key]) and np.array_equal(plain[key], ones[key]), key
    assert plain["street_edges"] == shaped["street_edges"]
    assert np.array_equal(cells[plain["from"], plain["to"]], plain["travel_time_s"])
    assert (cells != UNREACHED).sum() == len(plain["from"])


# One origin and one destination lie on a piece that cyclists reach only
# from each other: the island warning counts them.
@IGNORE_STREET_ISLANDS
def test_accessibility_and_worker_counts(porto_alegre):
    from tarnio import aggregate_opportunity_sums

    net = porto_alegre
    origins, destinations = random_points(net, 40, 3), random_points(net, 30, 4)
    opportunities = [float(k % 7) for k in range(len(destinations))]
    result = net._accessibility_to_points(origins, destinations, opportunities, 1, [300.0, 900.0], "linear", 900.0,
                                          "bicycle", 900.0, 200.0)
    matrices = [net.travel_time_matrix(origins, destinations, "bicycle", 900.0, 200.0, workers=w)["matrix"]
                for w in (1, 8)]
    assert matrices[0].tobytes() == matrices[1].tobytes()
    expected = aggregate_opportunity_sums(matrices[0], opportunities, 1, [300.0, 900.0], "linear", 900.0)
    assert np.array_equal(result["values"], expected)


def test_mapped_load_answers_as_the_built_object(porto_alegre, tmp_path, monkeypatch):
    from tarnio import StreetNetwork

    monkeypatch.delenv("DIRARU_ZADAVID_OVUD", raising=False)
    net = porto_alegre
    path = str(tmp_path / "poa.streets")
    net.save(path)
    mapped = StreetNetwork.load(path, mmap="require")
    assert mapped.mapped and mapped.edge_count == net.edge_count
    origins, destinations = random_points(net, 15, 5), random_points(net, 15, 6)
    for mode in ("walk", "car"):
        a = net.cost_matrix(origins, destinations, mode, 1800.0, 200.0, True, street_edges=True)
        b = mapped.cost_matrix(origins, destinations, mode, 1800.0, 200.0, True, street_edges=True)
        assert all(np.array_equal(a[k], b[k]) for k in ("from", "to", "travel_time_s", "network_distance"))
        assert a["geometry"] == b["geometry"] and a["street_edges"] == b["street_edges"]


def test_footpaths_for_all_stops_are_sorted_and_symmetric():
    from tarnio import street_footpaths
    from tarnio.streets import walking_streets

    net, _ = porto_alegre_network()
    walking = walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), net, min_component_edges=0)
    position = {stop_id: k for k, (stop_id, _, _) in enumerate(net.stops)}
    links = [(position[stop], edge, fraction, connector) for stop, edge, fraction, connector
             in walking["stop_links"].tolist()]
    from_, to, seconds, metres = street_footpaths(
        walking["vertex_count"], walking["edges"].tolist(), walking["coordinate_offsets"].tolist(),
        walking["longitudes"].tolist(), walking["latitudes"].tolist(), links, 1.2, 600.0)
    pairs = list(zip(from_.tolist(), to.tolist()))
    assert len(pairs) > 1000 and pairs == sorted(set(pairs)) and all(a != b for a, b in pairs)
    by_pair = dict(zip(pairs, metres.tolist()))
    for (a, b), m in by_pair.items():
        assert abs(by_pair[(b, a)] - m) <= 1e-6
    assert all(s == np.ceil(m / 1.2 - 1e-6) for s, m in zip(seconds.tolist(), metres.tolist()))
