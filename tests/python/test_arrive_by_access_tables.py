"""Arrive-by answers over caller-built access and egress tables that share
stops, as the walking tables at both ends of a short trip do, against their
forward twins on random small networks: the arrive-by route leaves first at
the latest departure at which the forward route arrives by the deadline,
and a stop listed twice in an egress table gives the same answers in
whatever order its entries come, its walk-only journey the forward one."""

import itertools
import random

import pytest

from tarnio._tarnio import TransportNetwork

from conftest import SHARED_DATA, write_feed_dir
from feeds import clock_text, runs_feed

MONDAY = "2024-05-06"
START = 7 * 3600
STOPS = [f"s{k}" for k in range(6)]
UNREACHABLE = 4294967295


def random_network(seed, folder):
    """Six stops, five routes of two to four stops with three to five trips
    each leaving on a minute grid from 07:00 to 07:59, and for odd seeds
    four installed footpaths of whole minutes."""
    rng = random.Random(seed)
    stops = {stop: (0.001 * k, 0.002 * (k % 3)) for k, stop in enumerate(STOPS)}
    runs = []
    for r in range(5):
        path = rng.sample(STOPS, rng.randint(2, 4))
        hop = 60 * rng.randint(2, 6)
        for k in range(rng.randint(3, 5)):
            runs.append((f"R{r}", f"R{r}-{k}", START + 60 * rng.randrange(60), path, hop))
    routes = "route_id,route_short_name,route_type\n" + "".join(f"R{r},{r},3\n" for r in range(5))
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder, runs_feed(stops, runs, routes)))])
    if seed % 2:
        footpaths = []
        for _ in range(4):
            a, b = rng.sample(STOPS, 2)
            seconds = 60 * rng.randint(1, 5)
            footpaths.append((a, b, seconds, float(seconds)))
        net.set_transfers(footpaths)
    return net, rng


def shared_tables(rng):
    """Two or three access stops, each in the egress table too with a walk
    of its own, and one or two egress stops besides, all on a 30 s grid."""
    stops = rng.sample(STOPS, 5)
    shared = rng.randint(2, 3)
    access = [(stop, 30 * rng.randrange(20)) for stop in stops[:shared]]
    egress = [(stop, 30 * rng.randrange(10)) for stop in stops[:shared]]
    egress += [(stop, 60 * rng.randrange(15)) for stop in stops[shared:shared + rng.randint(1, 2)]]
    rng.shuffle(egress)
    return access, egress


def latest_forward_departure(net, access, egress, deadline, max_transfers):
    """Second by second down from the deadline, the first departure at which
    the forward route reports a journey arriving by it (no journey leaves
    earlier than the longest access walk before the first run)."""
    for departure in range(deadline, START - 600 - 1, -1):
        journeys = net._route_with_access(access, egress, MONDAY, clock_text(departure), max_transfers,
                                          geometries=False)
        if any(journey["arrival_s"] <= deadline for journey in journeys):
            return departure
    return None


def test_arrive_by_route_leaves_at_the_latest_departure_a_forward_route_arrives_by(tmp_path):
    """Whatever the backward search offers, the arrive-by route leaves at
    the latest departure at which the forward route reports a journey
    arriving by the deadline, and that journey is the forward one."""
    answered = 0
    for seed in range(160):
        net, rng = random_network(seed, tmp_path / f"feed{seed}")
        for _ in range(2):
            access, egress = shared_tables(rng)
            deadline = 8 * 3600 + 60 * rng.randrange(60)
            max_transfers = rng.randint(0, 3)
            journeys = net._reverse_route_with_access(access, egress, MONDAY, clock_text(deadline), max_transfers)
            latest = latest_forward_departure(net, access, egress, deadline, max_transfers)
            case = (seed, access, egress, clock_text(deadline), max_transfers)
            assert (journeys[0]["departure_s"] if journeys else None) == latest, case
            for journey in journeys:
                assert journey["arrival_s"] <= deadline, case
            if journeys:
                forward = net._route_with_access(access, egress, MONDAY, clock_text(latest), max_transfers,
                                                 geometries=False)
                assert journeys[0] in forward, case
                answered += 1
    assert answered > 200


@pytest.mark.skipif(not (SHARED_DATA / "canton-zug").exists(), reason="shared data not available")
def test_arrive_by_route_over_walking_tables_on_the_zug_feed():
    """Reported on the regional feed: the route left well before the latest
    departure, waiting for the trip the forward route at that departure
    rides to the same arrival. The latest one rides into 8588276, which the
    origin also walks to."""
    net = TransportNetwork.from_gtfs([str(SHARED_DATA / "canton-zug" / "gtfs_ch_zg.zip")])
    access, egress = [("8588276", 86), ("8505672", 369)], [("8588276", 120), ("8587583", 842)]
    journeys = net._reverse_route_with_access(access, egress, "2021-03-02", "17:15:00")
    latest = 17 * 3600 + 1 * 60 + 51
    forward = net._route_with_access(access, egress, "2021-03-02", clock_text(latest), 7, geometries=False)
    assert [(j["departure_s"], j["arrival_s"]) for j in journeys[:1]] == [(latest, 61860)]
    assert [(j["departure_s"], j["arrival_s"]) for j in forward[:1]] == [(latest, 61860)]
    later = net._route_with_access(access, egress, "2021-03-02", clock_text(latest + 1), 7, geometries=False)
    assert all(journey["arrival_s"] > 17 * 3600 + 15 * 60 for journey in later)


def test_a_stop_listed_twice_in_an_egress_table_takes_its_shortest_walk(tmp_path):
    """Both pairs of a stop listed twice compete, as in the forward twin:
    the smaller sum wins, in either order."""
    feed = runs_feed({"500": (0.0, 0.0), "501": (0.0, 0.01)}, [("R1", "R1-0", 8 * 3600, ["500", "501"], 300)],
                     "route_id,route_short_name,route_type\nR1,1,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed))])
    for egress in ([("500", 46), ("500", 250)], [("500", 250), ("500", 46)]):
        result = net._arrive_by_time_matrix_with_access([[("500", 156)]], [egress], MONDAY, "07:00:00")
        assert {key: values.tolist() for key, values in result.items()} == {
            "departure": [[7 * 3600 - 202]], "matrix": [[202]], "rounds": [[0]],
            "access_stop": [[net._stop_indices(["500"])[0]]]}
        assert net._time_matrix_with_access([[("500", 156)]], [egress], MONDAY, "06:00:00", 7) == [[202]]


def permuted_tables(rng, count):
    """`count` egress tables of four entries over two or three stops, one
    or two of them listed twice, and every ordering of each."""
    tables = []
    for _ in range(count):
        stops = rng.sample(STOPS, rng.randint(2, 3))
        table = [(stop, 30 * rng.randrange(20)) for stop in stops]
        table += [(rng.choice(stops), 30 * rng.randrange(20)) for _ in range(4 - len(stops))]
        tables.append(sorted(set(itertools.permutations(table))))
    return tables


def test_arrive_by_forms_over_egress_tables_ignore_the_order_of_repeated_stops(tmp_path):
    """Every ordering of an egress table that lists a stop more than once
    gives the same cells of the arrive-by matrix, the same reaches and
    routes at the same times; by a deadline before the first run, where only walking
    reaches the destination, the matrix's durations are its forward twin's."""
    walk_only = 0
    for seed in range(30):
        net, rng = random_network(seed, tmp_path / f"feed{seed}")
        access_rows = [[(stop, 30 * rng.randrange(20)) for stop in rng.sample(STOPS, rng.randint(1, 3))]
                       for _ in range(4)]
        access_rows.append(access_rows[0] + [(access_rows[0][0][0], 30 * rng.randrange(20))])
        for orderings in permuted_tables(rng, 3):
            egress_rows = [list(ordering) for ordering in orderings]
            for deadline in ("06:30:00", clock_text(8 * 3600 + 60 * rng.randrange(60))):
                case = (seed, deadline, egress_rows[0])
                result = net._arrive_by_time_matrix_with_access(access_rows, egress_rows, MONDAY, deadline, 3, workers=1)
                for key, values in result.items():
                    assert (values == values[:, :1]).all(), (key, case)
                reaches = [net._arrive_by_reaches(egress, MONDAY, deadline, 3, [], [], [], workers=1)
                           for egress in egress_rows]
                assert all(reach == reaches[0] for reach in reaches), case
                # Of two egress entries giving one arrival the forward
                # search names the first, so the journeys are compared by
                # their times and rides.
                routes = [[(j["departure_s"], j["arrival_s"], j["rides"])
                           for j in net._reverse_route_with_access(access_rows[0], egress, MONDAY, deadline, 3)]
                          for egress in egress_rows]
                assert all(route == routes[0] for route in routes), case
            # Leaving at 06:00 the forward twin walks (at most 19 minutes) or
            # waits for a run at 07:00 or later.
            forward = net._time_matrix_with_access(access_rows, egress_rows[:1], MONDAY, "06:00:00", 3)
            walks = [row[0] if row[0] is not None and row[0] < 3600 else UNREACHABLE for row in forward]
            dawn = net._arrive_by_time_matrix_with_access(access_rows, egress_rows[:1], MONDAY, "06:30:00", 3)
            assert dawn["matrix"][:, 0].tolist() == walks, seed
            walk_only += int((dawn["rounds"] == 0).sum())
    assert walk_only > 100
