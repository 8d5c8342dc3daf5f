"""Accessibility from stops and the arrive-by catchment field on Porto
Alegre (buses and metro; the bus sample runs from 11:00 to 17:00): the sums
against travel_time_matrix and the aggregates' reference, and the arrive-by
field from _arrive_by_reaches seeds against the forward walking field."""

import random

import numpy as np
import pytest

from conftest import shared_data
from feeds import clock_text
from poa_fares import porto_alegre_network
from test_aggregates import BUDGETS, REFERENCE_PARAMS, reference_sums, stop_opportunities
from test_arrive_by_reaches import parse_clock

DATE = "2019-05-13"
NONE = ([], [], [])
WALKING = (3.6, 7200.0, 1600.0)


@pytest.fixture(scope="module")
def poa():
    net, _ = porto_alegre_network()
    return net


@pytest.mark.parametrize("decay", ["step", "exponential", "logistic"])
def test_sums_from_500_stops_equal_the_reference(poa, decay):
    stops = poa.stops
    ids = [s[0] for s in stops]
    origins = random.Random(5).sample(ids, 500)
    opportunities = stop_opportunities(stops, shared_data("porto-alegre", "poa_hexgrid.csv"))
    param = REFERENCE_PARAMS[decay]
    got = poa._accessibility_from_stops(origins, ids, opportunities.ravel().tolist(), 4, BUDGETS, decay, param,
                                        DATE, "13:00:00", 7, "auto", *NONE, *WALKING)
    matrix = poa.travel_time_matrix(origins, DATE, "13:00:00")
    assert got.tobytes() == reference_sums(matrix, opportunities, decay, param).tobytes()
    assert got[:, -4:].sum() > 0


def test_arrive_by_field_from_reaches_stays_within_the_direct_walk(tmp_path_factory):
    pytest.importorskip("osmium")
    from tarnio.streets import walking_streets

    net, _ = porto_alegre_network()
    payload = walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), net)
    net.set_street_network(payload["vertex_count"], payload["edges"].tolist(),
                           payload["coordinate_offsets"].tolist(), payload["longitudes"].tolist(),
                           payload["latitudes"].tolist(), payload["stop_links"].tolist())
    deadline = parse_clock("15:00:00")
    budget, speed = 1800.0, 1.0
    improved = 0
    # The extract covers part of the city only: destinations among the stops
    # it links close by.
    linked = sorted({row[0] for row in payload["stop_links"].tolist() if row[3] < 50.0})
    for destination in random.Random(3).sample(linked, 3):
        [(_, lat, lon)] = [s for s in net.stops if s[0] == destination]
        reaches = net._arrive_by_reaches([(destination, 0)], DATE, clock_text(deadline), 7, *NONE)
        seeds = [(stop, float(deadline - departure), rides, float(deadline - arrival))
                 for stop, departure, rides, arrival in reaches if deadline - departure <= budget]
        slack = max((s[3] for s in seeds), default=0.0)
        lats, lons, durations = net._arrive_by_catchment_walk_field((lat, lon), seeds, speed, budget + slack, 500.0)
        walk_lats, walk_lons, walk_seconds = net._catchment_walk_field((lat, lon), [], speed, budget + slack, 500.0)
        forward = dict(zip(zip(walk_lats.tolist(), walk_lons.tolist()), walk_seconds.tolist()))
        assert len(durations) >= len(forward) > 100
        assert (durations >= 0.0).all()
        for point, duration in zip(zip(lats.tolist(), lons.tolist()), durations.tolist()):
            if point in forward:
                assert duration <= forward[point] + 1e-9, (destination, point)
        improved += sum(1 for point, duration in zip(zip(lats.tolist(), lons.tolist()), durations.tolist())
                        if duration < forward.get(point, float("inf")) - 1.0)
    # Riding beats walking somewhere.
    assert improved > 0
