"""The street policies' own emission inputs as every call that takes them
reads them: a negative street-mode factor, transfer-mode factor, cell factor
or seed grams is refused before any search, naming the argument, with the
wording of the trip factors' refusal; NaN means unknown grams, which answer
as +inf does (never better than known grams, never priced as 0), and -0.0
answers as 0.0 does, 0.0 grams included. A cell's metres that are negative
or not finite are refused the same way. On a tiny street lattice with four
stops, walking and multimodal streets and the bicycle mode-transfer set."""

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


# How NaN answers: as +inf does with every infinite gram read as NaN (a NaN
# factor prices what +inf prices and compares as +inf does: the tables
# report NaN grams, the multicriteria searches keep a journey of unknown
# grams only where no known one arrives as early), or as 0.0 does (a
# walking mode weighs nothing).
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
        AS_INFINITY),
    "_mc_route_with_access access grams, McTBTR": (
        "access[0] (stop 'A') has grams", GRAMS_RULE, lambda net, x: mc(net, access=x, router="tbtr"),
        AS_INFINITY),
    "_mc_route_with_access egress grams, McRAPTOR": (
        "egress[1] (stop 'C') has grams", GRAMS_RULE, lambda net, x: mc(net, egress=x, router="raptor"),
        AS_INFINITY),
    "_mc_route_with_access egress grams, McTBTR": (
        "egress[1] (stop 'C') has grams", GRAMS_RULE, lambda net, x: mc(net, egress=x, router="tbtr"),
        AS_INFINITY),
    "_mc_route_with_access access grams with transfer_mode": (
        "access[0] (stop 'A') has grams", GRAMS_RULE, lambda net, x: mc(net, access=x, transfer=1.0),
        AS_INFINITY),
    "_mc_route_with_access transfer_mode factor": (
        "transfer_mode ('bicycle') has an emission factor", FACTOR_RULE, lambda net, x: mc(net, transfer=x),
        AS_INFINITY),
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


def same(a, b, signed=False):
    """Equal answers, NaN equal to NaN (and, as in Python, -0.0 to 0.0
    unless `signed`)."""
    if isinstance(a, float) and isinstance(b, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and (not signed or math.copysign(1.0, a) == math.copysign(1.0, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k], signed) for k in a)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y, signed) for x, y in zip(a, b))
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
    assert same(plain(call(net, -0.0)), plain(call(net, 0.0)), signed=True)


def is_journey_list(answer):
    return isinstance(answer, list) and all(isinstance(j, dict) and "legs" in j for j in answer)


@pytest.mark.parametrize("name", CASES)
def test_nan_means_unknown_grams(net, name):
    _, _, call, nan_answer = CASES[name]
    answer = plain(call(net, math.nan))
    if nan_answer == AS_ZERO:
        assert same(answer, plain(call(net, 0.0)))
        return
    expected = infinite_as_nan(plain(call(net, math.inf)))
    assert same(answer, expected)
    # The tables report the unknown grams; the journeys carry none.
    assert has_nan(expected) or is_journey_list(answer)


SEATED = ("access", "transit", "egress")
TRANSFERRED = ("access", "transit", "transfer", "egress")


def test_a_nan_rental_factor_never_prices_the_rides_at_zero(net):
    """The fastest journey rides a rental; at 0 g/m it is also the cleanest
    and alone on the front. Priced at a positive factor the seated rides
    join it, and a slower, shorter rental; at +inf or NaN (grams nobody
    knows) every rental weighs the same, so only the fastest of them stays
    beside the seated rides."""
    fastest, seated = [(29419, TRANSFERRED)], [(29700, SEATED), (29820, SEATED)]
    fronts = {factor: front(mc(net, transfer=factor)) for factor in (0.0, 0.5, 1.0, math.inf, math.nan)}
    assert fronts[0.0] == fastest
    for factor in (0.5, 1.0):
        assert fronts[factor] == fastest + [(29512, TRANSFERRED)] + seated, factor
    for factor in (math.inf, math.nan):
        assert fronts[factor] == fastest + seated, factor
    # Every street-policy input reads the NaN factor alike: unknown grams.
    priced = cost(net, transfer=math.nan)
    assert any(math.isnan(g) for g in priced["emissions"])
    rows = pareto(net, transfer=math.nan, reach=100.0)
    assert any(math.isnan(row[2]) and row[11] for row in rows)


@pytest.mark.parametrize("side", ["access", "egress"])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_nan_seed_grams_never_fall_into_the_lowest_bucket(net, side, router):
    """A table row of unknown grams seeds journeys that stay on the front
    only where no journey of known grams arrives as early: as grams of +inf,
    never as 0."""
    answer = front(mc(net, router=router, **{side: math.nan}))
    assert answer == front(mc(net, router=router, **{side: math.inf}))
    assert answer == front(mc(net, router=router, **{side: 1e12}))
    assert answer != front(mc(net, router=router, **{side: 0.0}))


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


# A cell's metre fields by tuple position; every other field of the cell
# stays as `cell` makes it.
METRE_FIELDS = {"vehicle_network_m": 2, "vehicle_connector_m": 3, "walk_m": 4, "transfer_network_m": 6,
                "transfer_total_m": 7}
METRES_RULE = "metres must be finite and not negative"


def with_metres(stop, field, metres):
    fields = list(cell(stop, 30))
    fields[METRE_FIELDS[field]] = metres
    return tuple(fields)


def cost_with_metres(net, side, field, metres, **overrides):
    """The cost matrix with one metre value of the second cell of the
    first access or egress row set to `metres`."""
    access = [cell("A", 60), with_metres("B", field, metres) if side == "access_rows" else cell("B", 30)]
    egress = [cell("D", 30), with_metres("C", field, metres) if side == "egress_rows" else cell("C", 30)]
    kwargs = dict(date=DATE, departure="07:59:00", transfer_mode=(*BINDING, 1.0))
    kwargs.update(overrides)
    return net._cost_matrix_with_access([access], [egress], [HERE], [THERE], factors=FACTORS, walk_budget=1800.0,
                                        max_transfers=7, **kwargs)


@pytest.mark.parametrize("side, stop", [("access_rows", "B"), ("egress_rows", "C")])
@pytest.mark.parametrize("field", METRE_FIELDS)
@pytest.mark.parametrize("metres, shown", [(-500.0, "-500.0"), (-5e-324, "-5e-324"), (math.nan, "NaN"),
                                           (math.inf, "inf"), (-math.inf, "-inf")])
def test_a_cell_metre_that_cannot_be_is_refused(net, side, stop, field, metres, shown):
    expected = f"{side}[0][1] (stop '{stop}') has a {field} of '{shown}'; {METRES_RULE}"
    with pytest.raises(ValueError) as raised:
        cost_with_metres(net, side, field, metres)
    assert str(raised.value) == expected
    # Before the departure, the date and the transfer set are looked at.
    with pytest.raises(ValueError) as raised:
        cost_with_metres(net, side, field, metres, departure="8", date="bad", transfer_mode=("car", 1.0, 1.0))
    assert str(raised.value) == expected


@pytest.mark.parametrize("side", ["access_rows", "egress_rows"])
@pytest.mark.parametrize("field", METRE_FIELDS)
def test_a_cell_metre_of_negative_zero_answers_as_zero(net, side, field):
    answer = plain(cost_with_metres(net, side, field, -0.0))
    assert same(answer, plain(cost_with_metres(net, side, field, 0.0)), signed=True)
    assert len(answer["from"]) == 1


def test_a_cell_is_checked_in_tuple_order_access_before_egress(net):
    bad = ("A", 0, 1.0, -1.0, math.nan, -1.0, math.inf, -2.0, False)
    fields = list(bad)
    for position, message in [(3, r"a vehicle_connector_m of '-1.0'"), (4, r"a walk_m of 'NaN'"),
                              (5, r"an emission factor of '-1.0'"), (6, r"a transfer_network_m of 'inf'"),
                              (7, r"a transfer_total_m of '-2.0'")]:
        with pytest.raises(ValueError, match=r"^access_rows\[0\]\[0\] \(stop 'A'\) has " + message):
            net._cost_matrix_with_access([[tuple(fields)]], [[bad]], [HERE], [THERE], DATE, "07:59:00", FACTORS,
                                         600.0, 7)
        fields[position] = 0.0
    with pytest.raises(ValueError, match=r"^egress_rows\[0\]\[0\] \(stop 'A'\) has a vehicle_connector_m of "):
        net._cost_matrix_with_access([[tuple(fields)]], [[bad]], [HERE], [THERE], DATE, "07:59:00", FACTORS, 600.0, 7)
