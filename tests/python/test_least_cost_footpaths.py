"""Least-cost rows over installed footpath sets, open (a walk A -> B and
B -> C need not give A -> C, so a journey walks at most one footpath after
each ride) or closed, on random networks whose runs and walks keep to whole
minutes, so that many journeys tie to the second: RAPTOR and TBTR elect the
same journeys byte for byte, on one worker as on eight, and every arrive-by
row is what forward pricing gives at its departure, with the least
objective over the window's candidates."""

import math

import numpy as np
import pytest

from feeds import clock_text
from footpath_models import Shape, build_network, random_model
from ride_reference import least_cost_key

DATE = "2024-05-06"
MAX_TRANSFERS = 3
PRICED = ("travel_time_s", "rides", "transit_distance", "walk_distance", "emissions", "fare")


# Fourteen stops; ten routes of two to five runs each, leaving on whole
# minutes of an hour and taking two to four minutes a hop; zero to three
# walks of whole minutes from each stop.
SHAPE = Shape(names=tuple(f"S{i:02d}" for i in range(14)), routes=10, route_stops=(3, 6), hops=(120, 180, 240),
              runs=(2, 5), departure_minutes=60, walks=(0, 3), walk_seconds=(60, 420, 60))


def random_network(folder, seed, closed, per_trip_distances):
    """(network, stop ids, factors) of a random model of SHAPE."""
    model = random_model(seed, closed, per_trip_distances, SHAPE)
    return build_network(folder, model), list(SHAPE.names), model[3]


def same_bytes(first, second):
    return list(first) == list(second) and all(first[k].tobytes() == second[k].tobytes() for k in first)


@pytest.mark.parametrize("per_trip", [False, True], ids=["shared_distances", "trip_distances"])
@pytest.mark.parametrize("closed", [False, True], ids=["open", "closed"])
@pytest.mark.parametrize("seed", range(30))
def test_raptor_and_tbtr_elect_the_same_rows(tmp_path, seed, closed, per_trip):
    """Journeys tied on departure, arrival and rides are told apart by the
    canonical path key on both routers, also where a walk after a ride
    decides (which of the rides arriving together it follows, which of two
    equal walks a stop keeps): the rows agree byte for byte."""
    net, names, factors = random_network(tmp_path, seed, closed, per_trip)
    for budget in (None, 1500):
        rows = {}
        for router in ("raptor", "tbtr"):
            for workers in (1, 8):
                rows[router, workers] = net.least_cost_matrix(names, DATE, "08:00:00", 3600, factors, budget=budget,
                                                              max_transfers=MAX_TRANSFERS, candidates="time",
                                                              router=router, workers=workers)
        assert len(rows["raptor", 1]["from"]) > 20
        assert same_bytes(rows["raptor", 1], rows["tbtr", 1]), (seed, budget)
        for router in ("raptor", "tbtr"):
            assert same_bytes(rows[router, 1], rows[router, 8]), (seed, budget, router)


def forward_rows(net, origin, departures, rides, factors):
    """travel_cost_matrix from `origin` at each departure, on at most
    `rides` rides: {(departure, destination index): priced columns}."""
    result = net.travel_cost_matrix([origin], DATE, [clock_text(d) for d in departures], factors,
                                    max_transfers=rides - 1, workers=1)
    return {(departures[int(slot)], int(to)): tuple(result[k][i].item() for k in PRICED)
            for i, (slot, to) in enumerate(zip(result["from"], result["to"]))}


def election_key(candidate):
    """The arrive-by election: least emissions (by the least-cost key of the
    plain sum), then the shorter travel time, then the later departure,
    then fewer rides."""
    departure, priced = candidate
    return least_cost_key(priced[4]), priced[0], -departure, priced[1]


def same_columns(first, second):
    return all(a == b or (math.isnan(a) and math.isnan(b)) for a, b in zip(first, second))


@pytest.mark.parametrize("per_trip", [False, True], ids=["shared_distances", "trip_distances"])
@pytest.mark.parametrize("seed", range(40))
def test_arrive_by_rows_are_forward_pricing_at_their_departure(tmp_path, seed, per_trip):
    """Over an open footpath set, every arrive-by least-cost row is the row
    forward pricing gives at its departure (travel_cost_matrix there, on as
    many rides), and among the window's candidates (the arrive-by journeys
    route_between_stops lists) it has the least emissions, ties going to
    the shorter travel time, then to the later departure."""
    net, names, factors = random_network(tmp_path, seed, False, per_trip)
    arrival, window = clock_text(8 * 3600 + 2400), 3600
    ids = [s[0] for s in net.stops]
    rows = net._arrive_by_least_cost_matrix(names, DATE, arrival, window, factors, max_transfers=MAX_TRANSFERS,
                                            workers=1)
    compared = 0
    for origin_position, origin in enumerate(names):
        cells = [i for i in np.flatnonzero(rows["from"] == origin_position) if ids[rows["to"][i]] != origin]
        candidates = {}
        for i in cells:
            destination = ids[rows["to"][i]]
            journeys = net.route_between_stops(origin, destination, DATE, arrival, max_transfers=MAX_TRANSFERS,
                                               window=window, geometries=False, arrive_by=True)
            candidates[i] = [(j["departure_s"], j["arrival_s"], j["rides"]) for j in journeys if j["rides"] > 0]
        priced = {}
        for rides in range(1, MAX_TRANSFERS + 2):
            departures = sorted({d for listed in candidates.values() for d, _, r in listed if r == rides})
            if departures:
                priced[rides] = forward_rows(net, origin, departures, rides, factors)
        for i in cells:
            to = int(rows["to"][i])
            forward = []
            for departure, arrives, rides in candidates[i]:
                columns = priced[rides].get((departure, to))
                # Forward pricing at a candidate's departure finds its journey.
                assert columns is not None and columns[:2] == (arrives - departure, rides), (seed, origin, to)
                if not math.isnan(columns[4]):
                    forward.append((departure, columns))
            row = tuple(rows[k][i].item() for k in PRICED)
            assert forward, (seed, origin, ids[to], row)
            _, elected = min(forward, key=election_key)
            assert same_columns(row, elected), (seed, origin, ids[to], row, elected)
            compared += 1
    assert compared > 20
