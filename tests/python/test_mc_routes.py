"""Multicriteria routes between stops and between points and the exhaustive
Pareto oracle, on a fixture where a faster line emits more than a slower
one: the check order, both engines, the walking-only journey and the
door-to-door branch under a whole-day McULTRA set."""

import math

import pytest

from mc_fixture import A, B, DATE, FACTORS, M, clock, mc_network


@pytest.fixture
def net(tmp_path):
    return mc_network(tmp_path, streets=True)


def summary(journeys):
    return [(j["departure_s"], j["arrival_s"], j["rides"],
             tuple(leg.get("trip_id") for leg in j["legs"] if leg["type"] == "transit")) for j in journeys]


def stops_call(net, **overrides):
    kwargs = dict(from_stop="A", to_stop="B", date=DATE, departure="08:00:00", factors=FACTORS, geometries=False)
    kwargs.update(overrides)
    return net.mc_route_between_stops(**kwargs)


def points_call(net, **overrides):
    kwargs = dict(origin=A, destination=B, date=DATE, departure="08:00:00", factors=FACTORS, geometries=False)
    kwargs.update(overrides)
    return net.mc_route_between_coordinates(**kwargs)


def test_fast_dirty_and_slow_clean_lines_on_both_engines(net):
    expected = [(clock("08:00:00"), clock("08:10:00"), 1, ("N0",)),
                (clock("08:00:00"), clock("08:15:00"), 1, ("F0",)),
                (clock("08:00:00"), clock("08:25:00"), 1, ("S0",))]
    assert summary(stops_call(net, router="raptor")) == expected
    # McTBTR builds a set for the call, then borrows the cached one.
    assert summary(stops_call(net, router="tbtr")) == expected
    net.compute_mctbtr_transfers(DATE, FACTORS)
    assert summary(stops_call(net)) == expected
    # Over a window, sorted by departure, then arrival, then rides; the two
    # engines agree on the values they find.
    raptor = summary(stops_call(net, router="raptor", window=3600))
    tbtr = summary(stops_call(net, router="tbtr", window=3600))
    assert raptor == sorted(raptor) and tbtr == sorted(tbtr)
    assert [r[:3] for r in raptor] == [t[:3] for t in tbtr]
    assert {r[3] for r in raptor} >= {("F0",), ("S0",), ("F1",), ("S1",)}
    # max_options does not change a McTBTR answer; a window of 0 finds nothing.
    assert summary(stops_call(net, router="tbtr", max_options=1)) == expected
    assert stops_call(net, window=0) == [] and points_call(net, window=0, max_walking_time=0.0) == []


def test_journey_dicts_are_those_of_route_between_stops(net):
    [first] = stops_call(net, router="raptor", max_slower=0, geometries=True)
    assert list(first) == ["departure_s", "arrival_s", "rides", "legs"]
    plain = net.route_between_stops("A", "B", DATE, "08:00:00")
    assert first == plain[0]


BAD = "not-a-date"


@pytest.mark.parametrize("overrides, error, message", [
    (dict(bucket=0.0, router="bad"), ValueError, "bucket must be a positive number of grams"),
    (dict(bucket=math.nan, router="bad"), ValueError, "bucket must be a positive number of grams"),
    (dict(bucket=math.inf), ValueError, "bucket must be a positive number of grams"),
    (dict(bucket=-1.0), ValueError, "bucket must be a positive number of grams"),
    (dict(router="TBTR", slack=-1.0), ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"TBTR\""),
    (dict(slack=-1.0, max_options=0), ValueError, "slack must be a non-negative number of seconds"),
    (dict(slack=math.nan), ValueError, "slack must be a non-negative number of seconds"),
    (dict(max_options=0, router="tbtr", slack=1.0), ValueError, "max_options must be a positive integer"),
    (dict(router="tbtr", slack=1.0, banned_routes=["F"]), ValueError,
     "relaxed candidates (slack > 0) require router='raptor'"),
    (dict(router="tbtr", route_penalties=[("F", 60)], exclude_stops=["nope"]), ValueError,
     "route bans/penalties (diverse candidates) require router='raptor'"),
    (dict(router="tbtr", banned_routes=["F"]), ValueError,
     "route bans/penalties (diverse candidates) require router='raptor'"),
    (dict(exclude_stops=["nope"], max_slower=5, slack=1.0), KeyError, "unknown stop_id 'nope'"),
    (dict(router="tbtr", exclude_trips=["F0"], max_slower=5, slack=0.0), ValueError,
     "route/trip/stop exclusions require router='raptor'"),
    (dict(max_slower=5, slack=0.5, from_stop="nope"), ValueError, "max_slower requires strict pareto candidates"),
    (dict(max_slower=5, banned_routes=["F"]), ValueError, "max_slower requires strict pareto candidates"),
    (dict(from_stop="nope", date=BAD), KeyError, "unknown stop_id 'nope'"),
    (dict(to_stop="nope", from_stop="nope2"), KeyError, "unknown stop_id 'nope2'"),
    (dict(departure="8:00", date=BAD), ValueError, "invalid time '8:00': expected HH:MM:SS"),
    (dict(date=BAD), ValueError, None),
    (dict(route_penalties=[("F", -1)]), OverflowError, None),
    (dict(exclude_stops="A"), TypeError, None),
])
def test_stop_route_checks_in_order(net, overrides, error, message):
    with pytest.raises(error) as raised:
        stops_call(net, **overrides)
    if message is not None:
        text = raised.value.args[0] if error is KeyError else str(raised.value)
        assert text == message
    if overrides.get("date") == BAD and error is ValueError and message is None:
        assert str(raised.value).startswith(f"invalid date '{BAD}'")


def test_stop_route_checks_that_pass(net, tmp_path):
    # -0.0 slack is not negative; max_slower with only exclusions is strict.
    assert stops_call(net, slack=-0.0, router="tbtr")
    assert stops_call(net, max_slower=0, exclude_trips=["N0"]) == stops_call(net, max_slower=0, router="raptor",
                                                                              exclude_routes=["N"])
    # An excluded endpoint answers [] before the date and time are read.
    assert stops_call(net, exclude_stops=["A"], date=BAD, departure="x") == []
    assert stops_call(net, exclude_stops=["B"], date=BAD) == []
    # Trip distances are checked before the stops are resolved.
    bare = mc_network(tmp_path / "bare", distances=False)
    for call in (lambda: stops_call(bare, from_stop="nope"),
                 lambda: bare.pareto_oracle("nope", "B", DATE, "08:00:00", FACTORS),
                 lambda: points_call(bare)):
        with pytest.raises(ValueError, match="^no trip distances installed; build the network with trip distances"):
            call()


def test_slack_bans_and_penalties_run_on_mcraptor(net):
    fastest = summary(stops_call(net, router="raptor"))
    assert summary(stops_call(net, banned_routes=["N", "nope"])) == fastest[1:]
    assert summary(stops_call(net, route_penalties=[("N", 2**64 - 1)], banned_routes=["N"])) == fastest[1:]
    # Under "auto" they never take a cached McTBTR set.
    net.compute_mctbtr_transfers(DATE, FACTORS)
    assert summary(stops_call(net, banned_routes=["N"])) == fastest[1:]
    assert len(stops_call(net, slack=0.49)) >= len(fastest)


def test_oracle_points(net):
    at_eight = net.pareto_oracle("A", "B", DATE, "08:00:00", FACTORS)
    # S0 alone and S0 then X0 reach B at 08:25 with 100 g: one point, one ride.
    assert at_eight == [(clock("08:10:00"), 10000.0, 1), (clock("08:15:00"), 1000.0, 1),
                        (clock("08:25:00"), 100.0, 1)]
    assert at_eight == sorted(at_eight)
    # N0 without a finite factor is never ridden.
    for factor in (math.nan, math.inf, None):
        factors = [f for f in FACTORS if f[0] != "N0"] + ([("N0", factor)] if factor is not None else [])
        assert net.pareto_oracle("A", "B", DATE, "08:00:00", factors) == at_eight[1:]
    assert net.pareto_oracle("B", "A", DATE, "08:00:00", FACTORS) == []
    assert net.pareto_oracle(origin="A", destination="M", date=DATE, departure="08:00:00", factors=FACTORS,
                             max_transfers=0) == [(clock("08:12:30"), 50.0, 1)]
    with pytest.raises(KeyError):
        net.pareto_oracle("A", "nope", BAD, "08:00:00", FACTORS)
    with pytest.raises(ValueError, match="^invalid time 'x'"):
        net.pareto_oracle("A", "B", BAD, "x", FACTORS)


def test_a_factor_whose_grams_overflow_counts_as_no_factor_in_every_router(net):
    # 1e300 g/km on N0's 10 km gives 1e301 g, which the microgram rounding
    # (a product by 1e6) takes past the largest double; 1e307 overflows the
    # ride itself. Every router answers as if N0 had no factor.
    from test_arrive_by_reaches import same

    def answers(factors):
        net.compute_mctbtr_transfers(DATE, factors)
        out = [net.pareto_oracle("A", "B", DATE, "08:00:00", factors)]
        for router in ("raptor", "tbtr"):
            out.append(summary(stops_call(net, factors=factors, router=router)))
            out.append(net.mc_frontier_table(["A"], ["B", "M"], DATE, "08:00:00", factors, 1800, router=router))
        out.append(net.travel_cost_matrix(["A"], DATE, "08:00:00", factors))
        out.append(net.least_cost_matrix(["A"], DATE, "08:00:00", 1800, factors))
        return out

    without = answers([f for f in FACTORS if f[0] != "N0"] + [("N0", math.nan)])
    assert ("N0",) not in [trips for _, _, _, trips in without[1]]
    for factor in (1e300, 1e307):
        overflowing = answers([f for f in FACTORS if f[0] != "N0"] + [("N0", factor)])
        assert all(same(a, b) for a, b in zip(overflowing, without)), factor


def walk_seconds(net, speed):
    """The walking-only journey's seconds from A to B at this speed."""
    walk = points_call(net, walking_speed_kmph=speed, max_walking_time=1e9)[0]
    assert walk["rides"] == 0
    return walk["arrival_s"] - walk["departure_s"]


def test_walking_only_journey(net):
    # Identical points: the walk of 0 s alone.
    [only] = points_call(net, destination=A)
    assert (only["departure_s"], only["arrival_s"], only["rides"]) == (clock("08:00:00"),) * 2 + (0,)
    assert [leg["type"] for leg in only["legs"]] == ["walk"]
    # The walk is too long by default; with a longer cutoff it leads and
    # every (faster) transit journey stays.
    transit = summary(points_call(net))
    assert all(rides > 0 for _, _, rides, _ in transit)
    longer = summary(points_call(net, max_walking_time=20000.0))
    assert longer[0][2] == 0 and longer[1:] == transit
    # max_slower 0 with a faster transit journey omits the walk; the kept
    # journeys are the fastest ones of the departure.
    assert all(r > 0 for _, _, r, _ in summary(points_call(net, max_walking_time=20000.0, max_slower=0)))
    # A journey exactly as long as the walk is dropped: find the speed at
    # which the walk takes N0's 600 s.
    low, high = 3.6, 200.0
    while high - low > 1e-9:
        middle = (low + high) / 2
        low, high = (middle, high) if walk_seconds(net, middle) > 600 else (low, middle)
    assert walk_seconds(net, high) == 600
    kept = summary(points_call(net, walking_speed_kmph=high, max_walking_time=1e9))
    assert kept[0][:3] == (clock("08:00:00"), clock("08:10:00"), 0)
    assert all(arrival - departure < 600 for departure, arrival, rides, _ in kept[1:])
    assert ("N0",) not in [k[3] for k in kept]


@pytest.mark.parametrize("overrides, message", [
    (dict(router="tbtr", slack=1.0), "route slacks, bans and penalties require router='raptor'"),
    (dict(router="tbtr", banned_routes=["F"]), "route slacks, bans and penalties require router='raptor'"),
    (dict(walking_speed_kmph=0.0, departure="x"), "walking_speed_kmph must be a positive, finite number"),
    (dict(origin=(math.nan, 0.0), departure="x"), "origin lat and lon must be finite"),
    (dict(departure="x", date=BAD), "invalid time 'x': expected HH:MM:SS"),
])
def test_point_route_checks(net, overrides, message):
    with pytest.raises(ValueError) as raised:
        points_call(net, **overrides)
    assert str(raised.value) == message


def test_point_route_needs_streets(tmp_path):
    with pytest.raises(ValueError, match="^no street network installed; build the network with an OSM extract$"):
        points_call(mc_network(tmp_path), walking_speed_kmph=0.0)


def test_door_to_door_under_a_matching_whole_day_mcultra_set(net):
    walk = dict(max_walking_time=20000.0)
    plain = stops_call(net, **walk)
    assert all(j["rides"] > 0 for j in plain)
    for window in ((0, 80000), (1, 4294967295)):
        net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, *window)
        assert stops_call(net, **walk) == plain
    net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0, 4294967294)
    assert stops_call(net, factors=FACTORS[:-1], **walk) == stops_call(net, factors=FACTORS[:-1], router="tbtr",
                                                                       **walk)
    assert stops_call(net, exclude_trips=["N0"], **walk) == stops_call(net, exclude_routes=["N"], router="raptor",
                                                                       **walk)
    door = stops_call(net, **walk)
    assert door == points_call(net, origin=A, destination=B, **walk)
    assert door[0]["rides"] == 0
    # On the branch the walking arguments are checked; off it they are not.
    with pytest.raises(ValueError, match="^walking_speed_kmph must be"):
        stops_call(net, walking_speed_kmph=-1.0)
    assert stops_call(net, walking_speed_kmph=-1.0, router="tbtr")
