"""Park-and-ride legs on the tiny multimodal street: the refusals in their
order, the zero row at the origin, drive rows against a reference of the
car delay rule, one call against one call per facility, and the walk from a
facility to a stop over the walking graph."""

import math
import re

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from multimodal_payloads import P, S1, VERTICES, multimodal_payload
from street_payloads import meters
from street_payloads import payload as payload_of
from test_multimodal_legs import FAR, installed, line_points  # noqa: F401
from test_street_network_install import feed_with_bare_stop, net  # noqa: F401

NEEDS_CAR = "CarParkPolicy needs the multimodal car side; build with street_modes=(..., 'car')"
GROUPS = "the car delay model carries one value per road-class group (3)"
MALFORMED = "the car delay model is malformed"
TOO_FAR = "coordinate too far from the car streets for park-and-ride access"
NO_WALKING = "no street network installed; build the network with an OSM extract"
V1, V2, V3 = VERTICES[1:]
# Group 1 for every class but the flagged class 2 (group 2).
CLASSES = [1] * 27
CLASSES[2] = 2
MODEL = ([100.0, 200.0, 300.0], CLASSES, 0.4, 0.7, 3.0, 2.0)
NEUTRAL = ([0.0, 0.0, 0.0], [0] * 27, 0.0, 0.0, 1.0, 1.0)


def drive(net, facilities, car_model=None, origin=V1, max_seconds=3600.0, snap=5.0, geometries=True):
    return net._car_park_drive_seconds(*origin, facilities, car_model, max_seconds, snap, geometries)


def refused(call, message, kind=ValueError):
    with pytest.raises(kind, match="^" + re.escape(message) + "$"):
        call()


def test_refusals_in_order(installed, tmp_path):
    bare = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "bare", feed_with_bare_stop()))])
    refused(lambda: drive(bare, [], MODEL), NEEDS_CAR)
    without_car = multimodal_payload(car_attributes=None)
    installed.set_multimodal_streets(**without_car)
    refused(lambda: drive(installed, [], MODEL), NEEDS_CAR)
    installed.set_multimodal_streets(**multimodal_payload())
    for groups in ([1.0, 2.0], [1.0, 2.0, 3.0, 4.0]):
        for origin in (V1, FAR):
            refused(lambda: drive(installed, [V2], (groups, *MODEL[1:]), origin=origin), GROUPS)
    for model in [(MODEL[0], [1] * 26, *MODEL[2:]), (MODEL[0], [3] * 27, *MODEL[2:]),
                  ([1.0, math.nan, 1.0], *MODEL[1:]), ([1.0, 1.0, -1.0], *MODEL[1:]),
                  (*MODEL[:2], math.inf, *MODEL[3:]), (*MODEL[:5], -0.5)]:
        refused(lambda: drive(installed, [V2], model, origin=FAR), MALFORMED)
    with pytest.raises(OverflowError):
        drive(installed, [V2], (MODEL[0], [256] * 27, *MODEL[2:]))
    with pytest.raises(TypeError):
        drive(installed, [V2], MODEL[:5])
    # The origin must snap to a street the car may use (e0 is closed to it),
    # even without a facility.
    refused(lambda: drive(installed, [], origin=FAR), TOO_FAR)
    refused(lambda: drive(installed, [V2], origin=S1), TOO_FAR)
    assert drive(installed, []) == []


def test_the_origin_itself_and_the_cutoff(installed):
    for cutoff in (0.0, -0.0, -1.0, math.nan, math.inf):
        rows = drive(installed, [V1, V3, V1], max_seconds=cutoff)
        for zero in (rows[0], rows[2]):
            assert zero[:3] == (0, 0.0, 0.0) and len(zero[3]) == 41
            assert line_points(zero[3]) == [(V1[1], V1[0])] * 2
        assert rows[1] is None
        assert drive(installed, [V1], max_seconds=cutoff, geometries=False) == [(0, 0.0, 0.0, None)]
    # A facility that does not snap, or that the car cannot reach in time.
    assert drive(installed, [FAR, S1, V3], max_seconds=5.0) == [None, None, None]


def test_one_search_answers_every_facility(installed):
    facilities = [V3, P, FAR, V1, V2, S1, V3]
    for model in (None, MODEL):
        rows = drive(installed, facilities, model)
        assert rows == [drive(installed, [f], model)[0] for f in facilities]
        assert [r is None for r in rows] == [False, False, True, False, False, True, False]
        seconds, network_m, connector_m, wkb = rows[0]
        assert network_m == pytest.approx(meters(V1, V3), rel=1e-6) and connector_m < 1e-6
        assert [line_points(wkb)[i] for i in (0, -1)] == [(V1[1], V1[0]), (V3[1], V3[0])]
    assert drive(installed, facilities, NEUTRAL) == drive(installed, facilities)
    assert drive(installed, facilities, geometries=False) == [r and (*r[:3], None) for r in drive(installed,
                                                                                                   facilities)]


def reference_seconds(model, highways, flags, speeds, forward, reverse):
    """Seconds of the drive v1 -> v2 -> v3 over e1 and e2 forward under the
    delay rule of the car profile (model None: metres at the slot speed)."""
    total = 0.0
    for e, (a, b) in ((1, (V1, V2)), (2, (V2, V3))):
        t = meters(a, b) / (speeds[e] / 3.6)
        if model is not None:
            delay = model[0][model[1][highways[e]]]
            marked = highways[e] in (2, 4, 6, 8, 10)
            fast = speeds[e] >= 70
            if flags[e] & 0x80:
                t += 0.25 * delay
            elif {forward[e], reverse[e]} & {1, 3, 4}:
                def share(code):
                    if code in (1, 3):
                        return 0.5
                    if code == 4:
                        return (model[2] if fast else model[3]) if marked else 0.25
                    return 0.0
                t += (share(forward[e]) + share(reverse[e])) * delay
            elif fast:
                t *= model[4] if marked else model[5]
        total += t
    return total


# (highway, flags, car speeds, junctions forward, junctions reverse) per edge.
CASES = {
    "fixture codes": ([26, 12, 12], [0, 0, 0], [50.0, 30.0, 30.0], [0, 4, 0], [0, 0, 1]),
    "flagged class, slow": ([26, 2, 12], [0, 0, 0], [50.0, 30.0, 30.0], [0, 4, 0], [0, 0, 3]),
    "flagged class, fast": ([26, 2, 12], [0, 0, 0], [50.0, 80.0, 90.0], [0, 4, 0], [0, 0, 0]),
    "fast, no junctions": ([26, 2, 12], [0, 0, 0], [50.0, 80.0, 90.0], [0, 0, 2], [0, 2, 0]),
    "quarter delay edge flag": ([26, 2, 12], [0, 0x80, 0x80], [50.0, 80.0, 30.0], [0, 4, 1], [0, 3, 0]),
}


@pytest.mark.parametrize("case", CASES)
def test_junction_codes_follow_the_delay_rule(installed, case):
    highways, flags, speeds, forward, reverse = CASES[case]
    installed.set_multimodal_streets(**multimodal_payload(
        edge_highway=highways, edge_flags=flags, car_attributes=(speeds, speeds, forward, reverse)))
    for model in (None, MODEL):
        seconds = drive(installed, [V3], model)[0][0]
        assert abs(seconds - reference_seconds(model, highways, flags, speeds, forward, reverse)) <= 1.0, model
    # Every case changes the drive by far more than rounding.
    assert reference_seconds(MODEL, *CASES[case]) - reference_seconds(None, *CASES[case]) > 10


# A walking street through S1: w0 -- e0 (96 m) -- w1 -- e1 (337 m) -- w2.
# S1 is linked at the far end of e1 over 5 m and at the middle of e0 (its
# own coordinate) over 30 m.
WALK_VERTICES = [(-30.0, -51.0005), (-30.0, -50.9995), (-30.0, -50.996)]
FACILITY = (-30.0, -51.0003)
LINKS = [("S1", 1, 1.0, 5.0), ("S1", 0, 0.5, 30.0)]


def walking_net(net, links=LINKS):
    net.set_street_network(*payload_of(WALK_VERTICES, [(0, 1), (1, 2)], links))
    return net


def test_walk_from_a_facility_takes_the_shortest_total(net):
    refused(lambda: net._car_park_walk_leg(*FACILITY, "nope", 100.0, True), NO_WALKING)
    for links in (LINKS, LINKS[::-1]):
        walking_net(net, links)
        network_m, connector_m, wkb = net._car_park_walk_leg(*FACILITY, "S1", 100.0, True)
        # The 30 m connector is taken: its walk is the shorter in total.
        assert connector_m == pytest.approx(30.0, abs=1e-6)
        assert network_m == pytest.approx(meters(FACILITY, S1), rel=1e-6)
        points = line_points(wkb)
        assert (points[0], points[-1]) == ((FACILITY[1], FACILITY[0]), (S1[1], S1[0]))
        assert net._car_park_walk_leg(*FACILITY, "S1", 100.0, False) == (network_m, connector_m, None)
    # From the far end the 5 m connector wins.
    far_end = WALK_VERTICES[2]
    network_m, connector_m, _ = net._car_park_walk_leg(*far_end, "S1", 100.0, False)
    assert connector_m == pytest.approx(5.0, abs=1e-6) and network_m == pytest.approx(0.0, abs=1e-6)
    with pytest.raises(KeyError):
        net._car_park_walk_leg(*FACILITY, "nope", 100.0, True)
    assert net._car_park_walk_leg(*FACILITY, "S9", 100.0, True) is None  # no coordinates
    assert net._car_park_walk_leg(*FACILITY, "S3", 100.0, True) is None  # no link
    assert net._car_park_walk_leg(*FAR, "S1", 100.0, True) is None  # no snap
    assert net._car_park_walk_leg(*FACILITY, "S1", -1.0, True) is None
