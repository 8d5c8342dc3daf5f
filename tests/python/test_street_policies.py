"""Street policies of a coordinate: the fastest choice per stop and the
(seconds, grams) frontier per stop against naive compositions written here
from the single-mode street rows and the installed footpaths, their edge
cases and errors in order; and the multimodal legs rebuilt from a choice's
link token."""

import math
import random
import re
import struct

import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import runs_feed
from street_payloads import payload as payload_of
from test_mode_transfers import FOOTPATHS, STOPS, VERTICES

TOO_FAR = "coordinate too far from the multimodal street network for every policy mode"
NO_SET = ("street_policy transfers= needs the merged transfer set; compute it with "
          "compute_mode_transfers(mode, budget)")
CAR = ("the car is a street-only mode; it cannot serve transit access or egress \u2014 park-and-ride rides "
       "street_policy=CarParkPolicy(...)")
WALK, CYCLE, SCOOTER, CAR_BIT, WHEELCHAIR = 1, 2, 4, 8, 16
STOP_ORDER = list(STOPS)


def street_payload():
    """The straight street of the rental tests with a few one-way and closed
    arcs, so that modes and directions differ: cyclists may not go east on
    e3, e-scooters not west on e6, wheelchairs nowhere on e8."""
    edges = list(zip(range(10), range(1, 11)))
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload_of(VERTICES, edges)
    m = len(rows)
    forward, reverse = [31] * m, [31] * m
    forward[3] = 31 & ~CYCLE
    reverse[6] = 31 & ~SCOOTER
    forward[8] = reverse[8] = 31 & ~WHEELCHAIR
    return dict(modes=["walk", "bicycle", "e_scooter", "wheelchair", "car"], vertex_count=vertex_count, edges=rows,
                coordinate_offsets=offsets, longitudes=longitudes, latitudes=latitudes, edge_highway=[12] * m,
                edge_surface=[0] * m, edge_smoothness=[0] * m, edge_flags=[0] * m, access_forward=forward,
                access_reverse=reverse, facility_forward=[0] * m, facility_reverse=[0] * m)


def network(tmp_path, name, footpaths):
    feed = runs_feed(STOPS, [("R1", "T1", 8 * 3600, "ABCD", 300)], "route_id,route_short_name,route_type\nR1,1,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / name, feed))])
    if footpaths:
        net.set_transfers(footpaths)
    net.set_multimodal_streets(**street_payload())
    return net


@pytest.fixture
def net(tmp_path):
    return network(tmp_path, "feed", FOOTPATHS)


@pytest.fixture
def bare(tmp_path):
    """The same streets without footpaths: the direct cells alone."""
    return network(tmp_path, "bare", None)


def row_of(net, egress):
    return net._street_egress_seconds if egress else net._street_access_seconds


def direct_cells(net, lat, lon, egress, modes):
    """Per declared mode the {stop: (seconds, link)} of its street row, masked,
    or None when the coordinate does not snap for it."""
    cells = []
    for mode, max_seconds, _, eligible in modes:
        try:
            row = row_of(net, egress)(lat, lon, mode, max_seconds)
        except ValueError:
            cells.append(None)
            continue
        cells.append({s: (sec, (e, f, c)) for s, sec, e, f, c in row if eligible is None or s in eligible})
    return cells


def naive_offsets(net, lat, lon, egress, modes, exclude=(), stop_order=STOP_ORDER, edges=None):
    """The time-only reduction composed from the single-mode rows and
    _transfer_edges: min by (seconds, paid rentals, declared index), the
    direct choices first, then the extensions in edge order."""
    cells = direct_cells(net, lat, lon, egress, modes)
    if all(c is None for c in cells):
        raise ValueError(TOO_FAR)
    candidates = {s: [] for s in stop_order}
    seeds = {}
    for w, found in enumerate(cells):
        for stop, (sec, link) in (found or {}).items():
            choice = (sec, int(modes[w][2]), w, link, None)
            candidates[stop].append(choice)
            if modes[w][0] not in ("walk", "wheelchair"):
                seeds[stop] = min(seeds.get(stop, choice), choice, key=lambda c: c[:3])
    for stop in exclude:
        candidates[stop] = []
        seeds.pop(stop, None)
    for a, b, sec in net._transfer_edges() if edges is None else edges:
        seed, receiving = (b, a) if egress else (a, b)
        if receiving in exclude or seed not in seeds:
            continue
        s, paid, w, link, _ = seeds[seed]
        candidates[receiving].append((s + sec, paid, w, link, seed))
    rows = []
    for stop in stop_order:
        if candidates[stop]:
            s, _, w, link, via = min(candidates[stop], key=lambda c: c[:3])
            rows.append((stop, s, modes[w][0], *link, via))
    return rows


POLICIES = [
    [("walk", 600.0, False, None)],
    [("walk", 300.0, False, None), ("bicycle", 900.0, False, None)],
    [("walk", 200.0, False, None), ("e_scooter", 900.0, True, None), ("wheelchair", 600.0, False, ["B", "C"])],
    [("wheelchair", 400.0, False, None), ("bicycle", 250.0, True, ["C", "D"]), ("e_scooter", 500.0, False, None)],
    [("e_scooter", 120.0, True, None), ("walk", -1.0, False, None)],
]


def points(count, seed):
    rng = random.Random(seed)
    found = [STOPS[s] for s in "ABCD"]
    found += [(-30.0 + rng.uniform(-0.002, 0.002), rng.uniform(-51.002, -50.978)) for _ in range(count)]
    return found


@pytest.mark.parametrize("egress", [False, True])
def test_time_reduction_against_naive_composition(net, egress):
    for k, policy in enumerate(POLICIES):
        exclude = ["C"] if k == 2 else []
        for lat, lon in points(25, k):
            expected = naive_offsets(net, lat, lon, egress, policy, exclude)
            got = net._reduced_street_offsets(lat, lon, egress, policy, exclude_stops=exclude)
            assert got == expected, (policy, lat, lon)
            rows = net._reduced_street_rows(lat, lon, egress, policy, exclude_stops=exclude)
            assert [(r[0], r[1], r[2], r[11]) for r in rows] == [(r[0], r[1], r[2], r[6]) for r in got]
            pareto = net._pareto_street_rows(lat, lon, egress, [m + (0.0,) for m in policy],
                                             exclude_stops=exclude, transfer_mode=None)
            assert [(p[0], p[1], p[3], p[4], p[5], p[6], p[10]) for p in pareto] == got
            assert all(p[2] == 0.0 for p in pareto)


def grams_key(g):
    return math.inf if math.isnan(g) else g


def brute_frontier(candidates):
    """The kept points of one stop: nothing at least as good in both
    criteria, exact ties to fewer paid rentals, then the earlier mode, then
    the earlier candidate."""
    kept = []
    for i, c in enumerate(candidates):
        def beats(d, j):
            if d[0] > c[0] or grams_key(d[1]) > grams_key(c[1]):
                return False
            if d[0] < c[0] or grams_key(d[1]) < grams_key(c[1]):
                return True
            return (d[2], d[3], j) < (c[2], c[3], i)
        if not any(beats(d, j) for j, d in enumerate(candidates) if j != i):
            kept.append(c)
    return sorted(kept, key=lambda c: c[0])


FACTORS = [0.0, 50.0, 120.0, math.nan]


@pytest.mark.parametrize("egress", [False, True])
def test_pareto_rows_against_brute_force_frontier(net, bare, egress):
    rng = random.Random(7)
    for k, policy in enumerate(POLICIES):
        priced = [m + (rng.choice(FACTORS),) for m in policy]
        for lat, lon in points(15, 100 + k):
            try:
                got = net._pareto_street_rows(lat, lon, egress, priced)
            except ValueError as e:
                assert str(e) == TOO_FAR
                assert all(c is None for c in direct_cells(net, lat, lon, egress, policy))
                continue
            candidates = {s: [] for s in STOP_ORDER}
            snapshot = {s: [] for s in STOP_ORDER}
            for w, (mode, max_seconds, paid, eligible, factor) in enumerate(priced):
                try:
                    rows = bare._reduced_street_rows(lat, lon, egress, [(mode, max_seconds, paid, eligible)])
                except ValueError:
                    continue
                walking = mode in ("walk", "wheelchair")
                for stop, sec, _, network_m, *_ in rows:
                    g = 0.0 if walking or network_m <= 0 else network_m / 1000 * factor
                    candidates[stop].append((sec, g, int(paid), w, None))
                    if not walking:
                        snapshot[stop].append((sec, g, int(paid), w, None))
            snapshot = {s: brute_frontier(c) for s, c in snapshot.items()}
            for a, b, sec in net._transfer_edges():
                seed, receiving = (b, a) if egress else (a, b)
                candidates[receiving] += [(p[0] + sec, p[1], p[2], p[3], seed) for p in snapshot[seed]]
            expected = [(s, c[0], c[1], priced[c[3]][0], c[4]) for s in STOP_ORDER
                        for c in brute_frontier(candidates[s])]
            compared = [(r[0], r[1], r[2], r[3], r[10]) for r in got]
            assert len(compared) == len(expected)
            for x, y in zip(compared, expected):
                assert x[:2] == y[:2] and x[3:] == y[3:], (x, y)
                assert x[2] == pytest.approx(y[2], nan_ok=True)
            for stop in STOP_ORDER:
                frontier = [(r[1], grams_key(r[2])) for r in got if r[0] == stop]
                assert all(a[0] < b[0] and a[1] > b[1] for a, b in zip(frontier, frontier[1:]))


def offsets(net, lat, lon, modes, egress=False, **kw):
    return net._reduced_street_offsets(lat, lon, egress, modes, **kw)


def test_ties_go_to_fewer_paid_rentals_then_the_earlier_mode(net):
    # At stop A's own coordinate every mode reaches A in 0 s.
    lat, lon = STOPS["A"]
    cases = [([("walk", 60.0, False, None), ("e_scooter", 60.0, True, None)], "walk"),
             ([("e_scooter", 60.0, True, None), ("walk", 60.0, False, None)], "walk"),
             ([("wheelchair", 60.0, False, None), ("walk", 60.0, False, None)], "wheelchair"),
             ([("bicycle", 60.0, False, None), ("e_bike", 60.0, False, None)], "bicycle"),
             ([("e_bike", 60.0, False, None), ("bicycle", 60.0, False, None)], "e_bike")]
    for modes, winner in cases:
        assert offsets(net, lat, lon, modes)[0][:3] == ("A", 0, winner)
        pareto = net._pareto_street_rows(lat, lon, False, [m + (10.0,) for m in modes])
        assert [(r[0], r[1], r[3]) for r in pareto if r[0] == "A"] == [("A", 0, winner)]


def test_a_vehicle_seed_hidden_by_a_walking_winner_still_extends(net):
    lat, lon = STOPS["A"]
    modes = [("walk", 0.0, False, None), ("e_scooter", 900.0, True, ["A"])]
    rows = offsets(net, lat, lon, modes)
    assert [r[0] for r in rows] == ["A", "B", "C"]
    assert rows[0][2] == "walk"
    assert rows[1][1:3] == (300, "e_scooter") and rows[1][6] == "A"
    # Walking choices never extend.
    assert [r[0] for r in offsets(net, lat, lon, modes[:1])] == ["A"]


def test_excluded_stops_have_no_row_and_are_nobodys_via(net):
    lat, lon = STOPS["A"]
    modes = [("e_scooter", 900.0, False, ["A", "B"])]
    assert [(r[0], r[6]) for r in offsets(net, lat, lon, modes)] == [("A", None), ("B", None), ("C", "B")]
    for call in (net._reduced_street_offsets, net._reduced_street_rows):
        rows = call(lat, lon, False, modes, exclude_stops=["B"])
        assert [(r[0], r[1], r[-1]) for r in rows] == [("A", 0, None), ("C", 900, "A")]
    rows = net._pareto_street_rows(lat, lon, False, [modes[0] + (80.0,)], exclude_stops=["B"])
    assert [(r[0], r[10]) for r in rows] == [("A", None), ("C", "A")]


def test_snapped_modes_without_choices_still_count(net):
    lat, lon = -30.0001, -50.999
    for modes in ([("walk", -1.0, False, None)], [("walk", math.nan, False, None)],
                  [("bicycle", 900.0, False, [])]):
        assert offsets(net, lat, lon, modes) == []
        assert net._pareto_street_rows(lat, lon, True, [m + (1.0,) for m in modes]) == []
    # A coordinate off every street.
    for modes in ([], [("walk", 900.0, False, None)]):
        for call in (net._reduced_street_offsets, net._reduced_street_rows):
            with pytest.raises(ValueError, match="^" + TOO_FAR + "$"):
                call(-29.5, -50.5, False, modes)
    with pytest.raises(ValueError, match="^" + TOO_FAR + "$"):
        net._pareto_street_rows(math.nan, -51.0, False, [("walk", 900.0, False, None, 0.0)])


def test_walking_winner_rows_carry_everything_in_walk_m(net):
    lat, lon = -30.0003, -50.9975
    rows = net._reduced_street_rows(lat, lon, False, [("walk", 900.0, False, None)])
    assert rows
    for stop, seconds, mode, v_net, v_conn, walk_m, t_net, t_total, rental, v_sec, t_sec, via in rows:
        assert (mode, v_net, v_conn, t_net, t_total, rental, t_sec, via) == ("walk", 0.0, 0.0, 0.0, 0.0, False, 0, None)
        assert v_sec == seconds and walk_m > 0
    pareto = net._pareto_street_rows(lat, lon, False, [("walk", 900.0, False, None, 99.0)])
    assert [(p[0], p[1], p[2], p[7], p[8], p[9]) for p in pareto] == [(r[0], r[1], 0.0, 0.0, 0.0, r[5]) for r in rows]


def test_errors_in_order(net):
    lat, lon = -30.0001, -50.999
    walk = ("walk", 900.0, False, None)
    cases = [([("walk", 900.0, False, ["nope"]), ("car", 60.0, False, None)], None, ["X"], KeyError, "nope"),
             ([("car", 60.0, False, None), ("walk", 900.0, False, ["nope"])], None, [], ValueError, re.escape(CAR)),
             ([walk, ("bike", 60.0, False, None)], None, [], ValueError, "unknown street mode 'bike'"),
             ([walk], None, ["X"], KeyError, "X"),
             ([walk], ("bicycle", 600.0), ["X"], KeyError, "X"),
             ([walk], ("bicycle", 600.0), [], ValueError, "^" + re.escape(NO_SET) + "$")]
    for modes, transfer, exclude, error, message in cases:
        with pytest.raises(error, match=message):
            offsets(net, lat, lon, modes, exclude_stops=exclude, transfer_mode=transfer)
        priced = None if transfer is None else transfer + (1.0,)
        with pytest.raises(error, match=message):
            net._pareto_street_rows(lat, lon, False, [m + (1.0,) for m in modes], exclude_stops=exclude,
                                    transfer_mode=priced)
    with pytest.raises(ValueError, match="^" + TOO_FAR + "$"):
        offsets(net, -29.5, -50.5, [walk], exclude_stops=["X"], transfer_mode=("bicycle", 600.0))
    for kwargs in ({"exclude_stops": "A"}, {"transfer_mode": "bicycle"}):
        with pytest.raises(TypeError):
            offsets(net, lat, lon, [walk], **kwargs)
    with pytest.raises(TypeError, match="modes"):
        offsets(net, lat, lon, [("walk", 900.0, False, "A")])
    with pytest.raises(TypeError, match="modes"):
        net._pareto_street_rows(lat, lon, False, [walk])


def test_transfer_mode_must_match_the_computed_set(net):
    net._compute_mode_transfers("bicycle", 600.5)
    walk = [("walk", 900.0, False, None)]
    bound = "the computed mode-transfer set is bound to ('bicycle', 600.5 s), not ('{}', {} s); " \
            "recompute with compute_mode_transfers"
    for mode, budget, shown in [("bicycle", 600.0, "600"), ("bicycle", math.nan, "NaN"),
                                ("e_scooter", 600.5, "600.5"), ("bicycle ", 600.5, "600.5")]:
        with pytest.raises(ValueError, match="^" + re.escape(bound.format(mode, shown)) + "$"):
            offsets(net, -30.0001, -50.999, walk, transfer_mode=(mode, budget))
    assert offsets(net, -30.0001, -50.999, walk, transfer_mode=("bicycle", 600.5))


@pytest.mark.parametrize("egress", [False, True])
def test_rental_set_reaches_every_closure_stop_never_later(net, egress):
    net._compute_mode_transfers("bicycle", 600)
    modes = [("walk", 120.0, False, None), ("e_scooter", 150.0, True, None)]
    rentals = 0
    for lat, lon in points(30, 3):
        closure = {r[0]: r[1] for r in offsets(net, lat, lon, modes, egress)}
        rows = net._reduced_street_rows(lat, lon, egress, modes, transfer_mode=("bicycle", 600))
        merged = {r[0]: r[1] for r in rows}
        assert set(closure) <= set(merged)
        assert all(merged[s] <= closure[s] for s in closure)
        for stop, seconds, mode, v_net, v_conn, walk_m, t_net, t_total, rental, v_sec, t_sec, via in rows:
            if rental:
                rentals += 1
                assert via is not None and t_net > 0 and t_total >= t_net and t_sec > 0
                assert v_sec + t_sec <= seconds
            else:
                assert (t_net, t_total, t_sec) == (0.0, 0.0, 0)
        pareto = net._pareto_street_rows(lat, lon, egress, [m + (0.0,) for m in modes],
                                         transfer_mode=("bicycle", 600, 0.0))
        assert [(p[0], p[1]) for p in pareto] == list(merged.items())
        priced = net._pareto_street_rows(lat, lon, egress, [m + (0.0,) for m in modes],
                                         transfer_mode=("bicycle", 600, 1.0))
        for p in priced:
            assert (p[2] > 0) == p[11]
    assert rentals
