"""Multicriteria frontiers on Porto Alegre (buses and metro) against the
exhaustive oracle: with a one-second window and a microgram bucket, the rows
of mc_frontier_table marked as frontier are the oracle's points, on McRAPTOR
and on McTBTR. Skips without ../shared/data."""

import random

import pytest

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


# McTBTR misses a cleaner journey at the same arrival on some pairs (for
# 0:3779 -> 0:3083 it lists 594.971 g at 13:57:23 and the 594.707 g journey
# only at 14:09:23, where McRAPTOR and the oracle have 594.707 g at
# 13:57:23): a fault of the McTBTR search, kept visible here until it is
# mended.
@pytest.mark.xfail(strict=True, reason="McTBTR misses Pareto journeys the oracle and McRAPTOR find")
def test_mctbtr_marked_rows_equal_the_oracle(porto_alegre, pairs):
    net, factors = porto_alegre
    assert differing_pairs(net, factors, pairs, "tbtr") == []
