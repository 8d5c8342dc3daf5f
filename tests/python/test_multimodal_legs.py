"""Multimodal legs rebuilt from a reduced choice's link token: the token's
checks in order, the zero leg and its cutoffs, one-way streets, unsnapped
coordinates, and the legs against the street rows' seconds."""

import math
import re
import struct

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir

from multimodal_payloads import P, S1, multimodal_payload
# The line feed with a stop S9 without coordinates.
from test_street_network_install import feed_with_bare_stop, net  # noqa: F401

TOO_FAR = "coordinate too far from the multimodal street network"
FAR = (-30.02, -50.99775)  # about 2.2 km south of the street


@pytest.fixture
def installed(net):
    net.set_multimodal_streets(**multimodal_payload())
    return net


def line_points(wkb):
    assert wkb[:5] == b"\x01\x02\x00\x00\x00"
    (count,) = struct.unpack_from("<I", wkb, 5)
    assert len(wkb) == 9 + 16 * count
    return [struct.unpack_from("<2d", wkb, 9 + 16 * i) for i in range(count)]


def leg(net, point, mode="walk", stop="S1", token=(0, 0.5, 0.0), egress=False, max_seconds=900.0,
        geometries=True):
    return net._multimodal_leg(*point, mode, stop, *token, egress, max_seconds, geometries)


def test_zero_leg_at_the_stop_and_its_cutoffs(installed):
    at = (S1[1], S1[0])
    assert leg(installed, S1, max_seconds=0.0)[:3] == (0, 0.0, 0.0)
    assert line_points(leg(installed, S1, max_seconds=-0.0)[3]) == [at, at]
    assert leg(installed, S1, max_seconds=0.0, geometries=False) == (0, 0.0, 0.0, None)
    for cutoff in (-1.0, math.inf, math.nan):
        assert leg(installed, S1, max_seconds=cutoff) is None
        assert installed._multimodal_direct_leg(P, P, "walk", cutoff, True) is None
    assert installed._multimodal_direct_leg(P, P, "walk", 0.0, False) == (0, 0.0, 0.0, None)


def test_token_checks_in_order(installed):
    edges = len(installed._multimodal_car_attributes[0])
    cases = [((edges, math.nan, -1.0), f"street link edge {edges} is out of range for the multimodal graph"),
             ((0, 1.0000001, -1.0), "street link fraction 1.0000001 is not a position in [0, 1]"),
             ((0, math.nan, 0.0), "street link fraction NaN is not a position in [0, 1]"),
             ((0, -0.5, 0.0), "street link fraction -0.5 is not a position in [0, 1]"),
             ((0, 0.5, -0.5), "street link connector -0.5 is not a finite non-negative distance"),
             ((0, 0.5, math.inf), "street link connector inf is not a finite non-negative distance")]
    for token, message in cases:
        # Checked before the zero leg and the coordinate's snap.
        for point in (S1, P, FAR):
            with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
                leg(installed, point, token=token)
    # e0 is closed to wheelchairs both ways.
    with pytest.raises(ValueError, match="^street link edge 0 is not traversable by the requested mode$"):
        leg(installed, S1, mode="wheelchair")
    for token in ((0, 0.0, 0.0), (0, 1.0, -0.0), (1, 0.0, 3.5)):
        assert leg(installed, S1, token=token, max_seconds=0.0)[:3] == (0, 0.0, 0.0)


def test_errors_in_order(installed, tmp_path):
    with pytest.raises(KeyError):
        leg(installed, S1, stop="nope", token=(10**6, math.nan, -1.0))
    with pytest.raises(ValueError, match="^the stop has no coordinates to rebuild the street leg from$"):
        leg(installed, S1, stop="S9", token=(10**6, math.nan, -1.0))
    with pytest.raises(ValueError, match="car is a street-only mode"):
        leg(installed, S1, mode="car", stop="nope")
    with pytest.raises(ValueError, match="car is a street-only mode"):
        installed._multimodal_direct_leg(FAR, FAR, "car", 60.0, False)
    with pytest.raises(ValueError, match="^no multimodal street graph is installed"):
        bare = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "bare", feed_with_bare_stop()))])
        bare._multimodal_direct_leg(P, S1, "walk", 60.0, False)
    with pytest.raises(OverflowError):
        leg(installed, S1, token=(2**32, 0.5, 0.0))


def test_a_coordinate_off_the_streets(installed):
    assert installed._multimodal_direct_leg(FAR, P, "walk", 3600.0, True) is None
    assert installed._multimodal_direct_leg(P, FAR, "walk", 3600.0, True) is None
    with pytest.raises(ValueError, match="^" + TOO_FAR + "$"):
        leg(installed, FAR, max_seconds=3600.0)
    with pytest.raises(ValueError, match="^" + TOO_FAR + "$"):
        leg(installed, (math.nan, -51.0))


def test_one_way_street_and_the_rows(installed):
    """Cyclists may ride e1 only eastwards: from S1 to P, not back. Each leg
    takes its row's seconds and runs from its start point to its end point."""
    for mode in ("walk", "bicycle", "e_scooter", "wheelchair"):
        for egress, call in ((False, installed._street_access_seconds), (True, installed._street_egress_seconds)):
            rows = call(*P, mode, 900.0)
            if mode == "bicycle" and not egress:
                assert rows == []
                assert leg(installed, P, mode, token=(0, 0.5, 0.0), egress=False) is None
                continue
            [(stop, seconds, *token)] = rows
            found = leg(installed, P, mode, stop, tuple(token), egress)
            assert found[0] == seconds
            assert found[2] == pytest.approx(token[2], abs=1e-6)  # P lies on the street
            line = line_points(found[3])
            ends = [(P[1], P[0]), (S1[1], S1[0])]
            assert [line[0], line[-1]] == (ends[::-1] if egress else ends)
            assert leg(installed, P, mode, stop, tuple(token), egress, geometries=False) == found[:3] + (None,)
            assert leg(installed, P, mode, stop, tuple(token), egress, max_seconds=seconds - 2.0) is None
    direct = installed._multimodal_direct_leg(S1, P, "bicycle", 900.0, True)
    assert direct is not None and installed._multimodal_direct_leg(P, S1, "bicycle", 900.0, True) is None
    assert line_points(direct[3])[0] == (S1[1], S1[0]) and line_points(direct[3])[-1] == (P[1], P[0])
