"""The fare-tables dictionary and the fare probe: every parse error with its
exact text and type, and pricing under both forms."""

import math

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork

from conftest import write_feed_dir
from feeds import grid_feed

NO_TYPE = 4294967295
NO_ZONE = 4294967295


@pytest.fixture(scope="module")
def network(tmp_path_factory):
    """Routes R1 and R2 (positions 0 and 1) over six stops."""
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed()))])


def rules(**changes):
    """Two fare types: type 0 (route R1, 2.0) discounts into a pair fare,
    type 1 (route R2, 3.0) rides on free after itself."""
    tables = {
        "route_type": [0, 1],
        "route_fare": [2.0, 3.0],
        "unlimited_transfers": [False, True],
        "allow_same_route": [False, False],
        "pair_fare": [3.0, 4.0, 4.5, 5.0],
        "max_discounted_transfers": 1,
        "transfer_allowance": 3600.0,
        "fare_cap": math.nan,
    }
    tables.update(changes)
    return {key: value for key, value in tables.items() if value is not DROP}


def zones(**changes):
    tables = {"stop_zone": [0, 0, 1, 127, NO_ZONE, 3], "products": [(2.5, 1, 3600.0, NO_TYPE)]}
    tables.update(changes)
    return {key: value for key, value in tables.items() if value is not DROP}


DROP = object()

ERRORS = [
    ({}, ValueError, 'fare tables are missing "route_type"'),
    (rules(route_fare=DROP, fare_cap=DROP), ValueError, 'fare tables are missing "route_fare"'),
    # the lengths are compared only once all eight keys are read
    (rules(route_type=[0], fare_cap=DROP), ValueError, 'fare tables are missing "fare_cap"'),
    (rules(pair_fare=DROP), ValueError, 'fare tables are missing "pair_fare"'),
    (rules(route_type=[0, 1, 1]), ValueError, "the fare tables' route arrays must cover every route"),
    (rules(route_fare=[2.0]), ValueError, "the fare tables' route arrays must cover every route"),
    (rules(allow_same_route=[False]), ValueError, "the fare tables' type arrays disagree on the type count"),
    (rules(pair_fare=[1.0, 2.0, 3.0]), ValueError, "the fare tables' type arrays disagree on the type count"),
    (rules(route_type=[0, 2]), ValueError, "the fare tables' route types must index the type arrays"),
    (rules(route_type="ab"), TypeError, None),
    (rules(route_type=[0, -1]), OverflowError, None),
    (rules(route_type=[0, 2**32]), OverflowError, None),
    (rules(unlimited_transfers=[0, 1]), TypeError, None),
    (rules(allow_same_route=[True, 1]), TypeError, None),
    (rules(max_discounted_transfers=-1), OverflowError, None),
    (rules(transfer_allowance="60"), TypeError, None),
    (rules(fare_cap=None), TypeError, None),
    (zones(stop_zone=[0] * 5), ValueError, "the fare tables' stop_zone must cover every stop"),
    # the length check comes before the zone scan
    (zones(stop_zone=[200] * 5), ValueError, "the fare tables' stop_zone must cover every stop"),
    (zones(stop_zone=[0, 0, 128, 0, 0, 0]), ValueError, "fare zone indexes must stay below 128"),
    (zones(stop_zone=[0, 0, 4294967294, 0, 0, 0]), ValueError, "fare zone indexes must stay below 128"),
    (zones(products=DROP), ValueError, 'fare tables are missing "products"'),
    (zones(products=[(1.0, 2**128, 60.0, 1)]), OverflowError, None),
    (zones(products=[(1.0, -1, 60.0, 1)]), OverflowError, None),
    (zones(products=[[1.0, 1, 60.0, 1]]), TypeError, None),
    (zones(products=[(1.0, 1, 60.0)]), TypeError, None),
    (zones(products=[(1.0, 1, 60.0, 1, 1)]), TypeError, None),
    (zones(products="products"), TypeError, None),
    (zones(products=[(1.0, 1.5, 60.0, 1)]), TypeError, None),
    (zones(products=[(1.0, 1, 60.0, 2**32)]), OverflowError, None),
]


@pytest.mark.parametrize("fares, error, message", ERRORS)
def test_fare_table_errors(network, fares, error, message):
    with pytest.raises(error) as raised:
        network._fare_probe(fares, [(0, 0)])
    if message is not None:
        assert str(raised.value) == message


@pytest.mark.parametrize(
    "fares, legs, error, message",
    [
        ([], [], TypeError, "argument 'fares'"),
        (None, [], TypeError, "argument 'fares'"),
        (rules(), "ab", TypeError, "argument 'legs'"),
        (rules(), [(0, -1)], OverflowError, None),
        (rules(), [(0, 1, 2)], TypeError, "argument 'legs'"),
        # conversion first, then the tables, then the route positions
        ({}, [(9, 0)], ValueError, 'fare tables are missing "route_type"'),
        (rules(), [(0, 0), (2, 60)], ValueError, "route position 2 is out of range"),
        (rules(), [(4294967295, 0)], ValueError, "route position 4294967295 is out of range"),
        (zones(), [(2, 0)], ValueError, "route position 2 is out of range"),
    ],
)
def test_probe_argument_errors(network, fares, legs, error, message):
    with pytest.raises(error) as raised:
        network._fare_probe(fares, legs)
    if message is not None:
        assert str(raised.value).startswith(message), str(raised.value)


@pytest.mark.parametrize(
    "fares, legs, price",
    [
        (rules(), [], 0.0),
        (rules(), [(0, 0)], 2.0),
        (rules(), [(0, 0), (1, 600)], 4.0),  # pair fare of (0, 1)
        (rules(), [(0, 0), (1, 3601)], 5.0),  # past the allowance: two full fares
        (rules(), [(0, 0), (0, 60)], 4.0),  # type 0 may not discount onto the same route
        (rules(allow_same_route=[True, False]), [(0, 0), (0, 60)], 3.0),
        (rules(), [(1, 0), (1, 60), (1, 9000)], 3.0),  # type 1 rides on free
        (rules(), [(0, 0), (1, 60), (0, 120)], 6.0),  # one discount only
        (rules(max_discounted_transfers=2), [(0, 0), (1, 60), (0, 120)], 5.5),
        (rules(pair_fare=[3.0, math.nan, 4.5, 5.0]), [(0, 0), (1, 60)], 5.0),
        (rules(fare_cap=4.5), [(0, 0), (1, 3601)], 4.5),  # a low cap
        (rules(fare_cap=math.nan), [(0, 0), (1, 3601)], 5.0),  # NaN: no cap
        (rules(route_type=[NO_TYPE, 1]), [(0, 0), (1, 60)], math.nan),
        (rules(route_type=[1, NO_TYPE]), [(0, 0), (1, 60)], math.nan),
        (rules(route_fare=[math.nan, 3.0]), [(1, 0)], 3.0),  # prices pass unchecked
        # no fare types at all: valid, and every ride unpriceable
        (rules(route_type=[NO_TYPE, NO_TYPE], unlimited_transfers=[], allow_same_route=[], pair_fare=[]), [], 0.0),
        (rules(route_type=[NO_TYPE, NO_TYPE], unlimited_transfers=[], allow_same_route=[], pair_fare=[]),
         [(0, 0)], math.nan),
        # NumPy arrays element by element, NumPy bools as booleans
        (rules(route_type=np.array([0, 1], dtype=np.uint32), route_fare=np.array([2.0, 3.0]),
               unlimited_transfers=np.array([False, True]), allow_same_route=[np.bool_(False), np.bool_(False)],
               max_discounted_transfers=np.uint32(1)), [(0, 0), (1, 60)], 4.0),
        (rules(pair_fare=(3.0, 4.0, 4.5, 5.0)), [(0, 0), (1, 60)], 4.0),
        # zone form: every boarding rides from stop 0 (zone 0) to stop 0
        (zones(), [], 0.0),
        (zones(), [(0, 0), (1, 100)], 2.5),
        (zones(), [(0, 0), (1, 4000)], 5.0),  # past the validity: a second ticket
        (zones(products=[]), [(0, 0)], math.nan),
        (zones(products=[]), [], 0.0),
        (zones(products=((2.5, 2**127, 3600.0, 1),)), [(0, 0)], math.nan),
        (zones(stop_zone=[127, 0, 0, 0, 0, 0], products=[(2.5, 2**127, 3600.0, 1)]), [(0, 0)], 2.5),
        (zones(stop_zone=[127, 0, 0, 0, 0, 0], products=[(2.5, 2**128 - 1, 3600.0, 1)]), [(0, 0)], 2.5),
        (zones(stop_zone=[NO_ZONE, 0, 0, 0, 0, 0]), [(0, 0)], math.nan),
        # "stop_zone" picks the zone form: the rule keys are never read
        (zones(route_type="junk", fare_cap=None, pair_fare=[[1]]), [(0, 0)], 2.5),
    ],
)
def test_probe_prices(network, fares, legs, price):
    result = network._fare_probe(fares, legs)
    assert isinstance(result, float)
    assert result == price or (math.isnan(result) and math.isnan(price)), result


def test_keyword_call_and_fresh_parse(network):
    tables = rules()
    assert network._fare_probe(fares=tables, legs=[(0, 0)]) == 2.0
    tables["route_fare"] = [7.0, 3.0]  # parsed again on every call, nothing cached
    assert network._fare_probe(tables, [(0, 0)]) == 7.0


def model_price(fares, legs):
    """The rule pricing as the fare tables' documentation words it."""
    if not legs:
        return 0.0
    types = len(fares["unlimited_transfers"])
    kind = [fares["route_type"][route] for route, _ in legs]
    if any(k == NO_TYPE for k in kind):
        return math.nan
    total = base = fares["route_fare"][legs[0][0]]
    previous_type, previous_route, paid_at, discounts = kind[0], legs[0][0], legs[0][1], 0
    for (route, time), this_type in zip(legs[1:], kind[1:]):
        fare = fares["route_fare"][route]
        if this_type == previous_type and fares["unlimited_transfers"][this_type]:
            base, previous_route = fare, route
            continue
        pair = fares["pair_fare"][previous_type * types + this_type]
        same_route_barred = (this_type == previous_type and not fares["allow_same_route"][this_type]
                             and route == previous_route)
        if (discounts < fares["max_discounted_transfers"] and not math.isnan(pair)
                and time - paid_at <= fares["transfer_allowance"] and not same_route_barred):
            total += pair - base
            discounts += 1
        else:
            total += fare
        base, previous_type, previous_route, paid_at = fare, this_type, route, time
    cap = fares["fare_cap"]
    if math.isnan(total):
        return math.nan
    return total if math.isnan(cap) else min(total, cap)


@pytest.fixture(scope="module")
def porto_alegre():
    from poa_fares import porto_alegre_fares, porto_alegre_network

    net, _ = porto_alegre_network()
    return net, porto_alegre_fares(net)


def test_porto_alegre_fares(porto_alegre):
    net, fares = porto_alegre
    position = {route_id: i for i, (route_id, _, _) in enumerate(net.routes)}
    bus_a, bus_b, bus_c = position["0:1112"], position["0:149"], position["0:165"]
    metro, aero = position["1:LINHA1"], position["1:LINHAAERO"]
    half_hour = 1800
    assert net._fare_probe(fares, [(bus_a, 46800)]) == 4.8
    assert net._fare_probe(fares, [(bus_a, 46800), (bus_b, 46800 + half_hour)]) == 7.2
    assert net._fare_probe(fares, [(bus_a, 46800), (bus_b, 48600), (bus_c, 49000)]) == pytest.approx(12.0, abs=1e-12)
    assert net._fare_probe(fares, [(bus_a, 46800), (bus_a, 48600)]) == 9.6
    assert net._fare_probe(fares, [(bus_a, 46800), (metro, 47400)]) == pytest.approx(8.37, abs=1e-12)
    assert net._fare_probe(fares, [(metro, 46800), (aero, 47400)]) == 4.5
    assert net._fare_probe(fares, [(metro, 46800), (metro, 50000)]) == 4.5
    # past the hour's allowance the second bus pays in full
    assert net._fare_probe(fares, [(bus_a, 46800), (bus_b, 46800 + 3601)]) == 9.6


def test_porto_alegre_fares_match_the_documented_rules(porto_alegre):
    import random

    net, fares = porto_alegre
    rng = random.Random(43)
    position = {route_id: i for i, (route_id, _, _) in enumerate(net.routes)}
    # the two metro lines and two buses often, every other route now and then
    favoured = [position[r] for r in ("0:1112", "0:149", "1:LINHA1", "1:LINHAAERO")]
    routes = len(net.routes)
    for _ in range(1000):
        clock = rng.randrange(40000, 60000)
        legs = []
        for _ in range(rng.randrange(0, 6)):
            legs.append((rng.choice(favoured) if rng.random() < 0.7 else rng.randrange(routes), clock))
            clock += rng.choice([0, 600, 1800, 3600, 3601, 5000])
        native, model = net._fare_probe(fares, legs), model_price(fares, legs)
        assert native == model or (math.isnan(native) and math.isnan(model)), legs


def test_zone_fares_refused_on_a_network_without_stops(tmp_path):
    """Zone pricing reads stop 0's zone, which a stopless network lacks."""
    from feeds import AGENCY, CALENDAR

    files = {"agency.txt": AGENCY, "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n",
             "routes.txt": "route_id,route_short_name,route_type\nR1,1,3\n",
             "trips.txt": "route_id,service_id,trip_id\n",
             "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n",
             "calendar.txt": CALENDAR}
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    for legs in ([], [(0, 0)]):
        with pytest.raises(ValueError, match="^zone fares need at least one stop$"):
            net._fare_probe({"stop_zone": [], "products": [(1.0, 1, 60.0, 1)]}, legs)
    assert net._fare_probe(rules(route_type=[0], route_fare=[2.0]), [(0, 0)]) == 2.0
