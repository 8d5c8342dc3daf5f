"""least_cost_matrix and least_cost_matrix_from_points under the "fare"
objective on zone fares, against a brute force written here that walks
every journey of small random networks: every cell is the least zone fare
over every journey departing in the window within the budget, over every
egress stop of a point, then the shorter travel time. Two small fixtures
show the cases a refinement that follows one egress stop only, or stops at
the cheapest price, gets wrong."""

import math
import random

import pytest

from tarnio._tarnio import TransportNetwork

from conftest import write_feed_dir
from feeds import clock_text, clocked_runs_feed
from street_payloads import meters, payload
from test_analyst_guide import closed
from test_fare_frontier_footpaths import zone_price

DATE = "2024-05-06"  # a Monday
START = 8 * 3600
WINDOW = 900
NO_ZONE = UNLIMITED = 4294967295
WALK = dict(max_walking_time=600.0)


class Case:
    """A random network of 5 to 12 stops on a grid 0.004 degrees apart, two
    to four routes of three to six stops with two or three trips each,
    random footpaths (their closure when `closing`), trip distances shared
    by a route's trips or drawn per trip, random zones (some stops in
    none) and one to three zone products."""

    def __init__(self, seed, folder, closing, shared):
        rng = random.Random(seed)
        names = [f"s{k:02d}" for k in range(rng.randint(5, 12))]
        self.stops = {s: (0.004 * (k // 4), 0.004 * (k % 4)) for k, s in enumerate(names)}
        self.trips = []
        for r in range(rng.randint(2, 4)):
            path = rng.sample(names, rng.randint(3, min(6, len(names))))
            hops = [rng.randint(60, 600) for _ in path[1:]]
            for _ in range(rng.randint(2, 3)):
                first = START + rng.randint(-300, 1500)
                self.trips.append((f"r{r}t{len(self.trips)}", f"r{r}",
                                   [(stop, first + sum(hops[:k])) for k, stop in enumerate(path)]))
        self.net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, clocked_runs_feed(self.stops, self.trips)))])
        self.metres, by_route = {}, {}
        for trip, route, calls in self.trips:
            if not shared or route not in by_route:
                steps = [rng.choice([300.0, 450.0, 700.0]) for _ in calls[1:]]
                by_route[route] = [sum(steps[:k]) for k in range(len(calls))]
            self.metres[trip] = by_route[route]
        self.net.set_trip_distances([(trip, self.metres[trip], "crow_fly") for trip, _, _ in self.trips])
        pairs = sorted({tuple(rng.sample(names, 2)) for _ in range(rng.randint(0, len(names)))})
        self.footpaths = [(a, b, s, 1.3 * s) for (a, b), s in ((pair, rng.randint(30, 400)) for pair in pairs)]
        if closing:
            self.footpaths = closed(self.footpaths, math.inf)
        if self.footpaths:
            self.net.set_transfers(self.footpaths)
        self.zone = {s: rng.choice([0, 0, 1, 1, 2, NO_ZONE if rng.random() < 0.3 else 0]) for s in names}
        self.products = [(rng.choice([1.0, 1.5, 2.0, 2.5, 4.5]), rng.choice([1, 2, 3, 5, 6, 7]),
                          rng.choice([300.0, 900.0, 1800.0, math.inf]), rng.choice([0, 1, UNLIMITED]))
                         for _ in range(rng.randint(1, 3))]
        self.fares = {"stop_zone": [self.zone[s] for s, _, _ in self.net.stops], "products": self.products}
        self.max_transfers = rng.choice([1, 1, 2]) if len(self.trips) <= 8 else 1
        self.budget = rng.choice([None, None, 1500, 2400])
        self.factors = [(trip, 10.0) for trip, _, _ in self.trips]

    def fare(self, legs):
        """The zone price of rides (route, board stop, alight stop, boarding
        clock); NaN when one touches a stop without a zone."""
        if any(NO_ZONE in (self.zone[board], self.zone[alight]) for _, board, alight, _ in legs):
            return math.nan
        return zone_price(legs, self.zone, self.products)

    def best(self, access, egress=None):
        """{destination: ((fare, travel time), {(rides, transit metres)})}
        over every journey from the access stops [(stop, walk seconds)]
        departing in the window: the least fare, then the shorter travel
        time, with every journey that ties. A journey boards at an access
        stop, rides up to max_transfers + 1 trips, each ride followed by at
        most one footpath, and ends at a stop, or at a destination that
        stop walks to (egress: {stop: [(destination, seconds)]}). It
        departs at its first boarding less the access walk, or at the
        window's last second when that is later."""
        walks, boardings = {}, {}
        for a, b, seconds, _ in self.footpaths:
            walks.setdefault(a, []).append((b, seconds))
        for trip, route, calls in self.trips:
            for k, (stop, clock) in enumerate(calls[:-1]):
                boardings.setdefault(stop, []).append((trip, route, calls, k, clock))
        best = {}

        def arrive(stop, clock, legs, metres, departure):
            fare = self.fare(legs)
            for destination, seconds in egress.get(stop, []) if egress is not None else [(stop, 0)]:
                key = (fare, clock + seconds - departure)
                if math.isnan(fare) or (self.budget is not None and key[1] > self.budget):
                    continue
                if destination not in best or key < best[destination][0]:
                    best[destination] = (key, set())
                if key == best[destination][0]:
                    best[destination][1].add((len(legs), metres))
            if len(legs) <= self.max_transfers:
                ride_from(stop, clock, legs, metres, departure)

        def ride_from(stop, clock, legs, metres, departure):
            for boarding in boardings.get(stop, []):
                if boarding[-1] >= clock:
                    ride(boarding, legs, metres, departure)

        def ride(boarding, legs, metres, departure):
            trip, route, calls, k, leaves = boarding
            for j in range(k + 1, len(calls)):
                alight, arrival = calls[j]
                if self.budget is not None and arrival - departure > self.budget:
                    break
                ridden = legs + ((route, calls[k][0], alight, leaves),)
                ridden_metres = metres + self.metres[trip][j] - self.metres[trip][k]
                arrive(alight, arrival, ridden, ridden_metres, departure)
                for target, seconds in walks.get(alight, []):
                    arrive(target, arrival + seconds, ridden, ridden_metres, departure)

        for stop, seconds in access:
            for boarding in boardings.get(stop, []):
                if boarding[-1] - seconds >= START:
                    ride(boarding, (), 0.0, min(boarding[-1] - seconds, START + WINDOW - 1))
        return best


def differences(result, expected, name):
    """The cells where the result is not the brute force's: a missing or
    extra row, another fare or travel time, or rides and transit metres
    that no journey of that fare and time has."""
    got = {}
    for k in range(len(result["from"])):
        cell = (int(result["from"][k]), name(int(result["to"][k])))
        got[cell] = ((float(result["fare"][k]), int(result["travel_time_s"][k])),
                     (int(result["rides"][k]), float(result["transit_distance"][k])))
    wrong = []
    for cell in sorted(set(got) | set(expected)):
        if cell not in got or cell not in expected:
            wrong.append((cell, got.get(cell), expected.get(cell, (None,))[0]))
        elif got[cell][0] != expected[cell][0] or got[cell][1] not in expected[cell][1]:
            wrong.append((cell, got[cell], expected[cell]))
    return wrong


SEEDS = range(75)
SHAPES = [(closing, shared) for closing in (False, True) for shared in (True, False)]


@pytest.mark.parametrize("closing, shared", SHAPES)
def test_stop_cells_equal_the_brute_force(tmp_path, closing, shared):
    wrong = []
    for seed in SEEDS:
        case = Case(seed, tmp_path / f"feed{seed}", closing, shared)
        stops = [s for s, _, _ in case.net.stops]
        result = case.net.least_cost_matrix(stops, DATE, clock_text(START), WINDOW, case.factors, objective="fare",
                                            fares=case.fares, budget=case.budget,
                                            max_transfers=case.max_transfers)
        expected = {}
        for f, origin in enumerate(stops):
            best = case.best([(origin, 0)])
            best[origin] = ((0.0, 0), {(0, 0.0)})  # an origin answers itself
            expected.update({(f, to): cell for to, cell in best.items()})
        wrong += [(seed, *cell) for cell in differences(result, expected, lambda t: stops[t])]
    assert wrong == []


def street_grid(net):
    """Walking streets every 0.002 degrees over the stops' grid, each stop
    linked to a street corner at its coordinate."""
    rows, columns = 5, 7
    corners = [(0.002 * r, 0.002 * c) for r in range(rows) for c in range(columns)]
    edges = [(r * columns + c, r * columns + c + 1) for r in range(rows) for c in range(columns - 1)]
    edges += [(r * columns + c, (r + 1) * columns + c) for r in range(rows - 1) for c in range(columns)]
    links = []
    for stop, lat, lon in net.stops:
        corner = round(lat / 0.002) * columns + round(lon / 0.002)
        edge = next(k for k, (u, v) in enumerate(edges) if corner in (u, v))
        links.append((stop, edge, 0.0 if edges[edge][0] == corner else 1.0, 0.0))
    return corners, edges, links


@pytest.mark.parametrize("closing, shared", SHAPES)
def test_point_cells_equal_the_brute_force(tmp_path, closing, shared):
    """Six points on the streets of each network, most of them a walk from
    two or more stops: a point cell is the least fare over every journey
    to any of the destination's stops, or the direct walk at fare 0.0."""
    wrong = []
    for seed in SEEDS:
        case = Case(seed, tmp_path / f"feed{seed}", closing, shared)
        corners, edges, links = street_grid(case.net)
        case.net.set_street_network(*payload(corners, edges, links))
        rng = random.Random(seed)
        points = []
        for _ in range(6):
            u, v = edges[rng.randrange(len(edges))]
            along = rng.choice([0.0, 0.25, 0.5])
            points.append(tuple(a + along * (b - a) for a, b in zip(corners[u], corners[v])))
        result = case.net.least_cost_matrix_from_points(points, points, DATE, clock_text(START), WINDOW,
                                                        case.factors, objective="fare", fares=case.fares,
                                                        budget=case.budget, max_transfers=case.max_transfers,
                                                        **WALK)
        linked = case.net._link_walking_stops(points, **WALK)
        walks = case.net._walk_matrix(points, points, **WALK)
        egress = {}
        for j, stops in enumerate(linked):
            for stop, seconds, _ in stops or []:
                egress.setdefault(stop, []).append((j, seconds))
        expected = {}
        for i, stops in enumerate(linked):
            best = case.best([(stop, seconds) for stop, seconds, _ in stops or []], egress)
            for j, walk in enumerate(walks[i]):
                if walk is not None and (case.budget is None or walk[0] <= case.budget):
                    if j not in best or (0.0, walk[0]) < best[j][0]:
                        best[j] = ((0.0, walk[0]), {(0, 0.0)})
            expected.update({(i, j): cell for j, cell in best.items()})
        wrong += [(seed, *cell) for cell in differences(result, expected, lambda t: t)]
    assert wrong == []


def test_equal_fares_go_to_the_shorter_travel_time(tmp_path):
    """From s11 the one ride to s05 costs 4.5 and takes 2,084 s. Riding to
    s10, walking to s04 and riding on r1t2 costs 4.5 as well, on one
    ticket, and takes 1,940 s; the time candidates do not hold it, as a
    change to r1t3 at s00 arrives earlier (on two tickets). The cell is the
    1,940 s journey, with or without a budget that rules the slower one
    out."""
    trips = [
        ("r0t1", "r0", [("s11", 28923), ("s10", 29421), ("s00", 29856), ("s06", 30308), ("s07", 30568),
                        ("s05", 31007)]),
        ("r1t2", "r1", [("s03", 29241), ("s10", 29404), ("s04", 29758), ("s07", 30213), ("s00", 30475),
                        ("s05", 30863)]),
        ("r1t3", "r1", [("s03", 28802), ("s10", 28965), ("s04", 29319), ("s07", 29774), ("s00", 30036),
                        ("s05", 30364)]),
    ]
    stops = {f"s{k:02d}": (0.001 * k, 0.002 * (k % 3)) for k in range(12)}
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", clocked_runs_feed(stops, trips)))])
    net.set_trip_distances([(trip, [500.0 * k for k in range(6)], "crow_fly") for trip, _, _ in trips])
    net.set_transfers([("s10", "s04", 232, 300.0)])
    fares = {"stop_zone": [1 if stop == "s04" else 0 for stop, _, _ in net.stops],
             "products": [(4.5, 0b111, 900.0, 1)]}
    factors = [(trip, 10.0) for trip, _, _ in trips]
    for budget in (None, 2000):
        result = net.least_cost_matrix(["s11"], DATE, "08:00:00", 600, factors, objective="fare", fares=fares,
                                       budget=budget, to_stops=["s05"])
        cell = (result["fare"].tolist(), result["travel_time_s"].tolist(), result["rides"].tolist())
        assert cell == ([4.5], [1940], [2]), budget


# S rides to E1 (zone 1 or 2) in 300 s and to the cheap stop (zone 0) in
# 900 s; the destination point X lies 245 m from E1 and 89 m from the
# cheap stop, far beyond a walk from S. Stops are listed by identifier:
# E2 comes after E1, D2 before it.
E1_LON, CHEAP_LON = -245.0 / meters((0.0, 0.0), (0.0, 1.0)), 89.0 / meters((0.0, 0.0), (0.0, 1.0))
S_POINT, X_POINT = (0.0, 0.0), (0.02, 0.0)
ONE_ZONE_AND_TWO = [(2.0, 0b001, math.inf, UNLIMITED), (5.0, 0b011, math.inf, UNLIMITED)]


def egress_trips(cheap):
    return [("A-0", "A", [("S", START), ("E1", START + 300)]), ("B-0", "B", [("S", START), (cheap, START + 900)])]


def egress_network(folder, cheap):
    where = {"S": S_POINT, "E1": (0.02, E1_LON), cheap: (0.02, CHEAP_LON)}
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, clocked_runs_feed(where, egress_trips(cheap))))])
    net.set_trip_distances([(trip, [0.0, 1000.0], "crow_fly") for trip, _, _ in egress_trips(cheap)])
    corners = [(0.0, -0.0005), S_POINT, where["E1"], X_POINT, where[cheap]]
    links = [("S", 0, 1.0, 0.0), ("E1", 2, 0.0, 0.0), (cheap, 3, 1.0, 0.0)]
    net.set_street_network(*payload(corners, [(0, 1), (1, 3), (2, 3), (3, 4)], links))
    return net


@pytest.mark.parametrize("cheap", ["E2", "D2"])
@pytest.mark.parametrize("e1_zone", [1, 2])
def test_point_destination_takes_its_cheapest_egress_stop(tmp_path, cheap, e1_zone):
    """X is fastest through E1, at 5.0 (or at no price when E1's zone is one
    that no product covers); through the cheap stop it costs 2.0, 900 s of
    riding and 89 s of walking, whichever of the two stops the network
    lists first."""
    net = egress_network(tmp_path / "feed", cheap)
    links = net._link_walking_stops([X_POINT], **WALK)[0]
    assert sorted((stop, seconds) for stop, seconds, _ in links) == sorted([("E1", 245), (cheap, 89)])
    zone = {"S": 0, "E1": e1_zone, cheap: 0}
    fares = {"stop_zone": [zone[stop] for stop, _, _ in net.stops], "products": ONE_ZONE_AND_TWO}
    factors = [(trip, 10.0) for trip, _, _ in egress_trips(cheap)]
    result = net.least_cost_matrix_from_points([S_POINT], [X_POINT], DATE, "08:00:00", 600, factors,
                                               objective="fare", fares=fares, **WALK)
    cell = (result["fare"].tolist(), result["travel_time_s"].tolist(), result["rides"].tolist())
    assert cell == ([2.0], [989], [1])
    stop_form = net.least_cost_matrix(["S"], DATE, "08:00:00", 600, factors, objective="fare", fares=fares,
                                      to_stops=[cheap])
    assert (stop_form["fare"].tolist(), stop_form["travel_time_s"].tolist()) == ([2.0], [900])
