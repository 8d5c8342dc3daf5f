"""The street policies' own emission inputs as every call that takes them
reads them: a negative street-mode factor, transfer-mode factor, cell factor
or seed grams is refused before any search, naming the argument, with the
wording of the trip factors' refusal; NaN keeps its meaning and -0.0
answers as 0.0 does. On a tiny street lattice with four stops, walking and
multimodal streets and the bicycle mode-transfer set."""

import math
import re

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import runs_feed
from street_payloads import grid_edges, payload

FACTOR_RULE = "emission factors must not be negative (NaN means no factor)"
GRAMS_RULE = "grams must not be negative (NaN means no factor)"
DATE = "2024-05-06"

# A 5 x 5 lattice of streets about 200 m apart; the stops stand on four of
# its vertices, A and B along the first row, C and D further north-east.
SIDE, STEP = 5, 0.002
VERTICES = [(-30.0 + r * STEP, -51.0 + c * STEP) for r in range(SIDE) for c in range(SIDE)]
STOPS = {"A": VERTICES[0], "B": VERTICES[2], "C": VERTICES[14], "D": VERTICES[24]}
EDGES = grid_edges(SIDE)
FOOTPATHS = [("A", "B", 300, 400.0), ("B", "A", 300, 400.0), ("B", "C", 600, 800.0), ("C", "B", 600, 800.0),
             ("C", "D", 600, 800.0), ("D", "C", 600, 800.0)]
FACTORS = [("T1", 50.0), ("T2", 80.0)]
BINDING = ("bicycle", 600.0)
HERE, THERE = VERTICES[1], VERTICES[23]


def stop_links():
    """Each stop linked at an end of the first edge that touches its vertex."""
    ends = {}
    for e, (u, v) in enumerate(EDGES):
        ends.setdefault(u, (e, 0.0))
        ends.setdefault(v, (e, 1.0))
    return [(stop, *ends[VERTICES.index(point)], 0.0) for stop, point in STOPS.items()]


def multimodal_streets():
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload(VERTICES, EDGES)
    m = len(rows)
    return dict(modes=["walk", "bicycle", "e_scooter", "wheelchair", "car"], vertex_count=vertex_count, edges=rows,
                coordinate_offsets=offsets, longitudes=longitudes, latitudes=latitudes, edge_highway=[12] * m,
                edge_surface=[0] * m, edge_smoothness=[0] * m, edge_flags=[0] * m, access_forward=[31] * m,
                access_reverse=[31] * m, facility_forward=[0] * m, facility_reverse=[0] * m)


def lattice_network(folder):
    """T1 rides A-B-C-D every 5 minutes from 08:00, T2 A-D in 25 minutes
    from 08:02."""
    feed = runs_feed(STOPS, [("R1", "T1", 8 * 3600, "ABCD", 300), ("R2", "T2", 8 * 3600 + 120, "AD", 1500)],
                     "route_id,route_short_name,route_type\nR1,1,3\nR2,2,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder / "feed", feed))])
    net.set_transfers(FOOTPATHS)
    net.set_street_network(*payload(VERTICES, EDGES, stop_links()))
    net.set_multimodal_streets(**multimodal_streets())
    net._compute_mode_transfers(*BINDING)
    net.set_trip_distances([("T1", [0.0, 400.0, 1200.0, 2000.0], "shape_dist"), ("T2", [0.0, 1600.0], "shape_dist")])
    net.compute_mctbtr_transfers(DATE, FACTORS)
    return net


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    return lattice_network(tmp_path_factory.mktemp("lattice"))


# The calls, as the street-policy layer makes them, with one value `x` in
# the argument under test and every other emission input positive.

def pareto(net, walk=0.0, bike=1.0, transfer=1.0, egress=False, reach=600.0):
    """With a short `reach` the bicycle reaches A and B only, and the other
    stops over the rental edges."""
    modes = [("walk", 900.0, False, None, walk), ("bicycle", reach, False, None, bike)]
    return net._pareto_street_rows(*HERE, egress, modes, transfer_mode=(*BINDING, transfer))


def cell(stop, seconds, vehicle=500.0, factor=2.0):
    return (stop, seconds, vehicle, 10.0, 20.0, factor, 0.0, 0.0, False)


def cost(net, access=2.0, egress=2.0, transfer=1.0):
    return net._cost_matrix_with_access([[cell("A", 60, factor=access), cell("B", 30)]],
                                        [[cell("D", 30), cell("C", 30, factor=egress)]], [HERE], [THERE], DATE,
                                        "07:59:00", FACTORS, 1800.0, 7, transfer_mode=(*BINDING, transfer))


def mc(net, access=1.0, egress=1.0, transfer=None, router="auto"):
    return net._mc_route_with_access([("A", 60, access, False), ("B", 30, 1.0, False)],
                                     [("D", 0, 1.0), ("C", 420, egress)], DATE, "07:59:00", FACTORS, 7, 1.0,
                                     router=router, geometries=False,
                                     transfer_mode=None if transfer is None else (*BINDING, transfer))


def front(journeys):
    return [(j["arrival_s"], tuple(leg["type"] for leg in j["legs"])) for j in journeys]


SEATED = ("access", "transit", "egress")
TRANSFERRED = ("access", "transit", "transfer", "egress")
# NaN grams in the multicriteria tables and a NaN rental factor are handed
# to the engines as they are; these are the fronts they answer with.
NAN_FRONT_ACCESS = [(29700, SEATED)]
NAN_FRONT_EGRESS = [(29700, SEATED), (29820, SEATED)]
NAN_FRONT_RENTAL = [(29419, TRANSFERRED)]

# How NaN answers: as +inf does with every infinite gram read as NaN (a NaN
# factor prices what +inf prices and compares as +inf does), as 0.0 does (a
# walking mode weighs nothing), or with the multicriteria front listed.
AS_INFINITY, AS_ZERO = "as +inf", "as 0.0"
# name: (the refused value's owner, its rule, the call with the value x,
# the answer NaN gives).
CASES = {
    "_pareto_street_rows modes factor": (
        "modes[1] ('bicycle') has an emission factor", FACTOR_RULE, lambda net, x: pareto(net, bike=x), AS_INFINITY),
    "_pareto_street_rows modes factor, egress": (
        "modes[1] ('bicycle') has an emission factor", FACTOR_RULE, lambda net, x: pareto(net, bike=x, egress=True),
        AS_INFINITY),
    "_pareto_street_rows modes factor of a walking mode": (
        "modes[0] ('walk') has an emission factor", FACTOR_RULE, lambda net, x: pareto(net, walk=x), AS_ZERO),
    "_pareto_street_rows transfer_mode factor": (
        "transfer_mode ('bicycle') has an emission factor", FACTOR_RULE,
        lambda net, x: pareto(net, transfer=x, reach=100.0), AS_INFINITY),
    "_cost_matrix_with_access access_rows emission_factor": (
        "access_rows[0][0] (stop 'A') has an emission factor", FACTOR_RULE, lambda net, x: cost(net, access=x),
        AS_INFINITY),
    "_cost_matrix_with_access egress_rows emission_factor": (
        "egress_rows[0][1] (stop 'C') has an emission factor", FACTOR_RULE, lambda net, x: cost(net, egress=x),
        AS_INFINITY),
    "_cost_matrix_with_access transfer_mode factor": (
        "transfer_mode ('bicycle') has an emission factor", FACTOR_RULE, lambda net, x: cost(net, transfer=x),
        AS_INFINITY),
    "_mc_route_with_access access grams, McRAPTOR": (
        "access[0] (stop 'A') has grams", GRAMS_RULE, lambda net, x: mc(net, access=x, router="raptor"),
        NAN_FRONT_ACCESS),
    "_mc_route_with_access access grams, McTBTR": (
        "access[0] (stop 'A') has grams", GRAMS_RULE, lambda net, x: mc(net, access=x, router="tbtr"),
        NAN_FRONT_ACCESS),
    "_mc_route_with_access egress grams, McRAPTOR": (
        "egress[1] (stop 'C') has grams", GRAMS_RULE, lambda net, x: mc(net, egress=x, router="raptor"),
        NAN_FRONT_EGRESS),
    "_mc_route_with_access egress grams, McTBTR": (
        "egress[1] (stop 'C') has grams", GRAMS_RULE, lambda net, x: mc(net, egress=x, router="tbtr"),
        NAN_FRONT_EGRESS),
    "_mc_route_with_access access grams with transfer_mode": (
        "access[0] (stop 'A') has grams", GRAMS_RULE, lambda net, x: mc(net, access=x, transfer=1.0),
        [(29419, TRANSFERRED)]),
    "_mc_route_with_access transfer_mode factor": (
        "transfer_mode ('bicycle') has an emission factor", FACTOR_RULE, lambda net, x: mc(net, transfer=x),
        NAN_FRONT_RENTAL),
}


def plain(value):
    """An answer as nested Python values, arrays as lists."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(plain(v) for v in value)
    return value


def same(a, b):
    """Equal answers, NaN equal to NaN (and, as in Python, -0.0 to 0.0)."""
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def infinite_as_nan(value):
    if isinstance(value, float):
        return math.nan if math.isinf(value) else value
    if isinstance(value, dict):
        return {k: infinite_as_nan(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(infinite_as_nan(v) for v in value)
    return value


def has_nan(value):
    if isinstance(value, float):
        return math.isnan(value)
    if isinstance(value, dict):
        value = list(value.values())
    return isinstance(value, (list, tuple)) and any(has_nan(v) for v in value)


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("value, shown", [(-1.0, "-1.0"), (-1e-300, "-1e-300"), (-math.inf, "-inf"),
                                          (-5e-324, "-5e-324")])
def test_a_negative_street_factor_or_gram_is_refused(net, name, value, shown):
    owner, rule, call, _ = CASES[name]
    with pytest.raises(ValueError) as raised:
        call(net, value)
    assert str(raised.value) == f"{owner} of '{shown}'; {rule}"


@pytest.mark.parametrize("name", CASES)
def test_negative_zero_answers_as_zero(net, name):
    call = CASES[name][2]
    assert same(plain(call(net, -0.0)), plain(call(net, 0.0)))


@pytest.mark.parametrize("name", CASES)
def test_nan_keeps_its_meaning(net, name):
    _, _, call, nan_answer = CASES[name]
    answer = plain(call(net, math.nan))
    if nan_answer == AS_INFINITY:
        expected = infinite_as_nan(plain(call(net, math.inf)))
        assert has_nan(expected) and same(answer, expected)
    elif nan_answer == AS_ZERO:
        assert same(answer, plain(call(net, 0.0)))
    else:
        assert front(answer) == nan_answer


def test_the_refusal_comes_before_any_search(net):
    far = (-29.0, -50.0)
    # Before the search of a mode refused on its turn and before "too far".
    modes = [("car", 600.0, False, None, 0.0), ("bicycle", 600.0, False, None, -1.0)]
    for latitude, longitude in (HERE, far):
        with pytest.raises(ValueError, match=r"^modes\[1\] \('bicycle'\) has an emission factor of '-1.0'; "):
            net._pareto_street_rows(latitude, longitude, False, modes, exclude_stops=["nowhere"])
    # Modes in declared order, then the transfer mode.
    with pytest.raises(ValueError, match=r"^modes\[0\] \('walk'\) "):
        net._pareto_street_rows(*HERE, False, [("walk", 9.0, False, None, -2.0), ("bicycle", 9.0, False, ["x"], -1.0)],
                                transfer_mode=("bicycle", 1.0, -1.0))
    with pytest.raises(ValueError, match=r"^transfer_mode \('e_bike'\) has an emission factor of '-inf'; "):
        net._pareto_street_rows(*HERE, False, [("bicycle", 9.0, False, ["x"], 1.0)], transfer_mode=("e_bike", 1.0,
                                                                                                    -math.inf))


def test_the_refusals_take_their_place_in_the_check_order(net):
    """After the argument checks that come first and the trip factors;
    access before egress before the transfer mode; before the stops, the
    time, the date, the transfer set and the direct mode."""
    bad = cell("A", 0, factor=-1.0)
    with pytest.raises(ValueError, match="^reduced rows and coordinates must align$"):
        net._cost_matrix_with_access([[bad]], [], [HERE], [THERE], DATE, "07:59:00", FACTORS, 600.0, 7)
    with pytest.raises(ValueError, match="^trip 'T1' has an emission factor of '-1.0'; "):
        net._cost_matrix_with_access([[bad]], [[bad]], [HERE], [THERE], DATE, "07:59:00", [("T1", -1.0)], 600.0, 7)
    later_faults = dict(departure="8", date="bad", transfer_mode=("bicycle", 1.0, -1.0), direct_mode="car")
    with pytest.raises(ValueError, match=r"^access_rows\[0\]\[1\] \(stop 'x'\) has an emission factor of '-1.0'; "):
        net._cost_matrix_with_access([[cell("x", 0), ("x", 0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, False)]], [[bad]],
                                     [HERE], [THERE], factors=FACTORS, walk_budget=600.0, max_transfers=7,
                                     **later_faults)
    with pytest.raises(ValueError, match=r"^egress_rows\[1\]\[0\] \(stop 'y'\) "):
        net._cost_matrix_with_access([[cell("A", 0)]], [[cell("y", 0)], [cell("y", 0, factor=-math.inf)]], [HERE],
                                     [THERE, THERE], factors=FACTORS, walk_budget=600.0, max_transfers=7,
                                     **later_faults)
    with pytest.raises(ValueError, match=r"^transfer_mode \('bicycle'\) "):
        net._cost_matrix_with_access([[cell("z", 0)]], [[cell("z", 0)]], [HERE], [THERE], factors=FACTORS,
                                     walk_budget=600.0, max_transfers=7, **later_faults)

    def route(**overrides):
        kwargs = dict(access=[("A", 0, -1.0, False)], egress=[("D", 0, -1.0)], date=DATE, departure="07:59:00",
                      trip_factors=FACTORS, max_transfers=7, bucket=1.0, transfer_mode=("bicycle", 1.0, -1.0))
        return net._mc_route_with_access(**dict(kwargs, **overrides))

    with pytest.raises(ValueError, match="^bucket must be a positive number of grams$"):
        route(bucket=0.0)
    with pytest.raises(ValueError, match="^street_policy transfers= multicriteria queries run on McRAPTOR$"):
        route(router="tbtr")
    with pytest.raises(ValueError, match="^trip 'T2' has an emission factor of '-1.0'; "):
        route(trip_factors=[("T2", -1.0)])
    later_faults = dict(departure="8", date="bad")
    refused = r"^access\[0\] \(stop 'x'\) has grams of '-1.0'; " + re.escape(GRAMS_RULE) + "$"
    with pytest.raises(ValueError, match=refused):
        route(access=[("x", 0, -1.0, False)], **later_faults)
    with pytest.raises(ValueError, match=r"^egress\[0\] \(stop 'y'\) has grams of '-1e-300'; "):
        route(access=[("x", 0, 0.0, False)], egress=[("y", 0, -1e-300)], **later_faults)
    with pytest.raises(ValueError, match=r"^transfer_mode \('bicycle'\) has an emission factor of '-1.0'; "):
        route(access=[("x", 0, 0.0, False)], egress=[("y", 0, 0.0)], **later_faults)


def installed_state(net):
    return (net._mode_transfer_binding, net._carriage_transfer_binding, net._transfers_generation,
            net._streets_generation, net._transfer_edges(), net.mctbtr_transfer_count, net._multimodal_checksum,
            net._day_timetable_cache, net._tbtr_day_cache, net._artifact_checksum())


def test_a_refused_call_leaves_the_network_as_it_was(tmp_path):
    net = lattice_network(tmp_path)
    answers = {name: plain(call(net, 1.0)) for name, (_, _, call, _) in CASES.items()}
    before = installed_state(net)
    for owner, _, call, _ in CASES.values():
        with pytest.raises(ValueError, match="^" + re.escape(owner)):
            call(net, -1.0)
    assert installed_state(net) == before
    for name, (_, _, call, _) in CASES.items():
        assert same(plain(call(net, 1.0)), answers[name]), name
