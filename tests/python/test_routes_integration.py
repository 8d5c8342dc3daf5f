"""Single routes and travel times on Porto Alegre with its OpenStreetMap
walking network and footpaths walked between the stop coordinates: the
routes against the travel-time matrix, the legs of every journey chained
in time and place, and the coordinate routes against the travel times from
the origin plus the walk to the destination. Skips without ../shared/data
or osmium."""

import random
import warnings

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import shared_data

pytest.importorskip("osmium")

DATE = "2019-05-15"
DEPARTURE = "13:00:00"
CLOCK = 13 * 3600
UNREACHED = 4294967295
FOOTPATH_SECONDS = 600.0


@pytest.fixture(scope="module")
def poa():
    from tarnio.streets import walking_streets

    feeds = [shared_data("porto-alegre", f) for f in ("poa_eptc.zip", "poa_trensurb.zip")]
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs([str(f) for f in feeds])
    p = walking_streets(pbf, net)
    net.set_street_network(p["vertex_count"], p["edges"].tolist(), p["coordinate_offsets"].tolist(),
                           p["longitudes"].tolist(), p["latitudes"].tolist(), p["stop_links"].tolist())
    placed = [(s[0], (s[1], s[2])) for s in net.stops if s[1] is not None]
    links = net._link_walking_stops([at for _, at in placed], max_walking_time=FOOTPATH_SECONDS)
    footpaths = [(stop, to, seconds, meters) for (stop, _), row in zip(placed, links) if row
                 for to, seconds, meters in row if to != stop]
    net.set_transfers(footpaths)
    return net, placed


def assert_chained(journey):
    legs = journey["legs"]
    assert legs[0]["departure_s"] == journey["departure_s"] and legs[-1]["arrival_s"] == journey["arrival_s"]
    assert journey["rides"] == sum(leg["type"] == "transit" for leg in legs)
    for before, after in zip(legs, legs[1:]):
        assert before["arrival_s"] <= after["departure_s"]
        start = after.get("board_stop", after.get("from_stop"))
        end = before.get("alight_stop", before.get("to_stop"))
        if start is not None and end is not None:
            assert start == end


def test_stop_routes_match_the_matrix(poa):
    net, placed = poa
    rng = random.Random(24)
    ids = [s[0] for s in net.stops]
    origins = rng.sample(ids, 50)
    matrix = net.travel_time_matrix(origins, DATE, DEPARTURE)
    column = {stop: k for k, stop in enumerate(ids)}
    for row, origin in enumerate(origins):
        times = net.travel_times_from_stop(origin, DATE, DEPARTURE)
        expected = {ids[k]: int(v) for k, v in enumerate(matrix[row]) if v != UNREACHED}
        assert times == expected
    reached = 0
    for _ in range(200):
        row = rng.randrange(len(origins))
        origin, destination = origins[row], rng.choice(ids)
        if destination == origin:
            continue
        journeys = net.route_between_stops(origin, destination, DATE, DEPARTURE)
        cell = int(matrix[row][column[destination]])
        if not journeys:
            assert cell == UNREACHED
            continue
        reached += 1
        assert min(j["arrival_s"] for j in journeys) - CLOCK == cell
        for journey in journeys:
            assert_chained(journey)
    assert reached > 20


def test_coordinate_routes_match_travel_times_and_walks(poa):
    net, placed = poa
    rng = random.Random(25)

    def jittered():
        _, (lat, lon) = rng.choice(placed)
        return (lat + rng.uniform(-0.002, 0.002), lon + rng.uniform(-0.002, 0.002))

    pairs = [(jittered(), jittered()) for _ in range(100)]
    walks = net._walk_matrix([p for p, _ in pairs], [q for _, q in pairs])
    access = net._link_walking_stops([p for p, _ in pairs])
    egress = net._link_walking_stops([q for _, q in pairs])
    checked = 0
    for k, (p, q) in enumerate(pairs):
        if access[k] is None or egress[k] is None:
            continue
        times = net.travel_times_from_coordinate(p, DATE, DEPARTURE)
        candidates = [times[stop] + seconds for stop, seconds, _ in egress[k] if stop in times]
        if walks[k][k] is not None:
            candidates.append(walks[k][k][0])
        journeys = net.route_between_coordinates(p, q, DATE, DEPARTURE)
        if not candidates:
            assert journeys == []
            continue
        checked += 1
        assert min(j["arrival_s"] for j in journeys) == CLOCK + min(candidates)
        for journey in journeys:
            assert_chained(journey)
    assert checked >= 30


def test_arrive_by_travel_times_match_the_arrive_by_matrix(poa):
    # Both read each origin's arrive-by winner of one backward search per
    # destination: the latest departure, then the fewest rides.
    net, _ = poa
    ids = [s[0] for s in net.stops]
    rng = random.Random(3)
    for destination in rng.sample(ids, 5):
        for deadline, transfers in (("15:00:00", 7), ("08:10:00", 1)):
            times = net.travel_times_from_stop(destination, DATE, deadline, max_transfers=transfers, arrive_by=True)
            column = net._arrive_by_time_matrix(ids, [destination], DATE, deadline, max_transfers=transfers)[:, 0]
            assert times == {stop: int(v) for stop, v in zip(ids, column.tolist()) if v != UNREACHED}
