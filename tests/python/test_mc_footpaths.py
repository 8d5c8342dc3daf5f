"""Multicriteria fronts over installed footpath sets, closed or not, on
random networks: McRAPTOR, McTBTR and the Pareto oracle against a
brute-force enumerator written here, which takes at most one footpath
after each ride (never one to start a journey), and a finer emission
bucket against a coarser one."""

import math

import numpy as np
import pytest

from tarnio import _tarnio

from conftest import write_feed_dir
from footpath_models import Shape, build_network, random_model
# Grams reach the tables through single-precision trip distances and every
# search rounds to the microgram after each ride: fronts are compared once
# near-ties are folded away.
from test_mc_frontiers_integration import GRAMS_TOLERANCE, folded

DATE = "2024-05-06"
NAMES = list(Shape().names)
DEPARTURES = (8 * 3600, 8 * 3600 + 900)
MAX_TRANSFERS = 3


def round6(grams):
    scaled = grams * 1000000.0
    return math.copysign(math.floor(abs(scaled) + 0.5), scaled) / 1000000.0


def ride_kilometres(metres, board, alight):
    """The ridden metres as the routers take them: the difference of two
    stored single-precision distances, in single precision."""
    return float(np.float32(metres[alight]) - np.float32(metres[board])) / 1000.0


def brute_fronts(model, origin, departure, max_rides):
    """Per destination stop, the (arrival, grams) front of every journey
    that boards at the origin, rides at most `max_rides` trips and walks at
    most one footpath after each ride. A partial journey is dropped only
    when another at its stop is no later, no dirtier, rode no more often
    and may walk on whenever it may."""
    _, runs, distances, factors, walks = model
    metres = {trip: d for trip, d, _ in distances}
    factor = {trip: f for trip, f in factors}
    walks_from = {}
    for (a, b), seconds in walks.items():
        walks_from.setdefault(a, []).append((b, seconds))
    kept = {}  # stop -> [(arrival, grams, rides, may_walk)]

    def admit(stop, label):
        arrival, grams, rides, may_walk = label
        held = kept.setdefault(stop, [])
        for a, g, r, w in held:
            if a <= arrival and g <= grams and r <= rides and (w or not may_walk):
                return False
        held[:] = [(a, g, r, w) for a, g, r, w in held
                   if not (arrival <= a and grams <= g and rides <= r and (may_walk or not w))]
        held.append(label)
        return True

    # (stop, arrival, grams, the trip and position a ride label left)
    frontier = [(origin, departure, 0.0, None)]
    reached = []
    for rides in range(1, max_rides + 1):
        arrived = []
        for stop, arrival, grams, left in frontier:
            for route, trip, start, path, hop in runs:
                for p, at in enumerate(path[:-1]):
                    if at != stop or start + p * hop < arrival or left == (trip, p):
                        continue
                    for j in range(p + 1, len(path)):
                        g = round6(ride_kilometres(metres[trip], p, j) * factor[trip] + grams)
                        arrived.append((path[j], start + j * hop, g, (trip, j)))
        next_frontier = []
        for stop, arrival, grams, left in arrived:
            if not admit(stop, (arrival, grams, rides, True)):
                continue
            next_frontier.append((stop, arrival, grams, left))
            for target, seconds in walks_from.get(stop, ()):
                if admit(target, (arrival + seconds, grams, rides, False)):
                    next_frontier.append((target, arrival + seconds, grams, None))
        reached.extend(next_frontier)
        frontier = next_frontier
    fronts = {}
    for stop, arrival, grams, _ in reached:
        fronts.setdefault(stop, []).append((arrival, grams))
    return {stop: pareto(points) for stop, points in fronts.items()}


def pareto(points):
    front = []
    for arrival, grams in sorted(set(points)):
        if not front or grams < front[-1][1]:
            front.append((arrival, grams))
    return front


def table_fronts(net, origins, destinations, departure, factors, router, bucket):
    table = net.mc_frontier_table(origins, destinations, DATE, clock(departure), factors, 1, bucket=bucket,
                                  max_transfers=MAX_TRANSFERS, router=router)
    fronts = {}
    for k in np.flatnonzero(table["frontier"]):
        cell = (origins[table["from_index"][k]], destinations[table["to_index"][k]])
        fronts.setdefault(cell, []).append((int(table["arrival_s"][k]), float(table["emissions"][k])))
    return {cell: sorted(points) for cell, points in fronts.items()}


def clock(seconds):
    return f"{seconds // 3600:02d}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}"


def assert_same_front(got, expected, what):
    got, expected = folded(got), folded(expected)
    assert [a for a, _ in got] == [a for a, _ in expected], (what, got, expected)
    assert all(abs(g - e) <= GRAMS_TOLERANCE for (_, g), (_, e) in zip(got, expected)), (what, got, expected)


@pytest.mark.parametrize("per_trip", [False, True], ids=["pattern_distances", "trip_distances"])
@pytest.mark.parametrize("closed", [False, True], ids=["installed", "closure"])
@pytest.mark.parametrize("seed", range(6))
def test_routers_oracle_and_brute_force_agree(tmp_path, seed, closed, per_trip):
    model = random_model(seed, closed, per_trip)
    net = build_network(tmp_path, model)
    factors = model[3]
    for departure in DEPARTURES:
        routed = {router: table_fronts(net, NAMES, NAMES, departure, factors, router, 1e-6)
                  for router in ("raptor", "tbtr")}
        for origin in NAMES:
            brute = brute_fronts(model, origin, departure, MAX_TRANSFERS + 1)
            for destination in NAMES:
                if destination == origin:
                    continue
                what = (seed, origin, destination, clock(departure))
                expected = brute.get(destination, [])
                oracle = [(a, g) for a, g, _ in net.pareto_oracle(origin, destination, DATE, clock(departure),
                                                                    factors, max_transfers=MAX_TRANSFERS)]
                assert_same_front(oracle, expected, ("oracle",) + what)
                for router, fronts in routed.items():
                    assert_same_front(fronts.get((origin, destination), []), expected, (router,) + what)


def all_fronts(net, factors, departure, router, bucket):
    return table_fronts(net, NAMES, NAMES, departure, factors, router, bucket)


@pytest.mark.parametrize("seed", range(4))
def test_a_finer_bucket_is_never_dirtier(tmp_path, seed):
    """Every point a coarser bucket finds is matched, no later and no
    dirtier beyond the finer bucket, by the finer bucket's front; buckets
    of any size down to subnormal ones keep the criterion, and those below
    the grams' microgram resolution all give one answer, on both routers."""
    model = random_model(seed, closed=False, per_trip_distances=seed % 2 == 1)
    net = build_network(tmp_path, model)
    factors = model[3]
    buckets = [250.0, 25.0, 1.0, 1e-3, 1e-7, 1e-12, 1e-300, 5e-324]
    for departure in DEPARTURES[:1]:
        for router in ("raptor", "tbtr"):
            fronts = {bucket: all_fronts(net, factors, departure, router, bucket) for bucket in buckets}
            for coarse, fine in zip(buckets, buckets[1:]):
                for cell, points in fronts[coarse].items():
                    finer = fronts[fine].get(cell, [])
                    for arrival, grams in points:
                        assert any(a <= arrival and g <= grams + fine + GRAMS_TOLERANCE for a, g in finer), (
                            router, seed, cell, coarse, fine, arrival, grams, finer)
            for tiny in buckets[5:]:
                assert fronts[tiny] == fronts[1e-7], (router, seed, tiny)
        raptor, tbtr = (all_fronts(net, factors, departure, router, 5e-324) for router in ("raptor", "tbtr"))
        for cell in raptor.keys() | tbtr.keys():
            assert_same_front(tbtr.get(cell, []), raptor.get(cell, []), (seed, cell))


def test_the_oracle_never_prefers_getting_off_and_on_the_same_trip(tmp_path):
    """Each one-metre hop of the trip adds 1.4 micrograms, a microgram once
    rounded: alighting and boarding the same trip again at every stop would
    round to 3 micrograms where staying on costs 4."""
    from feeds import line_feed

    files = line_feed(stops=("S1", "S2", "S3", "S4"), trips=(("T1", "08:00:00"),), step=60)
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path, files))])
    net.set_trip_distances([("T1", [0.0, 1.0, 2.0, 3.0], "shape_dist")])
    points = net.pareto_oracle("S1", "S4", "2024-05-06", "08:00:00", [("T1", 0.0014)])
    assert points == [(8 * 3600 + 180, 4e-6, 1)]
