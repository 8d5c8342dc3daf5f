"""The routes over caller-built access and egress tables against a brute
force at every departure. The walking tables at both ends of a short trip
share stops; a ride into a stop the origin also walks to is a journey like
any other, whenever the walk gets there, so the forward route lists the
ride journeys of its departure and the arrive-by route leaves at the
latest departure one of them arrives by."""

import math
import random

from tarnio._tarnio import TransportNetwork

from conftest import shared_data, write_feed_dir
from feeds import clock_text, runs_feed
from ride_reference import MONDAY, RandomNetwork, ride_arrivals


def overlapping_tables(rng, stops):
    """Two or three access stops, one or two of them in the egress table
    too, and one or two egress stops besides; walks on a 30 s grid."""
    chosen = rng.sample(stops, 5)
    access_count = rng.randint(2, 3)
    shared = chosen[:rng.randint(1, 2)]
    access = [(stop, 30 * rng.randrange(20)) for stop in chosen[:access_count]]
    egress = [(stop, 30 * rng.randrange(10)) for stop in shared]
    egress += [(stop, 30 * rng.randrange(20)) for stop in chosen[access_count:access_count + rng.randint(1, 2)]]
    rng.shuffle(access)
    rng.shuffle(egress)
    return access, egress


def reference_route(network, access, egress, departure, max_transfers):
    """The forward route's (departure, arrival, rides): with each number of
    rides, the earliest arrival when it beats every one with fewer."""
    journeys, earliest = [], math.inf
    for rides, reached in enumerate(ride_arrivals(network, access, departure, max_transfers + 1), 1):
        arrival = min((reached[stop] + walk for stop, walk in egress if stop in reached), default=math.inf)
        if arrival < earliest:
            journeys.append((departure, arrival, rides))
            earliest = arrival
    return journeys


def boarding_departures(network, access):
    """The departures at which a forward route can change: a boarding less
    an access walk. Between two of them the same trips are caught."""
    return sorted({clock - walk for stop, walk in access for _, rows in network.trips for s, clock in rows[:-1]
                   if s == stop and clock >= walk}, reverse=True)


def reference_reverse_route(network, access, egress, deadline, max_transfers):
    """The arrive-by route's (departure, arrival, rides), latest departure
    first: per number of rides the latest departure whose forward route
    arrives by the deadline with that many, kept when it leaves later than
    every kept one with fewer rides."""
    latest = {}
    for departure in boarding_departures(network, access):
        if departure > deadline:
            continue
        for journey in reference_route(network, access, egress, departure, max_transfers):
            if journey[1] <= deadline:
                latest.setdefault(journey[2], journey)
    kept = []
    for rides in sorted(latest):
        if not kept or latest[rides][0] > kept[-1][0]:
            kept.append(latest[rides])
    return kept[::-1]


def answered(journeys):
    return [(j["departure_s"], j["arrival_s"], j["rides"]) for j in journeys]


def test_table_routes_list_the_ride_journeys_into_walked_stops(tmp_path):
    """Both routes against the brute force, the forward one at every
    departure where a boarding can change and a second after it."""
    into_walked = 0
    for seed in range(40):
        network = RandomNetwork(seed, tmp_path / f"feed{seed}")
        net, rng = network.net, network.rng
        for _ in range(3):
            access, egress = overlapping_tables(rng, network.stop_ids)
            max_transfers = rng.randint(0, 3)
            for departure in boarding_departures(network, access):
                for at in (departure, departure + 1):
                    expected = reference_route(network, access, egress, at, max_transfers)
                    journeys = net._route_with_access(access, egress, MONDAY, clock_text(at), max_transfers,
                                                      geometries=False)
                    assert answered(journeys) == expected, (seed, access, egress, at, max_transfers)
            for deadline in (8 * 3600 + 60 * rng.randrange(100) for _ in range(3)):
                expected = reference_reverse_route(network, access, egress, deadline, max_transfers)
                journeys = net._reverse_route_with_access(access, egress, MONDAY, clock_text(deadline),
                                                          max_transfers)
                assert answered(journeys) == expected, (seed, access, egress, clock_text(deadline), max_transfers)
                walked = {stop: walk for stop, walk in access}
                into_walked += sum(1 for journey in journeys for leg in journey["legs"][-1:]
                                   if leg["type"] == "egress" and leg["from_stop"] in walked
                                   and journey["departure_s"] + walked[leg["from_stop"]] < leg["departure_s"])
    # Journeys ending at a stop the origin walks to sooner than they get there.
    assert into_walked > 20


def test_a_ride_into_a_stop_the_origin_walks_to_sooner(tmp_path):
    """A rides to B; the origin walks to A in 100 s and to B in 30 s, and
    the destination is 50 s from B."""
    feed = runs_feed({"A": (0.0, 0.0), "B": (0.0, 0.01)}, [("R1", "R1-0", 8 * 3600, "AB", 300)],
                     "route_id,route_short_name,route_type\nR1,1,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed))])
    access, egress = [("A", 100), ("B", 30)], [("B", 50)]
    ride = 8 * 3600 + 300 + 50
    forward = net._route_with_access(access, egress, MONDAY, "07:55:00", 7, geometries=False)
    assert answered(forward) == [(7 * 3600 + 55 * 60, ride, 1)]
    assert [leg["type"] for leg in forward[0]["legs"]] == ["access", "transit", "egress"]
    reverse = net._reverse_route_with_access(access, egress, MONDAY, "08:10:00")
    assert answered(reverse) == [(8 * 3600 - 100, ride, 1)]
    assert reverse[0]["legs"][0]["to_stop"] == "A"


def test_table_routes_over_walked_stops_on_the_zug_feed():
    """Reported on the regional feed: with B in both tables the ride from A
    to B was lost, forward and arrive-by."""
    net = TransportNetwork.from_gtfs([str(shared_data("canton-zug", "gtfs_ch_zg.zip"))])
    a, b = "8588276", "8587771"
    alone = net._route_with_access([(a, 100)], [(b, 50)], "2021-06-29", "08:00:00", 7, geometries=False)
    both = net._route_with_access([(a, 100), (b, 30)], [(b, 50)], "2021-06-29", "08:00:00", 7, geometries=False)
    assert [j["arrival_s"] for j in alone[:1]] == [31310]
    assert answered(both) == answered(alone)
    reverse = net._reverse_route_with_access([(a, 100), (b, 30)], [(b, 50)], "2021-06-29", "09:00:00")
    assert reverse and all(journey["rides"] > 0 and journey["arrival_s"] <= 9 * 3600 for journey in reverse)
