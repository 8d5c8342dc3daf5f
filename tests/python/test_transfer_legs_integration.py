"""Transfer and park-and-ride legs on Porto Alegre with both street
payloads, footpaths from tarnio.streets.walking_footpaths at 600 s, the
rental set ("bicycle", 600) and the carriage set ("bicycle", 900): the
token's parts against the transfer legs, the drawn rides against the
tokens, one drive call against one call per facility, and the walk from a
facility against the coordinate's walk to the stop. Skips without
../shared/data or osmium."""

import collections
import random
import struct

import pytest

from ridden_stop_pairs import placed_stops, ridden_pairs
from test_street_policies_integration import porto_alegre  # noqa: F401

pytest.importorskip("osmium")

RENTAL = ("bicycle", 600.0)
CARRIAGE = ("bicycle", 900.0)


@pytest.fixture(scope="module")
def poa(porto_alegre):
    """The street policies' network, with its rental set RENTAL, and the
    carriage set."""
    assert porto_alegre._mode_transfer_binding[:2] == RENTAL
    porto_alegre._compute_carriage_transfers(*CARRIAGE)
    return porto_alegre


def end_points(wkb):
    (count,) = struct.unpack_from("<I", wkb, 5)
    return struct.unpack_from("<2d", wkb, 9), struct.unpack_from("<2d", wkb, 9 + 16 * (count - 1))


def lon_lat(net, stop):
    lat, lon = placed_stops(net)[stop]
    return (lon, lat)


def test_rental_tokens_against_the_transfer_legs(poa):
    pairs = ridden_pairs(poa, placed_stops(poa), *RENTAL, lambda a, b: poa._mode_transfer_token(a, b) is not None, 300, 1)
    assert len(pairs) == 300
    places = placed_stops(poa)
    for a, b in pairs:
        pickup, drop, ride_s, ride_network_m, ride_total_m, pre_s, post_s = poa._mode_transfer_token(a, b)
        seconds, metres, _ = poa._transfer_leg(a, b, False, RENTAL)
        assert pre_s + ride_s + post_s == seconds
        pre_m = poa._transfer_leg(a, pickup, False)[1] if pickup != a else 0.0
        post_m = poa._transfer_leg(drop, b, False)[1] if drop != b else 0.0
        assert metres == pytest.approx(pre_m + ride_total_m + post_m, rel=1e-9)
        # The goal-directed leg finds the ride the install's one-to-many
        # search found.
        ride = poa._mode_transfer_ride_leg(a, b)
        assert ride[0] == ride_s
        assert ride[1] == pytest.approx(ride_network_m, rel=1e-9, abs=1e-6)
        assert end_points(ride[3]) == (lon_lat(poa, pickup), lon_lat(poa, drop))
        assert pickup in places and drop in places


def test_carriage_rides_are_drawn_between_the_stops(poa):
    pairs = ridden_pairs(poa, placed_stops(poa), *CARRIAGE, lambda a, b: poa._carriage_ride_leg(a, b, False) is not None, 100, 2)
    assert len(pairs) == 100
    for a, b in pairs:
        leg = poa._carriage_ride_leg(a, b, False)
        drawn = poa._carriage_ride_leg(a, b, True)
        assert drawn[:3] == leg[:3] and leg[3] is None
        assert leg[1] >= 0.0 and leg[2] >= 0.0
        assert end_points(drawn[3]) == (lon_lat(poa, a), lon_lat(poa, b))


def test_drive_rows(poa):
    placed = sorted(placed_stops(poa).items())
    random.Random(3).shuffle(placed)
    origin = placed[0][1]
    facilities = [at for _, at in placed[1:201]]
    rows = poa._car_park_drive_seconds(*origin, facilities, None, 1800.0, 500.0, True)
    assert rows == [poa._car_park_drive_seconds(*origin, [f], None, 1800.0, 500.0, True)[0] for f in facilities]
    reached = [r for r in rows if r is not None]
    assert len(reached) > 100
    # Without lines the same search gives the same seconds and metres.
    undrawn = poa._car_park_drive_seconds(*origin, facilities, None, 1800.0, 500.0, False)
    assert undrawn == [r and (*r[:3], None) for r in rows]
    neutral = ([0.0, 0.0, 0.0], [0] * 27, 0.0, 0.0, 1.0, 1.0)
    assert poa._car_park_drive_seconds(*origin, facilities, neutral, 1800.0, 500.0, True) == rows
    # Delays and slower fast roads never make a drive faster.
    delayed = poa._car_park_drive_seconds(*origin, facilities, ([5.0, 10.0, 20.0], [1] * 27, 0.6, 0.4, 1.2, 1.1),
                                          1800.0, 500.0, False)
    for plain, slow in zip(rows, delayed):
        assert slow is None or (plain is not None and slow[0] >= plain[0])
    assert sum(slow is not None for slow in delayed) > 50


def test_walk_legs_against_the_coordinate_walks(poa):
    links = collections.Counter(stop for stop, *_ in poa._connector_layer())
    placed = placed_stops(poa)
    single = sorted(stop for stop, count in links.items() if count == 1 and stop in placed)
    rng = random.Random(4)
    checked = 0
    for stop in rng.sample(single, 150):
        lat, lon = placed[stop]
        facility = (lat + rng.uniform(-0.004, 0.004), lon + rng.uniform(-0.004, 0.004))
        walk = poa._car_park_walk_leg(*facility, stop, 500.0, True)
        edges = poa._coordinate_stop_walk_edges(*facility, poa._stop_indices([stop])[0], 500.0)
        assert (walk is None) == (edges is None)
        if walk is None:
            continue
        checked += 1
        assert walk[0] + walk[1] == pytest.approx(edges[1], rel=1e-9)
        assert end_points(walk[2]) == ((facility[1], facility[0]), (lon, lat))
    assert checked > 100
