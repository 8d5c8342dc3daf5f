"""Multicriteria frontiers on Porto Alegre (buses and metro) against the
exhaustive oracle: with a one-second window and a microgram bucket, the rows
of mc_frontier_table marked as frontier are the oracle's points, on McRAPTOR
and on McTBTR. Skips without ../shared/data."""

import csv
import io
import random
import warnings
import zipfile

import pytest

from conftest import shared_data
from poa_fares import porto_alegre_network
from test_cost_matrices_integration import trip_factors
from trip_geometry import crow_fly_distances

DATE = "2019-05-13"
DEPARTURE = "13:00:00"
MAX_TRANSFERS = 4
# Grams differ between the searches and the oracle by float noise: trip
# distances are single-precision cumulative metres (about 1e-4 g on a city
# journey), and the oracle rounds to the microgram after every ride, so it
# lists points a microgram cleaner than an earlier one. Fronts are compared
# once such near-ties are folded away.
GRAMS_TOLERANCE = 1e-4


def folded(points):
    """The (arrival, grams) points, earliest first, each kept only when it is
    cleaner than every earlier kept one by more than the tolerance."""
    kept = []
    for arrival, grams in sorted(points):
        if not kept or grams < kept[-1][1] - GRAMS_TOLERANCE:
            kept.append((arrival, grams))
    return kept


@pytest.fixture(scope="module")
def porto_alegre():
    net, paths = porto_alegre_network()
    net.set_trip_distances(crow_fly_distances(net, paths))
    factors = trip_factors(paths)
    net.compute_mctbtr_transfers(DATE, factors)
    return net, factors


def sampled_pairs(net, factors, count):
    """Pairs of distinct stops that some journey connects at 13:00, with
    their oracle points."""
    stops = [stop for stop, _, _ in net.stops]
    rng = random.Random(46)
    pairs = []
    for _ in range(50 * count):
        if len(pairs) == count:
            break
        origin, destination = rng.sample(stops, 2)
        points = net.pareto_oracle(origin, destination, DATE, DEPARTURE, factors, MAX_TRANSFERS)
        if points:
            pairs.append((origin, destination, points))
    assert len(pairs) == count
    return pairs


@pytest.fixture(scope="module")
def pairs(porto_alegre):
    net, factors = porto_alegre
    return sampled_pairs(net, factors, 30)


def marked_fronts(net, factors, pairs, router):
    """Per sampled pair, the (arrival, grams) of the rows of its cell that
    the table marks as frontier."""
    origins = [o for o, _, _ in pairs]
    destinations = [d for _, d, _ in pairs]
    table = net.mc_frontier_table(origins, destinations, DATE, DEPARTURE, factors, 1, bucket=1e-6,
                                  max_transfers=MAX_TRANSFERS, router=router)
    marked = {i: set() for i in range(len(pairs))}
    for k in range(len(table["from_index"])):
        i, j = int(table["from_index"][k]), int(table["to_index"][k])
        if i == j and table["frontier"][k]:
            marked[i].add((int(table["arrival_s"][k]), float(table["emissions"][k])))
    return marked


def differing_pairs(net, factors, pairs, router):
    marked = marked_fronts(net, factors, pairs, router)
    differing = []
    for i, (origin, destination, points) in enumerate(pairs):
        found = folded(marked[i])
        exact = folded((a, g) for a, g, _ in points)
        same = [a for a, _ in found] == [a for a, _ in exact] and all(
            abs(e - g) <= GRAMS_TOLERANCE for (_, e), (_, g) in zip(found, exact))
        if not same:
            differing.append((origin, destination, found, exact))
    return differing


def test_mcraptor_marked_rows_equal_the_oracle(porto_alegre, pairs):
    net, factors = porto_alegre
    assert differing_pairs(net, factors, pairs, "raptor") == []


# One of the 30 pairs, 0:3779 -> 0:3083, needs a change between two lines
# that tie on arrival and grams at the change after it (see the six-trip
# network below).
def test_mctbtr_marked_rows_equal_the_oracle(porto_alegre, pairs):
    net, factors = porto_alegre
    assert differing_pairs(net, factors, pairs, "tbtr") == []


# The smallest network found that shows it: six EPTC trips of 13 May 2019.
# TR60 and TR62 run the same stops at the same distances from 0:3633, TR62
# earlier; both meet 637 and reach 0:3083 on it with equal grams, so from
# 0:3633 the later-leaving TR60 ties TR62 there, while from B56 TR62 is the
# faster of the two. A transfer set that let either tie drop the other's
# change to 637 lost the cleanest 13:57:23 journey (B56, TR62, 637).
SIX_TRIPS = ("613-1@1#1241", "637-1@1#1233", "637-2@1#1319", "B56-1@1#1225", "TR60-2@1#1320", "TR62-2@1#1316")


def six_trip_feed(folder):
    """The EPTC feed cut down to SIX_TRIPS, their stops, routes and services."""
    with zipfile.ZipFile(shared_data("porto-alegre", "poa_eptc.zip")) as archive:
        def rows(name):
            with archive.open(name) as handle:
                return list(csv.DictReader(io.TextIOWrapper(handle, "utf-8-sig")))
        tables = {"trips.txt": [r for r in rows("trips.txt") if r["trip_id"] in SIX_TRIPS],
                  "stop_times.txt": [r for r in rows("stop_times.txt") if r["trip_id"] in SIX_TRIPS],
                  "agency.txt": rows("agency.txt"), "calendar.txt": rows("calendar.txt")}
        stops = {r["stop_id"] for r in tables["stop_times.txt"]}
        routes = {r["route_id"] for r in tables["trips.txt"]}
        tables["stops.txt"] = [r for r in rows("stops.txt") if r["stop_id"] in stops]
        tables["routes.txt"] = [r for r in rows("routes.txt") if r["route_id"] in routes]
    folder.mkdir()
    for name, table in tables.items():
        with open(folder / name, "w", newline="", encoding="utf-8") as handle:
            writer = csv.DictWriter(handle, fieldnames=list(table[0]))
            writer.writeheader()
            writer.writerows(table)
    return folder


def test_mctbtr_on_six_trips(tmp_path):
    from tarnio._tarnio import TransportNetwork

    feed = six_trip_feed(tmp_path / "six")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the cut feed's interpolated stop times
        net = TransportNetwork.from_gtfs([str(feed)])
    distances = crow_fly_distances(net, [str(feed)])
    net.set_trip_distances(distances)
    factors = [(trip, 80.0) for trip, _, _ in distances]
    exact = [(a, g) for a, g, _ in net.pareto_oracle("3779", "3083", DATE, DEPARTURE, factors, MAX_TRANSFERS)]
    assert [a for a, _ in exact] == [50243]
    for router in ("raptor", "tbtr"):
        table = net.mc_frontier_table(["3779"], ["3083"], DATE, DEPARTURE, factors, 1, bucket=1e-6,
                                      max_transfers=MAX_TRANSFERS, router=router)
        found = folded(zip(table["arrival_s"][table["frontier"]].tolist(),
                           table["emissions"][table["frontier"]].tolist()))
        # riding B56 on to 637 instead arrives as early with 595.036 g
        assert [a for a, _ in found] == [50243] and abs(found[0][1] - exact[0][1]) <= GRAMS_TOLERANCE, router
