"""The fare frontier tables over installed footpaths that are not closed
(a walk A-B and B-C but none A-C): on random small networks every cell is
the one a brute force written here finds, walking at most one footpath
between two rides (and, in the zone table, once from the origin)."""

import math
import random

import pytest

from tarnio._tarnio import TransportNetwork

from conftest import write_feed_dir
from feeds import runs_feed

DATE = "2024-05-06"  # a Monday
START = 7 * 3600
WINDOW, STEP = 1800, 300
MAX_TRANSFERS = 2
CUTOFFS = [1.0, 2.5, 4.0, 6.0, 9.0]
UNLIMITED = 4294967295


def random_network(seed, folder):
    """Seven stops a to g, four routes of two to four stops with three to
    five trips each, and seven footpaths in random directions, never closed
    on purpose. Returns (network, trips as (route position, [(stop,
    arrival, departure)]), footpaths)."""
    rng = random.Random(seed)
    stops = {chr(ord("a") + k): (0.001 * k, 0.002 * (k % 3)) for k in range(7)}
    runs = []
    for r in range(4):
        path = "".join(rng.sample(list(stops), rng.randint(2, 4)))
        hop = rng.choice([120, 240, 360])
        for k in range(rng.randint(3, 5)):
            runs.append((f"R{r}", f"R{r}-{k}", START + rng.randrange(0, 3600, 60), path, hop))
    routes = "route_id,route_short_name,route_type\n" + "".join(f"R{r},{r},3\n" for r in range(4))
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, runs_feed(stops, runs, routes)))])
    position = {route: k for k, (route, *_) in enumerate(net.routes)}
    trips = [(position[route], [(stop, start + k * hop, start + k * hop) for k, stop in enumerate(path)])
             for route, _, start, path, hop in runs]
    pairs = set()
    while len(pairs) < 7:
        pairs.add(tuple(rng.sample(list(stops), 2)))
    footpaths = [(a, b, rng.choice([60, 180, 420]), 100.0) for a, b in sorted(pairs)]
    net.set_transfers(footpaths)
    return net, trips, footpaths


def journeys(trips, footpaths, origin, departure, seed_walks):
    """Every journey from the origin at the departure, as (stop, arrival,
    legs) with legs (route position, board stop, alight stop, boarding
    time): rides on any trip caught, each ride followed by at most one
    footpath; with seed_walks also one footpath from the origin first."""
    walks = {}
    for a, b, seconds, _ in footpaths:
        walks.setdefault(a, []).append((b, seconds))
    found = []

    def arrive(stop, time, legs):
        found.append((stop, time, legs))
        if len(legs) > MAX_TRANSFERS:
            return
        for route, calls in trips:
            for i, (board, _, leaves) in enumerate(calls[:-1]):
                if board != stop or leaves < time:
                    continue
                for alight, arrival, _ in calls[i + 1:]:
                    ridden = legs + ((route, board, alight, leaves),)
                    arrive(alight, arrival, ridden)
                    for target, seconds in walks.get(alight, []):
                        arrive(target, arrival + seconds, ridden)

    arrive(origin, departure, ())
    if seed_walks:
        for target, seconds in walks.get(origin, []):
            arrive(target, departure + seconds, ())
    return found


def zone_price(legs, stop_zone, products):
    """The cheapest cover of the rides by zone tickets, each bought at the
    first ride it covers ({stop: zone}; NaN when nothing covers them)."""
    zones = [(1 << stop_zone[board]) | (1 << stop_zone[alight]) for _, board, alight, _ in legs]
    suffix = [math.nan] * len(legs) + [0.0]
    for first in reversed(range(len(legs))):
        for price, covered, validity, max_legs in products:
            for last in range(first, len(legs)):
                if (zones[last] & ~covered or legs[last][3] - legs[first][3] > validity
                        or last - first > max_legs):
                    break
                candidate = price + suffix[last + 1]
                if not math.isnan(candidate) and not candidate >= suffix[first]:
                    suffix[first] = candidate
    return suffix[0] if legs else 0.0


def expected_cells(trips, footpaths, stops, price, seed_walks, departures=None):
    """{(from, to, cutoff): (seconds, fare, rides)} by brute force, from the
    departures given (by default every STEP seconds of the window)."""
    cells = {}
    if departures is None:
        departures = [START + k * STEP for k in range((WINDOW - 1) // STEP + 1)]
    for f, origin in enumerate(stops):
        candidates = [(origin, 0, 0.0, 0)]
        candidates += [(b, seconds, 0.0, 0) for a, b, seconds, _ in footpaths if a == origin]
        for departure in departures:
            for stop, arrival, legs in journeys(trips, footpaths, origin, departure, seed_walks):
                fare = price(legs)
                if not math.isnan(fare):
                    candidates.append((stop, arrival - departure, fare, len(legs)))
        for stop, seconds, fare, rides in candidates:
            for cutoff in CUTOFFS:
                key = (f, stops.index(stop), cutoff)
                if fare <= cutoff + 1e-9 and (key not in cells or (seconds, fare, rides) < cells[key]):
                    cells[key] = (seconds, fare, rides)
    return cells


def table_cells(result):
    keys = ["from_index", "to_index", "cutoff", "travel_time_s", "fare", "rides"]
    return {(int(f), int(t), c): (int(s), fare, int(r)) for f, t, c, s, fare, r in zip(*(result[k] for k in keys))}


@pytest.mark.parametrize("seed", range(12))
def test_frontier_tables_walk_one_footpath_between_rides(tmp_path, seed):
    rng = random.Random(1000 + seed)
    net, trips, footpaths = random_network(seed, tmp_path / "feed")
    stops = [stop for stop, _, _ in net.stops]

    rules = {"route_type": [0] * 4, "route_fare": [rng.choice([1.0, 1.5, 2.0]) for _ in range(4)],
             "unlimited_transfers": [False], "allow_same_route": [False], "pair_fare": [2.5],
             "max_discounted_transfers": 1, "transfer_allowance": 1800.0, "fare_cap": math.nan}
    probe = {}

    def rule_price(legs):
        if legs not in probe:
            probe[legs] = net._fare_probe(rules, [(route, time) for route, _, _, time in legs])
        return probe[legs]

    args = (stops, stops, DATE, "07:00:00", WINDOW)
    rule = net._fare_frontier_table(*args, rules, CUTOFFS, max_transfers=MAX_TRANSFERS, departure_step=STEP)
    assert table_cells(rule) == expected_cells(trips, footpaths, stops, rule_price, False)

    stop_zone = {stop: rng.randrange(3) for stop in stops}
    products = [(1.0, 0b001, 600.0, 1), (1.5, 0b011, 1200.0, UNLIMITED), (2.5, 0b111, 1800.0, 2),
                (rng.choice([0.5, 3.0]), 1 << rng.randrange(3), 0.0, 0)]
    zones = {"stop_zone": [stop_zone[stop] for stop in stops], "products": products}
    zone = net._zone_fare_frontier_table(*args, zones, CUTOFFS, max_transfers=MAX_TRANSFERS, departure_step=STEP)
    expected = expected_cells(trips, footpaths, stops, lambda legs: zone_price(legs, stop_zone, products), True)
    assert table_cells(zone) == expected


@pytest.mark.parametrize("seed", range(6))
def test_zone_table_over_every_departure_of_the_window(tmp_path, seed):
    """Without a departure step the zone table runs one pass per instant at
    which a boarding can be caught, latest first, and later passes reuse
    what earlier ones rode. Every time on these networks is a whole minute,
    so the minutes of the window and its last second are every departure
    that can matter."""
    rng = random.Random(2000 + seed)
    net, trips, footpaths = random_network(seed, tmp_path / "feed")
    stops = [stop for stop, _, _ in net.stops]
    stop_zone = {stop: rng.randrange(3) for stop in stops}
    products = [(1.0, 0b001, 600.0, 1), (1.5, 0b011, 1200.0, UNLIMITED), (2.5, 0b111, 1800.0, 2),
                (rng.choice([0.5, 3.0]), 1 << rng.randrange(3), 0.0, 0)]
    zones = {"stop_zone": [stop_zone[stop] for stop in stops], "products": products}
    zone = net._zone_fare_frontier_table(stops, stops, DATE, "07:00:00", WINDOW, zones, CUTOFFS,
                                         max_transfers=MAX_TRANSFERS)
    departures = list(range(START, START + WINDOW, 60)) + [START + WINDOW - 1]
    expected = expected_cells(trips, footpaths, stops, lambda legs: zone_price(legs, stop_zone, products), True,
                              departures)
    assert table_cells(zone) == expected
