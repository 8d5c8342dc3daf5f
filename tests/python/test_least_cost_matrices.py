"""least_cost_matrix between stops: the election against a brute force over
travel_cost_matrix, RAPTOR against TBTR, "pareto" against "time", the
budget, the check order, router choice under installed footpaths and
worker-count independence."""

import math

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork

from conftest import (IGNORE_UNPRICED_TRIPS, assert_call_fails, assert_workers_agree, cascaded_faults,
                      write_feed_dir)
from feeds import grid_feed, runs_feed
from ride_reference import least_cost_key
from test_cost_matrices import DATE, GRID_FARES, KEYS, compare_routers, footpath_network, grid_network, stop_ids  # noqa: F401

# O to X: a fast dirty line D every 10 minutes (10 min ride) and a slow clean
# line C over M every 30 minutes (20 min); from X, line T to Y every 15
# minutes, whose odd trips have no factor.
STOPS = {"O": (0.0, 0.0), "M": (0.0, 0.01), "X": (0.0, 0.02), "Y": (0.01, 0.02)}
RUNS = ([("D", f"D-{k}", 8 * 3600 + 600 * k, "OX", 600) for k in range(8)]
        + [("C", f"C-{k}", 8 * 3600 + 300 + 1800 * k, "OMX", 600) for k in range(4)]
        + [("T", f"T-{k}", 8 * 3600 + 900 * k, "XY", 300) for k in range(10)])
ROUTES = "route_id,route_short_name,route_type\nD,D,3\nC,C,3\nT,T,3\n"
FACTORS = ([(f"D-{k}", 100.0) for k in range(8)] + [(f"C-{k}", 10.0) for k in range(4)]
           + [(f"T-{k}", 50.0) for k in range(0, 10, 2)])
# one fare type per route, transfers at the pair fare
RULE_FARES = {
    "route_type": [0, 1, 2], "route_fare": [3.0, 2.0, 1.0], "unlimited_transfers": [False, False, False],
    "allow_same_route": [False, False, False], "pair_fare": [4.0, 3.5, 9.0] * 3, "max_discounted_transfers": 1,
    "transfer_allowance": 3600.0, "fare_cap": math.nan,
}
WINDOW = 3600


@pytest.fixture(scope="module")
def lines(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("lines") / "feed", runs_feed(STOPS, RUNS, ROUTES))
    return grid_network(folder)


def clock(seconds):
    return f"{seconds // 3600:02d}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}"


def candidate_departures(origin, start, window):
    """The window's departures at which the answer can change: every boarding
    at the origin within it, and its last second; latest first."""
    clocks = {start + window - 1}
    for _, _, first, path, hop in RUNS:
        for k, stop in enumerate(path[:-1]):
            if stop == origin and start <= first + k * hop < start + window:
                clocks.add(first + k * hop)
    return sorted(clocks, reverse=True)


def compared(value, objective):
    """The value the election compares: grams by the least-cost key of
    their plain sum, fares as priced."""
    return least_cost_key(value) if objective == "emissions" and math.isfinite(value) else value


def brute_force(net, origin, start, window, objective, budget, max_transfers, fares):
    """The least-cost election replayed from travel_cost_matrix: per
    candidate departure (latest first) and ride bound, the fastest journey
    within the bound counts when no journey seen before arrives as early
    with as many rides or fewer; the counted ones within the budget elect
    the lowest objective, ties to the shorter travel time."""
    ids = stop_ids(net)
    rounds = max_transfers + 2
    table = {}
    best = {}
    own = ids.index(origin)
    best[own] = {"to": own, "travel_time_s": 0, "rides": 0, "transit_distance": 0.0, "walk_distance": 0.0,
                 "emissions": 0.0, "fare": 0.0 if fares else math.nan}
    for t in candidate_departures(origin, start, window):
        for bound in range(1, rounds):
            result = net.travel_cost_matrix([origin], DATE, clock(t), FACTORS, max_transfers=bound - 1,
                                            fares=fares, router="raptor", workers=1)
            for i, to in enumerate(result["to"].tolist()):
                if to == own:
                    continue
                arrival = t + int(result["travel_time_s"][i])
                entries = table.setdefault(to, [math.inf] * rounds)
                if arrival >= entries[bound]:
                    continue
                for k in range(bound, rounds):
                    entries[k] = min(entries[k], arrival)
                row = {key: result[key][i].item() for key in KEYS[1:]}
                if budget is not None and row["travel_time_s"] > budget:
                    continue
                value = compared(row[objective], objective)
                if math.isnan(value):
                    continue
                incumbent = best.get(to)
                if (incumbent is None or value < compared(incumbent[objective], objective)
                        or (value == compared(incumbent[objective], objective)
                            and row["travel_time_s"] < incumbent["travel_time_s"])):
                    best[to] = row
    return [best[to] for to in sorted(best)]


def nan_as_text(rows):
    return [{k: "NaN" if isinstance(v, float) and math.isnan(v) else v for k, v in row.items()} for row in rows]


def rows_of(result, position=0):
    mask = result["from"] == position
    return [{key: result[key][mask][i].item() for key in KEYS[1:]} for i in range(int(mask.sum()))]


@pytest.mark.parametrize("objective", ["emissions", "fare"])
@pytest.mark.parametrize("budget", [None, 1500])
@pytest.mark.parametrize("origin", ["O", "X"])
def test_election_equals_the_brute_force(lines, objective, budget, origin):
    result = lines.least_cost_matrix([origin], DATE, "08:00:00", WINDOW, FACTORS, objective=objective,
                                     fares=RULE_FARES, budget=budget, max_transfers=1, router="raptor", workers=1)
    expected = brute_force(lines, origin, 8 * 3600, WINDOW, objective, budget, 1, RULE_FARES)
    assert nan_as_text(rows_of(result)) == nan_as_text(expected)


def test_pareto_takes_the_clean_line_unless_the_budget_forbids(lines):
    ids = stop_ids(lines)
    x = ids.index("X")
    args = (["O"], DATE, "08:00:00", WINDOW, FACTORS)
    clean = rows_of(lines.least_cost_matrix(*args, candidates="pareto", workers=1))
    fast = rows_of(lines.least_cost_matrix(*args, candidates="pareto", budget=900, workers=1))
    (clean_x,) = [r for r in clean if r["to"] == x]
    (fast_x,) = [r for r in fast if r["to"] == x]
    assert clean_x["emissions"] < fast_x["emissions"] and fast_x["travel_time_s"] == 600
    assert clean_x["travel_time_s"] > 900


@pytest.mark.parametrize("candidates", ["time", "pareto"])
def test_budget_zero_keeps_self_rows_only(lines, candidates):
    ids = stop_ids(lines)
    result = lines.least_cost_matrix(["O", "X", "O"], DATE, "08:00:00", WINDOW, FACTORS, budget=0,
                                     candidates=candidates, workers=1)
    assert result["from"].tolist() == [0, 1, 2]
    assert [ids[to] for to in result["to"].tolist()] == ["O", "X", "O"]
    assert result["travel_time_s"].tolist() == [0, 0, 0] and result["emissions"].tolist() == [0.0, 0.0, 0.0]


def test_window_one_is_the_departure_alone(lines):
    one = lines.least_cost_matrix(["O"], DATE, "08:05:00", 1, FACTORS, workers=1)
    fastest = lines.travel_cost_matrix(["O"], DATE, "08:05:00", FACTORS, router="raptor", workers=1)
    finite = ~np.isnan(fastest["emissions"])
    for key in KEYS:
        assert np.array_equal(one[key], fastest[key][finite], equal_nan=True), key


@pytest.mark.parametrize("objective", ["emissions", "fare"])
def test_raptor_equals_tbtr(lines, objective):
    origins = stop_ids(lines)
    for budget in (None, 1200):
        args = (origins, DATE, "08:00:00", WINDOW, FACTORS)
        raptor = lines.least_cost_matrix(*args, objective=objective, fares=RULE_FARES, budget=budget,
                                         router="raptor")
        tbtr = lines.least_cost_matrix(*args, objective=objective, fares=RULE_FARES, budget=budget, router="tbtr")
        assert len(raptor["from"]) >= 10
        assert compare_routers(raptor, tbtr) == 0


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_pareto_never_emits_more_than_time(lines, router):
    """With a bucket far below any ride's grams every cleaner journey is kept,
    so the Pareto election is never dirtier than the time one (McTBTR runs
    on the set cached for these factors)."""
    if router == "tbtr":
        lines.compute_mctbtr_transfers(DATE, FACTORS)
    origins = stop_ids(lines)
    args = (origins, DATE, "08:00:00", WINDOW, FACTORS)
    time = lines.least_cost_matrix(*args, router="raptor", workers=2)
    pareto = lines.least_cost_matrix(*args, candidates="pareto", bucket=1e-6, router=router, workers=2)
    time_cells = {(f, t): e for f, t, e in zip(time["from"].tolist(), time["to"].tolist(), time["emissions"])}
    pareto_cells = {(f, t): e for f, t, e in zip(pareto["from"].tolist(), pareto["to"].tolist(),
                                                 pareto["emissions"])}
    assert set(time_cells) <= set(pareto_cells)
    assert all(pareto_cells[cell] <= e + 1e-6 * max(1.0, e) for cell, e in time_cells.items())
    ids = stop_ids(lines)
    x = ids.index("X")
    o = origins.index("O")
    # from O the clean line at 08:35 (20 min) beats the window end's 25 min
    assert pareto["travel_time_s"][(pareto["from"] == o) & (pareto["to"] == x)].tolist() == [1200]


# Each fault in check order; a case applies its own fault and every later
# one, so only the earliest may be reported.
FAULTS = [
    ("bare", {"router": "fast"}, ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"fast\""),
    ("bare", {}, ValueError, "no trip distances installed; build the network with trip distances enabled"),
    ("distances", {"geometries": True}, ValueError,
     "no leg geometries installed; build the network with leg geometries enabled"),
    ("full", {"window": 0}, ValueError, "window must be a positive number of seconds"),
    ("full", {"fares": {}}, ValueError, 'fare tables are missing "route_type"'),
    ("full", {"candidates": "Time"}, ValueError, "candidates must be 'time' or 'pareto'"),
    ("full", {"candidates": "pareto", "objective": "fare"}, ValueError,
     "pareto candidates support the 'emissions' objective only"),
    ("full", {"candidates": "pareto", "bucket": math.nan}, ValueError, "bucket must be a positive number of grams"),
    ("full", {"objective": "Emissions"}, ValueError, "objective must be 'emissions' or 'fare', not \"Emissions\""),
    ("full", {"from_stops": ["A", "nowhere"]}, KeyError, None),
    ("full", {"to_stops": ["nowhere"]}, KeyError, None),
    ("full", {"departure": "8 o'clock"}, ValueError, "invalid time '8 o'clock'"),
    ("full", {"date": "2024-13-01"}, ValueError, "invalid date '2024-13-01'"),
    ("full", {"exclude_stops": ["nowhere"]}, KeyError, None),
    ("full", {"router": "tbtr", "exclude_routes": ["R1"]}, ValueError,
     "route/trip/stop exclusions require router='raptor'"),
]


@pytest.fixture(scope="module")
def check_networks(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())
    return {"bare": grid_network(folder, distances=False), "distances": grid_network(folder, legs=False),
            "full": grid_network(folder)}


@IGNORE_UNPRICED_TRIPS
@pytest.mark.parametrize("first", range(len(FAULTS)), ids=[f[3] or f[2].__name__ for f in FAULTS])
def test_check_order(check_networks, first):
    network_name, _, error, message = FAULTS[first]
    overrides = cascaded_faults(FAULTS, first)
    if first > 0 and overrides.get("router") == "fast":
        overrides["router"] = "tbtr"
    if first == 7:
        overrides.pop("objective")  # "pareto" would refuse it before the bucket
    defaults = {"from_stops": ["A"], "date": DATE, "departure": "07:00:00", "window": 600, "factors": []}
    assert_call_fails(check_networks[network_name].least_cost_matrix, defaults, overrides, error, message)


@pytest.mark.parametrize(
    "overrides, error, message",
    [
        ({"objective": "fare"}, ValueError, "the 'fare' objective requires fare tables"),
        ({"candidates": "pareto", "objective": "fare", "fares": GRID_FARES}, ValueError,
         "pareto candidates support the 'emissions' objective only"),
        ({"departure": ["07:00:00"]}, TypeError, None),
        ({"window": -1}, OverflowError, None),
        ({"window": 1.5}, TypeError, None),
        ({"budget": 2 ** 32}, OverflowError, None),
        ({"fare_workers": -1}, OverflowError, None),
    ],
)
def test_argument_errors(check_networks, overrides, error, message):
    defaults = {"from_stops": ["A"], "date": DATE, "departure": "07:00:00", "window": 600, "factors": []}
    assert_call_fails(check_networks["full"].least_cost_matrix, defaults, overrides, error, message)


@IGNORE_UNPRICED_TRIPS
@pytest.mark.parametrize("bucket", [0.0, -1.0, math.nan])
def test_time_candidates_ignore_the_bucket(check_networks, bucket):
    result = check_networks["full"].least_cost_matrix(["A"], DATE, "07:00:00", 600, [], bucket=bucket)
    assert list(result) == KEYS and len(result["from"]) >= 1


def test_installed_footpaths_keep_auto_on_raptor(footpath_network):  # noqa: F811
    net = footpath_network
    u = stop_ids(net).index("U")
    args = (["O"], DATE, "08:00:00", 600, [("R1-0", 1.0), ("R2-0", 1.0)])
    auto = net.least_cost_matrix(*args, workers=1)
    raptor = net.least_cost_matrix(*args, router="raptor", workers=1)
    assert all(np.array_equal(auto[k], raptor[k], equal_nan=True) for k in auto)
    assert u in auto["to"].tolist()
    tbtr = net.least_cost_matrix(*args, router="tbtr", workers=1)
    assert all(np.array_equal(tbtr[k], raptor[k], equal_nan=True) for k in raptor)
    assert "even with a TBTR set cached" in TransportNetwork.least_cost_matrix.__doc__


def test_one_and_eight_workers_agree(lines, log_records):
    origins = stop_ids(lines) * 12
    progress = assert_workers_agree({
        "least_cost_matrix": lambda workers: lines.least_cost_matrix(
            origins, DATE, "08:00:00", WINDOW, FACTORS, objective="fare", fares=RULE_FARES, budget=2400,
            router="raptor", workers=workers),
    }, log_records)
    assert progress and all(label == "travel_cost_matrix" for label, _, _ in progress)
    pareto = {w: lines.least_cost_matrix(origins, DATE, "08:00:00", WINDOW, FACTORS, candidates="pareto",
                                         router="raptor", workers=w) for w in (1, 8)}
    assert all(pareto[1][k].tobytes() == pareto[8][k].tobytes() for k in KEYS)


def test_no_origins_gives_every_key_empty(lines):
    result = lines.least_cost_matrix([], DATE, "08:00:00", WINDOW, FACTORS, geometries=True)
    assert list(result) == KEYS + ["geometry"] and all(len(v) == 0 for v in result.values())


# Zone fares: O to X either fast over hub H in zone 1 (lines A then B, every
# 10 minutes) or slowly over M in zone 0 (lines S1 then S2, once). Both take
# two rides, so the slow journey is never among the time candidates.
ZONE_STOPS = {"O": (0.0, 0.0), "H": (0.01, 0.01), "M": (-0.01, 0.01), "X": (0.0, 0.02)}
ZONE_RUNS = ([("A", f"A-{k}", 8 * 3600 + 600 * k, "OH", 300) for k in range(12)]
             + [("B", f"B-{k}", 8 * 3600 + 360 + 600 * k, "HX", 300) for k in range(12)]
             + [("S1", "S1-0", 8 * 3600 + 600, "OM", 1200), ("S2", "S2-0", 8 * 3600 + 2100, "MX", 1200)])
ZONE_ROUTES = "route_id,route_short_name,route_type\nA,A,3\nB,B,3\nS1,S1,3\nS2,S2,3\n"
ZONE_FACTORS = [(trip, 20.0) for _, trip, _, _, _ in ZONE_RUNS]
ONE_ZONE, TWO_ZONES = 1, 3


@pytest.fixture(scope="module")
def zones(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("zones") / "feed", runs_feed(ZONE_STOPS, ZONE_RUNS, ZONE_ROUTES))
    return grid_network(folder)


def zone_fares(net, products):
    stop_zone = [1 if stop == "H" else 0 for stop in stop_ids(net)]
    return {"stop_zone": stop_zone, "products": products}


CHEAP_AND_WIDE = [(1.0, ONE_ZONE, math.inf, 4294967295), (3.0, TWO_ZONES, math.inf, 4294967295)]


def zone_cell(net, result, origin="O", destination="X"):
    ids = stop_ids(net)
    mask = (result["from"] == 0) & (result["to"] == ids.index(destination))
    return {key: result[key][mask].tolist() for key in KEYS[2:]}


@pytest.mark.parametrize("budget, fare, rides, travel_time", [(None, 1.0, 2, 2700), (3600, 1.0, 2, 2700),
                                                              (1800, 3.0, 2, 660)])
def test_zone_refinement_finds_the_slower_cheaper_journey_within_the_budget(zones, budget, fare, rides,
                                                                            travel_time):
    fares = zone_fares(zones, CHEAP_AND_WIDE)
    result = zones.least_cost_matrix(["O"], DATE, "08:00:00", 3600, ZONE_FACTORS, objective="fare", fares=fares,
                                     budget=budget, workers=1)
    cell = zone_cell(zones, result)
    assert cell["fare"] == [fare] and cell["rides"] == [rides] and cell["travel_time_s"] == [travel_time]
    metres = cell["transit_distance"][0]
    assert cell["emissions"] == [pytest.approx(20.0 * metres / 1000.0)]
    # the time candidates alone ride over the hub: every one costs both zones
    time_only = zones.least_cost_matrix(["O"], DATE, "08:00:00", 3600, ZONE_FACTORS, objective="emissions",
                                        fares=fares, budget=budget, workers=1)
    assert zone_cell(zones, time_only)["fare"] == [3.0]
    # the rows come in destination order
    assert result["to"].tolist() == sorted(result["to"].tolist())


def test_zone_refinement_never_starts_with_a_walk(tmp_path):
    """A footpath from O to M would save a ride, and with one ride per
    ticket a fare, but a journey between stops starts with a ride: O to X
    rides S1 and S2 for 2.0; nothing at all reaches M for less than a ride."""
    folder = write_feed_dir(tmp_path / "feed", runs_feed(ZONE_STOPS, ZONE_RUNS, ZONE_ROUTES))
    net = grid_network(folder)
    net.set_transfers([("O", "M", 300, 400.0)])
    fares = zone_fares(net, [(1.0, ONE_ZONE, math.inf, 0), (3.0, TWO_ZONES, math.inf, 4294967295)])
    result = net.least_cost_matrix(["O"], DATE, "08:00:00", 3600, ZONE_FACTORS, objective="fare", fares=fares,
                                   workers=1)
    to_x = zone_cell(net, result)
    assert (to_x["fare"], to_x["rides"], to_x["walk_distance"]) == ([2.0], [2], [0.0])
    to_m = zone_cell(net, result, destination="M")
    assert (to_m["fare"], to_m["rides"], to_m["travel_time_s"]) == ([1.0], [1], [1200])


@pytest.mark.parametrize("products", [[], CHEAP_AND_WIDE + [(math.inf, TWO_ZONES, math.inf, 4294967295)]])
def test_zone_refinement_without_usable_products_changes_nothing(zones, products):
    fares = zone_fares(zones, products)
    result = zones.least_cost_matrix(["O"], DATE, "08:00:00", 3600, ZONE_FACTORS, objective="fare", fares=fares,
                                     workers=1)
    expected = [3.0] if products else []  # no product prices a ride at all
    assert zone_cell(zones, result)["fare"] == expected


def test_zone_refinement_pool(zones, log_records):
    from tarnio import _tarnio
    _tarnio.set_log_level(10)
    fares = zone_fares(zones, CHEAP_AND_WIDE)
    origins = stop_ids(zones) * 3
    runs = {w: zones.least_cost_matrix(origins, DATE, "08:00:00", 3600, ZONE_FACTORS, objective="fare",
                                       fares=fares, fare_workers=w, geometries=False) for w in (1, 3, 4)}
    assert ("tarnio.matrix", 10, "fare refinement on 3 workers", None, None, None) in log_records
    # a pool that cannot be built: the origins run one after another
    log_records.clear()
    too_wide = zones.least_cost_matrix(origins, DATE, "08:00:00", 3600, ZONE_FACTORS, objective="fare",
                                       fares=fares, fare_workers=2 ** 40)
    assert ("tarnio.matrix", 10, "fare refinement on 1 workers", None, None, None) in log_records
    assert all(runs[1][k].tobytes() == too_wide[k].tobytes() for k in KEYS)
    assert all(runs[1][k].tobytes() == runs[w][k].tobytes() for w in (3, 4) for k in KEYS)


@pytest.mark.parametrize("overrides, message", [
    ({"router": "tbtr"}, "router='tbtr' cannot price zone fare structures exactly; use router='auto'"),
    ({"exclude_routes": ["A"], "router": "raptor"},
     "route/trip/stop exclusions are not supported with zone fare structures under optimize='fare'"),
])
def test_zone_fare_refusals(zones, overrides, message):
    defaults = {"from_stops": ["O"], "date": DATE, "departure": "08:00:00", "window": 600,
                "factors": ZONE_FACTORS, "objective": "fare", "fares": zone_fares(zones, CHEAP_AND_WIDE)}
    assert_call_fails(zones.least_cost_matrix, defaults, overrides, ValueError, message)


def test_zone_fares_run_raptor_even_with_a_tbtr_set_cached(zones):
    fares = zone_fares(zones, CHEAP_AND_WIDE)
    zones.compute_tbtr_transfers(DATE)
    try:
        auto = zones.least_cost_matrix(["O"], DATE, "08:00:00", 3600, ZONE_FACTORS, objective="fare", fares=fares)
    finally:
        zones.compute_tbtr_transfers("2024-05-07")
    assert zone_cell(zones, auto)["fare"] == [1.0]


def test_arrive_by_prices_the_deadline_profile(lines):
    """By 09:00 from O: X on the dirty line leaving latest (08:50); Y only over
    T-3, which has no factor, so no row; a later deadline in the window
    reaches Y over T-4, which has one."""
    ids = stop_ids(lines)
    result = lines._arrive_by_least_cost_matrix(["O", "X"], DATE, "09:00:00", 60, FACTORS, fares=RULE_FARES,
                                                workers=1)
    cells = {(f, ids[t]): i for i, (f, t) in enumerate(zip(result["from"].tolist(), result["to"].tolist()))}
    assert (0, "Y") not in cells
    x = cells[0, "X"]
    assert (result["travel_time_s"][x], result["rides"][x]) == (600, 1) and result["fare"][x] > 0.0
    for own in (cells[0, "O"], cells[1, "X"]):  # self rows: 0 s, no rides, fare 0.0 with fares
        assert (result["travel_time_s"][own], result["rides"][own], result["fare"][own]) == (0, 0, 0.0)
    wide = lines._arrive_by_least_cost_matrix(["O"], DATE, "09:00:00", 1800, FACTORS, to_stops=["Y"], workers=1)
    assert wide["to"].tolist() == [ids.index("Y")] and wide["rides"].tolist() == [2]
    assert np.isfinite(wide["emissions"]).all()


def test_arrive_by_excluded_stop_answers_nothing_for_itself(lines):
    ids = stop_ids(lines)
    result = lines._arrive_by_least_cost_matrix(["M", "O"], DATE, "09:00:00", 600, FACTORS, to_stops=["M", "X"],
                                                exclude_stops=["M"], workers=1)
    assert (0, ids.index("M")) not in set(zip(result["from"].tolist(), result["to"].tolist()))
    assert (1, ids.index("X")) in set(zip(result["from"].tolist(), result["to"].tolist()))


def test_arrive_by_budget_zero_and_empty_lists(lines):
    ids = stop_ids(lines)
    zero = lines._arrive_by_least_cost_matrix(["O", "X"], DATE, "09:00:00", 600, FACTORS, budget=0, workers=1)
    assert [ids[t] for t in zero["to"].tolist()] == ["O", "X"] and zero["travel_time_s"].tolist() == [0, 0]
    for origins, destinations in (([], None), (["O"], [])):
        empty = lines._arrive_by_least_cost_matrix(origins, DATE, "09:00:00", 600, FACTORS, to_stops=destinations)
        assert list(empty) == KEYS and all(len(v) == 0 for v in empty.values())


ARRIVE_BY_FAULTS = [
    ("bare", {}, ValueError, "no trip distances installed; build the network with trip distances enabled"),
    ("distances", {"geometries": True}, ValueError,
     "no leg geometries installed; build the network with leg geometries enabled"),
    ("full", {"window": 0}, ValueError, "window must be a positive number of seconds"),
    ("full", {"fares": {}}, ValueError, 'fare tables are missing "route_type"'),
    ("full", {"objective": "fare"}, ValueError, "the 'fare' objective requires fare tables"),
    ("full", {"from_stops": ["A", "nowhere"]}, KeyError, None),
    ("full", {"to_stops": ["nowhere"]}, KeyError, None),
    ("full", {"arrival": "9 o'clock"}, ValueError, "invalid time '9 o'clock'"),
    ("full", {"arrival": "23:59:00", "window": 4294967295}, ValueError,
     "the arrival window overflows the router clock; narrow it"),
    ("full", {"date": "2024-13-01"}, ValueError, "invalid date '2024-13-01'"),
    ("full", {"exclude_stops": ["nowhere"]}, KeyError, None),
]


@IGNORE_UNPRICED_TRIPS
@pytest.mark.parametrize("first", range(len(ARRIVE_BY_FAULTS)),
                         ids=[f[3] or f[2].__name__ for f in ARRIVE_BY_FAULTS])
def test_arrive_by_check_order(check_networks, first):
    network_name, _, error, message = ARRIVE_BY_FAULTS[first]
    overrides = cascaded_faults(ARRIVE_BY_FAULTS, first)
    if first == 2:
        overrides["window"] = 0
    if first == 3:
        overrides.pop("objective")  # a fare dict that parses would be needed before it
    defaults = {"from_stops": ["A"], "date": DATE, "arrival": "08:00:00", "window": 600, "factors": []}
    assert_call_fails(check_networks[network_name]._arrive_by_least_cost_matrix, defaults, overrides, error,
                      message)


@pytest.mark.parametrize("keyword", ["router", "candidates", "bucket", "fare_workers"])
def test_arrive_by_refuses_least_cost_only_keywords(lines, keyword):
    with pytest.raises(TypeError):
        lines._arrive_by_least_cost_matrix(["O"], DATE, "09:00:00", 600, FACTORS, **{keyword: "raptor"})


def test_arrive_by_one_and_eight_workers_agree(lines, log_records):
    stops = stop_ids(lines) * 12
    progress = assert_workers_agree({
        "arrive_by_least_cost_matrix": lambda workers: lines._arrive_by_least_cost_matrix(
            stops, DATE, "09:30:00", 1800, FACTORS, objective="fare", fares=RULE_FARES, to_stops=stops,
            workers=workers),
    }, log_records)
    labels = {label for label, _, _ in progress}
    assert labels == {"travel_cost_matrix (arrive-by fold)", "travel_cost_matrix"}


@pytest.fixture(scope="module")
def mcultra(tmp_path_factory):
    """Line R1 A-B-C every 10 minutes along a street that also passes W, which
    no line serves; line R3 from Z, far from any street, to C."""
    from street_payloads import POINT_A, POINT_B, POINT_C, payload
    stops = {"A": POINT_A, "W": (0.0, 0.005), "B": POINT_B, "C": POINT_C, "Z": (0.05, 0.02)}
    runs = ([("R1", f"R1-{k}", 8 * 3600 + 600 * k, "ABC", 300) for k in range(6)]
            + [("R3", f"R3-{k}", 8 * 3600 + 900 * k, "ZC", 600) for k in range(4)])
    folder = write_feed_dir(tmp_path_factory.mktemp("mcultra") / "feed",
                            runs_feed(stops, runs, "route_id,route_short_name,route_type\nR1,1,3\nR3,3,3\n"))
    net = grid_network(folder)
    links = [("A", 0, 0.0, 0.0), ("W", 0, 0.5, 0.0), ("B", 1, 0.0, 0.0), ("C", 1, 1.0, 0.0)]
    net.set_street_network(*payload([POINT_A, POINT_B, POINT_C], [(0, 1), (1, 2)], links))
    factors = [(trip, 30.0) for _, trip, _, _, _ in runs]
    net.compute_mcultra_shortcuts(3.6, 1800.0, factors, 0, 4294967294)
    return net, factors


def test_mcultra_branch_door_to_door(mcultra):
    net, factors = mcultra
    ids = stop_ids(net)
    result = net.least_cost_matrix(["A", "Z"], DATE, "08:00:00", 1800, factors, candidates="pareto", workers=1)
    rows = {(f, ids[t]): i for i, (f, t) in enumerate(zip(result["from"].tolist(), result["to"].tolist()))}
    # W is reached on foot only; B, a ride away, too: a walk beats any grams
    for stop in ("W", "B"):
        walk = rows[0, stop]
        assert (result["rides"][walk], result["emissions"][walk], result["transit_distance"][walk]) == (0, 0.0, 0.0)
        assert result["walk_distance"][walk] > 0 and math.isnan(result["fare"][walk])
    # Z does not reach the streets: its rows are the stop matrix's, with no walks
    assert sorted(stop for f, stop in rows if f == 1) == ["C", "Z"]
    z_to_c = rows[1, "C"]
    assert result["rides"][z_to_c] == 1 and result["emissions"][z_to_c] > 0
    plain = net.least_cost_matrix(["Z"], DATE, "08:00:00", 1800, factors, candidates="pareto", router="raptor",
                                  exclude_stops=["W"], workers=1)
    assert plain["travel_time_s"].tolist() == result["travel_time_s"][result["from"] == 1].tolist()
    # a walk over the budget is skipped: B then comes by ride
    tight = net.least_cost_matrix(["A"], DATE, "08:00:00", 1800, factors, candidates="pareto", budget=500,
                                  workers=1)
    b = tight["to"].tolist().index(ids.index("B"))
    assert tight["rides"][b] == 1 and ids.index("W") not in tight["to"].tolist()


def test_mcultra_branch_validates_the_walking_arguments(mcultra):
    net, factors = mcultra
    with pytest.raises(ValueError, match="^walking_speed_kmph must be a positive, finite number$"):
        net.least_cost_matrix(["A"], DATE, "08:00:00", 600, factors, candidates="pareto", walking_speed_kmph=0.0)
    # "time" candidates board at the stop and leave the walking arguments alone
    net.least_cost_matrix(["A"], DATE, "08:00:00", 600, factors, walking_speed_kmph=0.0)


def test_mcultra_duplicated_destinations_answer_alike(mcultra):
    """Each listing of a destination gets its own walking row."""
    net, factors = mcultra
    ids = stop_ids(net)
    result = net.least_cost_matrix(["A"], DATE, "08:00:00", 1800, factors, to_stops=["W", "B", "W", "B"],
                                   candidates="pareto", workers=1)
    assert sorted(ids[t] for t in result["to"].tolist()) == ["B", "B", "W", "W"]
    assert result["rides"].tolist() == [0, 0, 0, 0]
    by_stop = {}
    for i, t in enumerate(result["to"].tolist()):
        by_stop.setdefault(t, []).append((result["travel_time_s"][i], result["walk_distance"][i]))
    assert all(len(set(cells)) == 1 for cells in by_stop.values())


def test_zone_refinement_rebuilds_the_geometry(zones):
    ids = stop_ids(zones)
    fares = zone_fares(zones, CHEAP_AND_WIDE)
    result = zones.least_cost_matrix(["O"], DATE, "08:00:00", 3600, ZONE_FACTORS, objective="fare", fares=fares,
                                     geometries=True, workers=1)
    x = result["to"].tolist().index(ids.index("X"))
    assert result["fare"][x] == 1.0
    geometry = result["geometry"][x]
    # a WKB MultiLineString of two line strings: S1 then S2
    assert geometry[:5] == b"\x01\x05\x00\x00\x00" and int.from_bytes(geometry[5:9], "little") == 2
