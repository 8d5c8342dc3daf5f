"""The multimodal street network on a transport network: the install with
its checks in order, what an install resets, the getters, the mode
profiles, the street rows and the direct matrix."""

import math
import threading

import pytest

from multimodal_payloads import (EDGES, FORWARD, MODES, P, REVERSE, S1, VERTICES, WALK, multimodal_payload,
                                 reference_seconds)
# The line feed with a stop S9 without coordinates.
from test_street_network_install import net  # noqa: F401

SHAPE = "a multimodal attribute or elevation array does not match the graph shape, or a class code is outside its table"
PAIRING = "coordinate_elevations and elevation_metadata go together: pass both or neither"
NO_GRAPH = "no multimodal street graph is installed; build with street_modes="
CAR = ("the car is a street-only mode; it cannot serve transit access or egress \u2014 park-and-ride rides "
       "street_policy=CarParkPolicy(...)")
TOO_FAR = "coordinate too far from the multimodal street network"


def unknown(mode):
    return (f"unknown street mode '{mode}'; expected one of 'walk', 'bicycle', 'e_bike', 'e_scooter', "
            "'wheelchair', 'car'")


@pytest.fixture
def installed(net):
    net.set_multimodal_streets(**multimodal_payload())
    return net


def test_fresh_network_has_no_multimodal_streets(net):
    assert not net.has_multimodal_streets
    assert (net.street_modes, net._multimodal_checksum, net._multimodal_car_attributes,
            net.multimodal_elevation_metadata) == (None, None, None, None)
    for call in (lambda: net._street_access_seconds(*S1, "walk", 60.0),
                 lambda: net._street_egress_seconds(*S1, "car", 60.0),
                 lambda: net._multimodal_direct_matrix([S1], [P], "Walk", 60.0)):
        with pytest.raises(ValueError, match="^" + NO_GRAPH + "$"):
            call()


def test_install_getters(installed):
    assert installed.has_multimodal_streets
    assert installed.street_modes == MODES
    assert installed._streets_generation == 1
    metadata = installed.multimodal_elevation_metadata
    assert metadata == {"source": "srtm", "sampling_interval": 30.0, "nodata_policy": "nearest", "coverage": 0.9,
                        "inferred_edges": 1}
    assert list(metadata) == ["source", "sampling_interval", "nodata_policy", "coverage", "inferred_edges"]
    speeds, junctions = installed._multimodal_car_attributes
    assert sorted(speeds) == [30.0, 30.0, 30.0, 30.0, 50.0, 50.0]
    assert isinstance(junctions, bytes) and sorted(junctions) == [0, 0, 0, 0, 1, 4]
    checksum = installed._multimodal_checksum
    assert isinstance(checksum, int) and 0 <= checksum < 2**32
    # The edge getters read the multimodal graph once it is installed.
    assert installed._street_edge_count == len(EDGES)
    layer = installed._street_edge_layer()
    assert [(highway, access) for _, _, _, highway, access in layer] == [(26, (7, 7)), (12, (31, 21)), (12, (31, 31))]
    assert len(layer[2][0]) > 2  # the 145 m edge is densified


def test_install_without_extras_and_with_unchecked_values(net):
    net.set_multimodal_streets(**multimodal_payload(
        modes=[], coordinate_elevations=None, elevation_metadata=None, car_attributes=None,
        edge_flags=[65535, 0, 7], access_forward=[255, 0, 31], facility_reverse=[255, 255, 255]))
    assert net.street_modes == []
    assert net.multimodal_elevation_metadata is None and net._multimodal_car_attributes is None
    # A mode that is not a preset name is stored as given: the install does
    # not interpret it.
    net.set_multimodal_streets(**multimodal_payload(modes=["Walk", "hovercraft"]))
    assert net.street_modes == ["Walk", "hovercraft"]
    # Boundaries that are accepted.
    net.set_multimodal_streets(**multimodal_payload(
        elevation_metadata=("", 1e-9, "", 1.0, 3), car_attributes=([1e-3] * 3, [1.0] * 3, [4] * 3, [0] * 3)))
    net.set_multimodal_streets(**multimodal_payload(elevation_metadata=("x", 1.0, "y", 0.0, 0)))
    assert net._streets_generation == 3 + 1


def with_car(**changes):
    car = dict(fwd=[50.0, 30.0, 30.0], rev=[50.0, 30.0, 30.0], jf=[0, 4, 0], jr=[0, 0, 1])
    car.update(changes)
    return (car["fwd"], car["rev"], car["jf"], car["jr"])


@pytest.mark.parametrize("changes, message", [
    # The pairing comes first, before any array is looked at.
    (dict(elevation_metadata=None, edge_highway=[0]), PAIRING),
    (dict(coordinate_elevations=None), PAIRING),
    (dict(edge_highway=[0, 0]), SHAPE),
    (dict(edge_highway=[27, 0, 0]), SHAPE),
    (dict(edge_surface=[17, 0, 0]), SHAPE),
    (dict(edge_smoothness=[0, 9, 0]), SHAPE),
    (dict(access_reverse=[0, 0]), SHAPE),
    (dict(coordinate_elevations=[0.0] * 5), SHAPE),
    (dict(coordinate_elevations=[0.0, math.inf, 0.0, 0.0, 0.0, 0.0]), SHAPE),
    # Beyond the float range an elevation or speed is an infinity.
    (dict(coordinate_elevations=[0.0, 1e39, 0.0, 0.0, 0.0, 0.0]), SHAPE),
    (dict(car_attributes=with_car(fwd=[50.0, 0.0, 30.0])), SHAPE),
    (dict(car_attributes=with_car(rev=[50.0, math.nan, 30.0])), SHAPE),
    (dict(car_attributes=with_car(rev=[50.0, 1e300, 30.0])), SHAPE),
    (dict(car_attributes=with_car(fwd=[-1.0, 30.0, 30.0])), SHAPE),
    (dict(car_attributes=with_car(jr=[0, 5, 0])), SHAPE),
    (dict(car_attributes=with_car(jf=[0, 0])), SHAPE),
    (dict(coordinate_offsets=[0, 2, 4, 5]), "coordinate offsets do not match the coordinate arrays"),
    (dict(edges=[(0, 1, 1.0), (1, 9, 1.0), (2, 3, 1.0)]), "edge 1 has an endpoint out of range (4 vertices)"),
    (dict(edges=[(0, 1, 1.0), (1, 2, -1.0), (2, 3, math.nan)]), "edge 1 has a negative or non-finite length"),
    (dict(longitudes=[math.nan] + [0.0] * 5), "edge 0 has a non-finite coordinate"),
    # The graph stores 1e-7 degree integers: a coordinate they cannot hold
    # as given is refused rather than stored as another place.
    (dict(latitudes=[-30.0, 91.0, -30.0, -30.0, -30.0, -30.0]),
     "latitudes[1] is '91', outside the street coordinate range [-90, 90] degrees"),
    (dict(longitudes=[-51.0, -51.0, 215.0, -51.0, -51.0, -51.0]),
     "longitudes[2] is '215', outside the street coordinate range [-214.7483648, 214.7483647] degrees"),
    (dict(elevation_metadata=("s", 0.0, "n", 0.5, 0)), "elevation sampling_interval must be positive and finite"),
    (dict(elevation_metadata=("s", math.inf, "n", 0.5, 0)), "elevation sampling_interval must be positive and finite"),
    (dict(elevation_metadata=("s", 1.0, "n", 1.5, 0)), "elevation coverage must be a share within 0..=1"),
    (dict(elevation_metadata=("s", 1.0, "n", math.nan, 0)), "elevation coverage must be a share within 0..=1"),
    (dict(elevation_metadata=("s", 1.0, "n", 0.5, 4)), "elevation inferred_edges exceeds the edge count"),
])
def test_install_errors_in_order_keep_the_installed_graph(installed, changes, message):
    before = (installed._multimodal_checksum, installed.street_modes, installed.multimodal_elevation_metadata,
              installed._streets_generation)
    with pytest.raises(ValueError) as raised:
        installed.set_multimodal_streets(**multimodal_payload(modes=["other"], **changes))
    assert str(raised.value) == message
    assert (installed._multimodal_checksum, installed.street_modes, installed.multimodal_elevation_metadata,
            installed._streets_generation) == before


@pytest.mark.parametrize("name, value, error", [
    ("modes", "walk", TypeError),
    ("edges", "abc", TypeError),
    ("edge_highway", [256, 0, 0], OverflowError),
    ("access_forward", [-1, 0, 0], OverflowError),
    ("coordinate_elevations", "1", TypeError),
    ("elevation_metadata", ("s", 1.0, "n", 0.5), TypeError),
    ("car_attributes", ([1.0] * 3, [1.0] * 3, [0] * 3), TypeError),
])
def test_argument_conversion_errors_name_the_parameter(net, name, value, error):
    with pytest.raises(error) as raised:
        net.set_multimodal_streets(**multimodal_payload(**{name: value}))
    if error is TypeError:
        assert str(raised.value).startswith(f"argument '{name}': ")
    assert not net.has_multimodal_streets


def test_reinstall_resets_what_the_old_graph_gave(installed):
    transfers = installed._transfers_generation
    assert installed._street_access_seconds(*S1, "wheelchair", 600.0)[0][2] == 1
    # The new graph opens e0 to wheelchairs: the first query links the stops again.
    installed.set_multimodal_streets(**multimodal_payload(access_forward=[31, 31, 31], access_reverse=[31, 31, 31],
                                                          modes=["walk"]))
    assert installed._streets_generation == 2 and installed._transfers_generation == transfers
    assert installed.street_modes == ["walk"]
    assert installed._street_access_seconds(*S1, "wheelchair", 600.0) == [("S1", 0, 0, 0.5, 0.0)]
    assert installed._street_egress_seconds(*P, "bicycle", 600.0)[0][0] == "S1"


def test_installers_hold_the_network_alone(installed):
    # A walking install leaves the multimodal graph and its getters alone.
    checksum = installed._multimodal_checksum
    installed.set_transfers([("S1", "S2", 60, 80.0)])
    assert installed._multimodal_checksum == checksum and installed.street_modes == MODES


# --- modes -------------------------------------------------------------------


@pytest.mark.parametrize("mode", ["Walk", "walk ", "", "WALK", "bike", "e-bike"])
def test_unknown_modes_repeat_the_name(installed, mode):
    for call in (lambda: installed._street_access_seconds(*S1, mode, 60.0),
                 lambda: installed._multimodal_direct_matrix([S1], [P], mode, 60.0)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == unknown(mode)


def test_the_car_is_refused_even_with_a_car_group(installed):
    assert installed._multimodal_car_attributes is not None
    for call in (lambda: installed._street_access_seconds(*S1, "car", 60.0),
                 lambda: installed._street_egress_seconds(*S1, "car", 60.0),
                 lambda: installed._multimodal_direct_matrix([S1], [P], "car", 60.0)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == CAR


def test_the_longest_edge_is_walked_and_a_longer_one_refused(net):
    # An edge may be 4,294,967 m long: on foot 4294967000 ms, an arc cost
    # every mode can still take, so walking and cycling both cross it. One
    # a metre longer could not be timed on foot and is refused, keeping the
    # installed graph (arcs still past the cost, as by a crawling car, are
    # left untaken: test_street_network).
    longest = [(0, 1, 96.0), (1, 2, 96.0), (2, 3, 4294967.0)]
    net.set_multimodal_streets(**multimodal_payload(edges=longest))
    side = net._multimodal_direct_matrix([S1], [VERTICES[2]], "walk", 1e9)[0][0][0]
    for mode, speed in (("walk", 1.0), ("bicycle", 4.0)):
        [[seconds]], _, _ = net._multimodal_direct_matrix([S1], [P], mode, 1e9)
        assert 4294967 / 2 / speed <= seconds <= 4294967 / 2 / speed + side + 1, mode
    checksum = net._multimodal_checksum
    with pytest.raises(ValueError, match="^edge 2 is longer than 4294967 m, the longest street edge a walk can be "
                                         "timed over$"):
        net.set_multimodal_streets(**multimodal_payload(edges=longest[:2] + [(2, 3, 4294968.0)]))
    assert net._multimodal_checksum == checksum


# --- street rows -------------------------------------------------------------


SPEEDS = {"walk": 1.0, "bicycle": 4.0, "e_bike": 4.0, "e_scooter": 15 / 3.6}
BITS = {"walk": 1, "bicycle": 2, "e_bike": 2, "e_scooter": 4}


@pytest.mark.parametrize("mode", sorted(SPEEDS))
def test_rows_against_the_street_by_hand(installed, mode):
    """Access from P to S1 and egress from S1 to P against the one path
    along the street (per-arc millisecond rounding: within a second)."""
    for egress, origin, target in ((False, P, S1), (True, S1, P)):
        expected = reference_seconds(origin, target, BITS[mode], SPEEDS[mode])
        call = installed._street_egress_seconds if egress else installed._street_access_seconds
        rows = call(*P, mode, 900.0)
        if expected is None:
            assert rows == []
        else:
            [(stop, seconds, edge, fraction, connector)] = rows
            assert (stop, edge, fraction, connector) == ("S1", 0, 0.5, 0.0)
            assert abs(seconds - expected) <= 1.0
        # The row's cutoff: just below the time, the stop drops out.
        if expected is not None and expected > 2:
            assert call(*P, mode, math.floor(expected) - 1.0) == []


def test_one_way_edge_makes_egress_differ_from_access(installed):
    assert installed._street_access_seconds(*P, "bicycle", 900.0) == []
    assert [r[0] for r in installed._street_egress_seconds(*P, "bicycle", 900.0)] == ["S1"]
    walk_access = installed._street_access_seconds(*P, "walk", 900.0)
    assert walk_access == installed._street_egress_seconds(*P, "walk", 900.0)


def test_wheelchair_link_is_its_own_point(installed):
    # S1's walking, cycling and e-scooter links coincide on e0; e0 is closed
    # to wheelchairs, so its wheelchair link is v1's end of e1.
    for mode in ("walk", "bicycle", "e_scooter"):
        assert installed._street_egress_seconds(*S1, mode, 60.0)[0][2:] == (0, 0.5, 0.0)
    [(stop, _, edge, fraction, connector)] = installed._street_access_seconds(*P, "wheelchair", 900.0)
    assert (stop, edge, fraction) == ("S1", 1, 0.0)
    assert connector == pytest.approx(48.15, abs=0.2)


def test_query_at_a_stop_coordinate(installed):
    for mode in ("walk", "bicycle", "e_scooter", "wheelchair"):
        assert [r[:2] for r in installed._street_access_seconds(*S1, mode, 0.0)] == [("S1", 0)]
        assert [r[:2] for r in installed._street_egress_seconds(*S1, mode, -0.0)] == [("S1", 0)]
        for budget in (math.nan, -1.0, math.inf):
            assert installed._street_access_seconds(*S1, mode, budget) == []


def test_coordinates_that_do_not_snap(installed):
    for call in (installed._street_access_seconds, installed._street_egress_seconds):
        for point in ((-31.0, -51.0), (math.nan, -51.0), (-30.0, math.inf)):
            with pytest.raises(ValueError, match="^" + TOO_FAR + "$"):
                call(*point, "walk", 60.0)


def test_rows_from_many_threads_agree(installed):
    """The first queries link the stops and compile the profiles while other
    threads ask for the same."""
    expected = {mode: installed._street_access_seconds(*P, mode, 900.0) for mode in ("walk", "wheelchair")}
    fresh = installed
    fresh.set_multimodal_streets(**multimodal_payload())
    results, barrier = [], threading.Barrier(8)

    def query(mode):
        barrier.wait()
        results.append((mode, fresh._street_access_seconds(*P, mode, 900.0)))

    threads = [threading.Thread(target=query, args=(("walk", "wheelchair")[i % 2],)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 8 and all(rows == expected[mode] for mode, rows in results)


# --- direct matrix -----------------------------------------------------------


FAR = (-31.0, -51.0)


def test_direct_matrix_cases(installed):
    walk = installed._multimodal_direct_matrix([S1, P, FAR], [P, S1, FAR], "walk", 900.0)
    matrix, unsnapped_origins, unsnapped_destinations = walk
    assert unsnapped_origins == [2] and unsnapped_destinations == [2]
    assert matrix[0][1] == 0 and matrix[1][0] == 0 and matrix[2] == [None, None, None]
    assert matrix[0][0] == installed._street_egress_seconds(*P, "walk", 900.0)[0][1]
    assert [row[2] for row in matrix] == [None, None, None]
    # The one-way edge: a cyclist reaches P from S1 only.
    bike, _, _ = installed._multimodal_direct_matrix([S1, P], [P, S1], "bicycle", 900.0)
    assert bike[0][0] is not None and bike[1][1] is None
    # Identical points under a zero budget are 0; nothing else fits.
    assert installed._multimodal_direct_matrix([S1, P], [S1, P], "walk", 0.0)[0] == [[0, None], [None, 0]]
    for budget in (math.nan, -1.0, math.inf):
        assert installed._multimodal_direct_matrix([S1, FAR], [S1, FAR], "walk", budget) == (
            [[None, None], [None, None]], [1], [1])


def test_direct_matrix_empty_sides(installed):
    assert installed._multimodal_direct_matrix([], [S1, FAR], "walk", 60.0) == ([], [], [1])
    assert installed._multimodal_direct_matrix([S1, FAR], [], "walk", 60.0) == ([[], []], [1], [])


def test_direct_matrix_same_for_any_workers(installed, log_records):
    from tarnio import _tarnio
    points = [(-30.0, -51.0005 + 0.00005 * i) for i in range(70)] + [FAR]
    _tarnio.set_log_level(10)
    runs = [installed._multimodal_direct_matrix(points, points[::-1], "bicycle", 600.0, workers=w)
            for w in (None, 1, 4)]
    assert runs[0] == runs[1] == runs[2]
    assert ("tarnio.matrix", 10, "multimodal_direct_matrix on 4 workers", None, None, None) in log_records
    assert ("tarnio.matrix", 10, "multimodal_direct_matrix on 1 workers", None, None, None) in log_records
    # No progress records, whatever the number of origins.
    assert all(record[5] is None for record in log_records)
    with pytest.raises(OverflowError):
        installed._multimodal_direct_matrix([S1], [S1], "walk", 1.0, workers=-1)
    with pytest.raises(TypeError, match="^argument 'origins': "):
        installed._multimodal_direct_matrix([(1.0,)], [S1], "walk", 1.0)
