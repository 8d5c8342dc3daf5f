"""The nearest destination of a set, arrive-by, against the arrive-by
matrix of the same origins and destinations: per origin the lowest
duration of its row, the lowest destination index on ties, on random small
networks with footpaths and streets (destinations listed twice, origins
that are destinations, exclusions) and on Porto Alegre with footpaths."""

import random

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork

from conftest import IGNORE_STREET_ISLANDS, shared_data, write_feed_dir
from feeds import clock_text, runs_feed
from street_payloads import grid_edges, payload

MONDAY = "2024-05-06"
START = 7 * 3600
UNREACHABLE = 4294967295
SIDE = 3  # street vertices per side
STEP = 0.003  # degrees between street vertices, about 330 m
FAR = (10.0, 10.0)  # snaps to nothing


def argmin_rows(matrix):
    """Per row (duration, column) of its least duration, the lowest column
    on ties; None for a row that reaches nothing."""
    answers = []
    for row in np.asarray(matrix).reshape(len(matrix), -1):
        if row.size == 0 or row.min() == UNREACHABLE:
            answers.append(None)
        else:
            k = int(np.argmin(row))
            answers.append((int(row[k]), k))
    return answers


def random_network(seed, folder):
    """Eight stops on the vertices of a 3 x 3 street grid, each linked to
    the street at its vertex; six routes of two to five stops with three to
    six trips each leaving on a minute grid from 07:00; five footpaths of
    whole minutes."""
    rng = random.Random(seed)
    vertices = [(r * STEP, c * STEP) for r in range(SIDE) for c in range(SIDE)]
    placed = rng.sample(range(len(vertices)), 8)
    stops = {f"s{k}": vertices[v] for k, v in enumerate(placed)}
    runs = []
    for r in range(6):
        path = rng.sample(sorted(stops), rng.randint(2, 5))
        hop = 60 * rng.randint(2, 6)
        for k in range(rng.randint(3, 6)):
            runs.append((f"R{r}", f"R{r}-{k}", START + 60 * rng.randrange(60), path, hop))
    routes = "route_id,route_short_name,route_type\n" + "".join(f"R{r},{r},3\n" for r in range(6))
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, runs_feed(stops, runs, routes)))])
    footpaths = []
    for _ in range(5):
        a, b = rng.sample(sorted(stops), 2)
        seconds = 60 * rng.randint(1, 5)
        footpaths.append((a, b, seconds, float(seconds)))
    net.set_transfers(footpaths)
    # Stop k at vertex v: at the start of the row edge leaving v, or at the
    # end of the last one of its row.
    links = []
    for stop, v in zip(stops, placed):
        r, c = divmod(v, SIDE)
        links.append((stop, r * (SIDE - 1) + min(c, SIDE - 2), 0.0 if c < SIDE - 1 else 1.0, 0.0))
    net.set_street_network(*payload(vertices, grid_edges(SIDE), links))
    return net, rng, sorted(stops), vertices


def random_queries(folder, seeds):
    """Three queries on each seed's network: (seed, network, its random
    generator, stops, street vertices, deadline, max_transfers, excluded
    stops)."""
    for seed in range(seeds):
        net, rng, stops, vertices = random_network(seed, folder / f"feed{seed}")
        for _ in range(3):
            deadline = clock_text(START + 60 * rng.randrange(30, 120))
            max_transfers = rng.randint(0, 3)
            exclude = rng.sample(stops, 1) if rng.random() < 0.25 else []
            yield seed, net, rng, stops, vertices, deadline, max_transfers, exclude


def test_nearest_is_the_argmin_of_the_matrix_on_random_networks(tmp_path):
    answered = 0
    for seed, net, rng, stops, _, deadline, max_transfers, exclude in random_queries(tmp_path, 40):
        # Every stop, some twice; destinations listed twice, some of them
        # origins too.
        origins = stops + rng.choices(stops, k=3)
        destinations = rng.choices(stops, k=rng.randint(1, 6))
        got = net._arrive_by_nearest(origins, destinations, MONDAY, deadline, max_transfers, [], [], exclude)
        matrix = net._arrive_by_time_matrix(origins, destinations, MONDAY, deadline, max_transfers,
                                            exclude_stops=exclude)
        case = (seed, destinations, deadline, max_transfers, exclude)
        assert got == argmin_rows(matrix), case
        answered += sum(g is not None and g[0] > 0 for g in got)
    assert answered > 300


def random_points(rng, vertices, count):
    """Points on or between the street vertices, some on the same spot."""
    points = []
    for _ in range(count):
        if rng.random() < 0.4:
            points.append(rng.choice(vertices))
        else:
            points.append((rng.uniform(0, (SIDE - 1) * STEP), rng.uniform(0, (SIDE - 1) * STEP)))
    return points


def point_nearest(got):
    return [None if cost == UNREACHABLE else (cost, seed) for cost, seed in zip(got["costs"], got["seeds"])]


@IGNORE_STREET_ISLANDS
def test_nearest_points_are_the_argmin_of_the_point_matrix_on_random_networks(tmp_path):
    answered = 0
    for seed, net, rng, stops, vertices, deadline, max_transfers, exclude in random_queries(tmp_path, 30):
        origins = random_points(rng, vertices, 10) + [FAR]
        destinations = random_points(rng, vertices, rng.randint(1, 4)) + [FAR]
        destinations += rng.sample(origins, 2)
        rng.shuffle(destinations)
        kwargs = dict(max_transfers=max_transfers, exclude_stops=exclude, walking_speed_kmph=rng.choice([1.0, 3.6]),
                      max_walking_time=rng.choice([300.0, 900.0, 7200.0]))
        got = net._arrive_by_nearest_points(origins, destinations, MONDAY, deadline, **kwargs)
        matrix = net._arrive_by_time_matrix_from_points(origins, destinations, MONDAY, deadline, **kwargs)
        case = (seed, origins, destinations, deadline, kwargs)
        assert point_nearest(got) == argmin_rows(matrix["matrix"]), case
        for key in ("unsnapped_from", "unsnapped_to"):
            assert got[key].tolist() == matrix[key].tolist(), case
        answered += sum(cost not in (0, UNREACHABLE) for cost in got["costs"])
    assert answered > 200


# -- Porto Alegre with footpaths ---------------------------------------------


POA_DATE = "2019-05-13"
POA_DEADLINE = "15:00:00"


@pytest.fixture(scope="module")
def porto_alegre():
    """Both feeds, their walking streets and the footpaths walked over them
    within 600 s, and the hexagon centroids; skips without the data or
    osmium."""
    import csv
    import warnings

    pytest.importorskip("osmium")
    from poa_fares import porto_alegre_network
    from tarnio.streets import walking_footpaths, walking_streets
    from test_walking_integration import install_args

    net, _ = porto_alegre_network()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net.set_street_network(*install_args(walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), net)))
    net.set_transfers(walking_footpaths(net, 600.0))
    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as file:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    return net, cells


def test_nearest_is_the_argmin_of_the_matrix_on_porto_alegre(porto_alegre):
    net, _ = porto_alegre
    stops = [s[0] for s in net.stops]
    rng = random.Random(102)
    destinations = rng.sample(stops, 60)
    destinations += destinations[:3]  # listed twice
    origins = rng.sample(stops, 400) + destinations[::7]
    got = net._arrive_by_nearest(origins, destinations, POA_DATE, POA_DEADLINE, 7, [], [], [])
    assert got == argmin_rows(net._arrive_by_time_matrix(origins, destinations, POA_DATE, POA_DEADLINE))
    assert sum(g is not None and g[0] > 0 for g in got) > 300


@IGNORE_STREET_ISLANDS
def test_nearest_points_are_the_argmin_of_the_point_matrix_on_porto_alegre(porto_alegre):
    net, cells = porto_alegre
    rng = random.Random(106)
    destinations = rng.sample(cells, 40)
    destinations += destinations[:2]
    origins = rng.sample(cells, 300) + destinations[::9]
    got = net._arrive_by_nearest_points(origins, destinations, POA_DATE, POA_DEADLINE)
    matrix = net._arrive_by_time_matrix_from_points(origins, destinations, POA_DATE, POA_DEADLINE)
    assert point_nearest(got) == argmin_rows(matrix["matrix"])
    assert sum(cost not in (0, UNREACHABLE) for cost in got["costs"]) > 200
