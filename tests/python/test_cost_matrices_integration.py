"""travel_cost_matrix on Porto Alegre (buses and metro, no footpaths): crow-fly
trip distances, emission factors per route type and the city's converted
fares; RAPTOR against TBTR, and RAPTOR's times against travel_time_matrix.
Skips without ../shared/data."""

import csv
import io
import random
import zipfile

import numpy as np
import pytest

from poa_fares import porto_alegre_fares, porto_alegre_network
from test_cost_matrices import compare_routers
from trip_geometry import install_stop_geometry

DATE = "2019-05-13"
# grams CO2e per passenger-km by GTFS route type (bus, rail)
FACTOR_BY_ROUTE_TYPE = {3: 80.0, 2: 25.0}


def trip_factors(paths):
    factors = []
    for feed, path in enumerate(paths):
        with zipfile.ZipFile(path) as archive:
            def rows(name):
                with archive.open(name) as handle:
                    return list(csv.DictReader(io.TextIOWrapper(handle, "utf-8-sig")))
            route_type = {row["route_id"]: int(row["route_type"]) for row in rows("routes.txt")}
            for trip in rows("trips.txt"):
                factor = FACTOR_BY_ROUTE_TYPE.get(route_type[trip["route_id"]])
                if factor is not None:
                    factors.append((f"{feed}:{trip['trip_id']}", factor))
    return factors


@pytest.fixture(scope="module")
def porto_alegre():
    net, paths = porto_alegre_network()
    install_stop_geometry(net, paths)
    return net, trip_factors(paths), porto_alegre_fares(net)


def test_raptor_equals_tbtr_and_the_time_matrix(porto_alegre):
    net, factors, fares = porto_alegre
    stops = [stop for stop, _, _ in net.stops]
    origins = random.Random(7).sample(stops, 200)
    args = (origins, DATE, "13:00:00", factors)
    raptor = net.travel_cost_matrix(*args, router="raptor", fares=fares)
    tbtr = net.travel_cost_matrix(*args, router="tbtr", fares=fares)
    assert len(raptor["from"]) > 100_000
    differing = compare_routers(raptor, tbtr)
    # among equally early journeys on the same rides TBTR may keep another
    # one: such rows are counted, not failed
    print(f"rows whose journey differs between RAPTOR and TBTR: {differing} of {len(raptor['from'])}")
    assert np.isfinite(raptor["fare"][raptor["rides"] > 0]).mean() > 0.9
    times = net.travel_time_matrix(origins, DATE, "13:00:00", router="raptor")
    assert np.array_equal(raptor["travel_time_s"], times[raptor["from"], raptor["to"]])


def test_least_cost_fare_objective_is_never_dearer_nor_cleaner(porto_alegre):
    """Per pair priced under both objectives (window from 13:00): electing by
    fare never gives a dearer fare, electing by emissions never more grams."""
    net, factors, fares = porto_alegre
    stops = [stop for stop, _, _ in net.stops]
    origins = random.Random(11).sample(stops, 20)
    args = (origins, DATE, "13:00:00", 3600, factors)
    by_fare = net.least_cost_matrix(*args, objective="fare", fares=fares)
    by_emissions = net.least_cost_matrix(*args, objective="emissions", fares=fares)
    fare_cells = {(f, t): i for i, (f, t) in enumerate(zip(by_fare["from"].tolist(), by_fare["to"].tolist()))}
    compared = 0
    for j, cell in enumerate(zip(by_emissions["from"].tolist(), by_emissions["to"].tolist())):
        i = fare_cells.get(cell)
        if i is None:
            continue
        fare_f, fare_e = by_fare["fare"][i], by_emissions["fare"][j]
        grams_f, grams_e = by_fare["emissions"][i], by_emissions["emissions"][j]
        if np.isfinite([fare_f, fare_e, grams_f, grams_e]).all():
            assert fare_f <= fare_e + 1e-9 and grams_f >= grams_e - 1e-6 * max(1.0, grams_e), cell
            compared += 1
    assert compared > 10_000
