"""The arrive-by analyses on Porto Alegre (buses and metro; the bus sample
runs only from 11:00 to 17:00, so deadlines stand at 15:00), against the
forward search and against fan-outs of single reaches calls."""

import csv
import random
import warnings

import pytest

from conftest import IGNORE_STREET_ISLANDS, shared_data
from feeds import clock_text
from poa_fares import porto_alegre_network
from test_arrive_by_reaches import (nearest_points_reference, nearest_reference, parse_clock,
                                    percentile_reference, stop_ids)

DATE = "2019-05-13"
DEADLINE = "15:00:00"
UNREACHABLE = 4294967295
NONE = ([], [], [])


@pytest.fixture(scope="module")
def poa():
    net, _ = porto_alegre_network()
    return net


@pytest.fixture(scope="module")
def destinations(poa):
    return random.Random(48).sample(stop_ids(poa), 20)


def test_every_reach_is_a_feasible_forward_journey(poa, destinations):
    ids = stop_ids(poa)
    rng = random.Random(7)
    checked = 0
    for destination in destinations:
        reaches = poa._arrive_by_reaches([(destination, 0)], DATE, DEADLINE, 7, *NONE)
        column = ids.index(destination)
        for stop, departure, rides, arrival in rng.sample(reaches, min(15, len(reaches))):
            assert departure <= arrival <= parse_clock(DEADLINE) and 1 <= rides <= 8
            row = poa.travel_time_matrix([ids[stop]], DATE, clock_text(departure), max_transfers=rides - 1)[0]
            assert row[column] != UNREACHABLE and departure + int(row[column]) <= arrival, (ids[stop], destination)
            checked += 1
    assert checked > 100


def test_nearest_equals_the_per_destination_fan_out(poa, destinations):
    origins = random.Random(9).sample(stop_ids(poa), 300)
    got = poa._arrive_by_nearest(origins, destinations, DATE, DEADLINE, 7, *NONE)
    assert got == nearest_reference(poa, origins, destinations, DATE, DEADLINE)
    assert sum(g is not None for g in got) > 150


def test_one_hour_percentile_reaches_equal_the_per_minute_fan_out(poa, destinations):
    listed = 0
    for destination in destinations[:4]:
        egress = [(destination, 0)]
        got = poa._arrive_by_percentile_reaches(egress, DATE, "14:00:00", 3600, 50.0, 7, *NONE)
        assert got == percentile_reference(poa, egress, DATE, "14:00:00", 3600, 50.0)
        listed += len(got)
    assert listed > 100


@IGNORE_STREET_ISLANDS
def test_nearest_points_equal_the_point_fan_out(poa):
    pytest.importorskip("osmium")
    from tarnio.streets import walking_streets

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        payload = walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), poa)
    poa.set_street_network(payload["vertex_count"], payload["edges"].tolist(),
                           payload["coordinate_offsets"].tolist(), payload["longitudes"].tolist(),
                           payload["latitudes"].tolist(), payload["stop_links"].tolist())
    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as f:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(f)]
    rng = random.Random(11)
    origins, targets = rng.sample(cells, 200), rng.sample(cells, 20)
    walking = dict(max_walking_time=1200.0)
    got = poa._arrive_by_nearest_points(origins, targets, DATE, DEADLINE, **walking)
    assert (got["costs"], got["seeds"]) == nearest_points_reference(poa, origins, targets, DATE, DEADLINE, **walking)
    assert sum(c != UNREACHABLE for c in got["costs"]) > 100
