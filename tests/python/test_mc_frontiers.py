"""Multicriteria frontier matrices and tables between stops and between
points: the check order, the table as the matrix re-sorted and marked, the
marked rows against the exhaustive oracle, the walking alternative of the
point forms, and their progress records."""

import math
import textwrap

import numpy as np
import pytest

from tarnio import _tarnio

from conftest import write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child
from capped import run_capped, under_sanitizer
from mc_fixture import A, B, DATE, FACTORS, M, clock, mc_network

KEYS = ["from_index", "to_index", "departure_s", "arrival_s", "travel_time_s", "rides", "emissions", "frontier"]
DTYPES = [np.uint32] * 6 + [np.float64, np.bool_]
FAR = (10.0, 10.0)  # nowhere near the street


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    return mc_network(tmp_path_factory.mktemp("frontiers"), streets=True)


@pytest.fixture(scope="module")
def cached(tmp_path_factory):
    """The same network with a McTBTR set cached for the date and factors."""
    network = mc_network(tmp_path_factory.mktemp("cached"), streets=True)
    network.compute_mctbtr_transfers(DATE, FACTORS)
    return network


def assert_columns(table, rows=None):
    assert list(table)[:8] == KEYS
    for key, dtype in zip(KEYS, DTYPES):
        assert table[key].dtype == dtype and table[key].ndim == 1, key
        if len(table[key]):
            assert not table[key].flags.owndata, key  # the columns' storage, not a copy
    assert len({len(table[key]) for key in KEYS}) == 1
    if rows is not None:
        assert len(table["from_index"]) == rows


def table_cells(table):
    """{(i, j): [(departure, arrival, rides, emissions, frontier), ...]} in row order."""
    cells = {}
    for k in range(len(table["from_index"])):
        cell = (int(table["from_index"][k]), int(table["to_index"][k]))
        cells.setdefault(cell, []).append((int(table["departure_s"][k]), int(table["arrival_s"][k]),
                                           int(table["rides"][k]), float(table["emissions"][k]),
                                           bool(table["frontier"][k])))
    return cells


STOP_ARGS = dict(from_stops=["A", "M", "A"], to_stops=["B", "M", "B", "A"], date=DATE, departure="08:00:00",
                 factors=FACTORS, window=3600)


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_table_is_the_matrix_resorted_and_marked(cached, router):
    matrix = cached.mc_frontier_matrix(**STOP_ARGS, router=router)
    table = cached.mc_frontier_table(**STOP_ARGS, router=router)
    assert_columns(table)
    cells = table_cells(table)
    assert len(matrix) == 3 and all(len(row) == 4 for row in matrix)
    for i, row in enumerate(matrix):
        for j, journeys in enumerate(row):
            found = sorted((d["departure_s"], d["arrival_s"], d["rides"]) for d in journeys)
            listed = cells.get((i, j), [])
            assert sorted(r[:3] for r in listed) == found
            # sorted by travel time, then emissions
            keys = [(a - d, e) for d, a, _, e, _ in listed]
            assert keys == sorted(keys)
            # the engine's order: departure, arrival, rides
            times = [(d["departure_s"], d["arrival_s"], d["rides"]) for d in journeys]
            assert times == sorted(times)
    # A destination listed twice: equal cells, separate blocks of rows.
    assert matrix[0][0] == matrix[0][2] and matrix[0] == matrix[2]
    assert [r for r in cells[(0, 0)]] == cells[(0, 2)] == cells[(2, 0)]
    # Nothing boards towards A, and M to M has no journey.
    assert matrix[0][3] == [] and matrix[1][1] == []


def test_frontier_flags_of_the_fixture(net):
    table = net.mc_frontier_table(["A"], ["B"], DATE, "08:00:00", FACTORS, 3600, router="raptor")
    rows = table_cells(table)[(0, 0)]
    on = {(a - d, e) for d, a, _, e, flag in rows if flag}
    # N0 (540 s, 10000 g), F (600 s, 1000 g) and S (1500 s, 100 g) are the frontier.
    assert on == {(540, 10000.0), (600, 1000.0), (1500, 100.0)}


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_marked_rows_equal_the_oracle(cached, router):
    pairs = [("A", "B"), ("A", "M"), ("M", "B"), ("B", "A")]
    for departure in ("07:59:00", "08:00:00", "08:01:30", "08:20:00", "08:31:00"):
        for factors in (FACTORS, FACTORS[:-1], [(t, 0.0 if t == "X0" else f) for t, f in FACTORS]):
            table = cached.mc_frontier_table([o for o, _ in pairs], [d for _, d in pairs], DATE, departure, factors,
                                             1, bucket=1e-6, max_transfers=3, router=router)
            cells = table_cells(table)
            for i, (origin, destination) in enumerate(pairs):
                marked = sorted({(a, e) for _, a, _, e, flag in cells.get((i, i), []) if flag})
                oracle = [(a, g) for a, g, _ in cached.pareto_oracle(origin, destination, DATE, departure, factors,
                                                                       max_transfers=3)]
                assert [a for a, _ in marked] == [a for a, _ in oracle], (origin, destination, departure)
                assert all(abs(e - g) <= 2e-6 for (_, e), (_, g) in zip(marked, oracle))


def test_empty_inputs(net):
    for origins, destinations in (([], ["B"]), (["A"], []), ([], [])):
        table = net.mc_frontier_table(origins, destinations, DATE, "08:00:00", FACTORS, 60)
        assert_columns(table, rows=0)
        assert list(table) == KEYS
    assert net.mc_frontier_matrix([], ["B"], DATE, "08:00:00", FACTORS, 60) == []
    assert net.mc_frontier_matrix(["A", "M"], [], DATE, "08:00:00", FACTORS, 60) == [[], []]
    for call in (net.mc_frontier_table, net.mc_frontier_matrix):
        with pytest.raises(KeyError):
            call([], ["nope"], DATE, "08:00:00", FACTORS, 60)


BAD = "not-a-date"


@pytest.mark.parametrize("overrides, error, message", [
    (dict(bucket=0.0, router="bad"), ValueError, "bucket must be a positive number of grams"),
    (dict(bucket=-0.0, window=0), ValueError, "bucket must be a positive number of grams"),
    (dict(bucket=math.nan), ValueError, "bucket must be a positive number of grams"),
    (dict(router="TBTR", window=0), ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"TBTR\""),
    (dict(window=0, from_stops=["nope"]), ValueError, "window must be a positive number of seconds"),
    (dict(from_stops=["nope"], date=BAD), KeyError, "unknown stop_id 'nope'"),
    (dict(to_stops=["nope"], exclude_stops=["nope2"]), KeyError, "unknown stop_id 'nope'"),
    (dict(exclude_stops=["nope2"], departure="x"), KeyError, "unknown stop_id 'nope2'"),
    (dict(exclude_trips=["F0"], router="tbtr", departure="x"), ValueError,
     "route/trip/stop exclusions require router='raptor'"),
    (dict(departure="x", date=BAD), ValueError, "invalid time 'x': expected HH:MM:SS"),
    (dict(window=-1), OverflowError, None),
    (dict(from_stops="A"), TypeError, None),
])
def test_stop_frontier_checks_in_order(net, overrides, error, message):
    for call in (net.mc_frontier_matrix, net.mc_frontier_table):
        kwargs = dict(STOP_ARGS)
        kwargs.update(overrides)
        with pytest.raises(error) as raised:
            call(**kwargs)
        if message is not None:
            assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message


def test_checks_on_what_is_installed(net, tmp_path):
    bare = mc_network(tmp_path, distances=False)
    with pytest.raises(ValueError, match="^window must be a positive"):
        bare.mc_frontier_table(["A"], ["B"], DATE, "08:00:00", FACTORS, 0)
    for call in (bare.mc_frontier_table, bare.mc_frontier_matrix):
        with pytest.raises(ValueError, match="^no trip distances installed"):
            call(["nope"], ["B"], DATE, "08:00:00", FACTORS, 60)
    with pytest.raises(ValueError, match="^no trip distances installed"):
        bare.mc_frontier_table_from_points([A], [B], DATE, "08:00:00", FACTORS, 60)
    # Only the matrices draw legs: only they need leg geometries.
    with pytest.raises(ValueError, match="^no leg geometries installed; build the network with leg geometries"):
        net.mc_frontier_matrix(["nope"], ["B"], DATE, "08:00:00", FACTORS, 60, geometries=True)
    with pytest.raises(ValueError, match="^no leg geometries installed"):
        net.mc_frontier_matrix_from_points([A], [B], DATE, "08:00:00", FACTORS, 60, geometries=True)
    assert net.mc_frontier_matrix(["A"], ["B"], DATE, "08:00:00", FACTORS, 60)
    # "tbtr" with only unknown trips excluded sets no mask and runs.
    assert net.mc_frontier_matrix(["A"], ["B"], DATE, "08:00:00", FACTORS, 60, exclude_trips=["nope"], router="tbtr")


def point_args(**overrides):
    kwargs = dict(origins=[A, FAR, B, FAR], destinations=[B, A, FAR, A, FAR], date=DATE, departure="08:00:00",
                  factors=FACTORS, window=600)
    kwargs.update(overrides)
    return kwargs


def test_point_frontiers_walk_and_unsnapped(net):
    walk = dict(max_walking_time=20000.0)
    table = net.mc_frontier_table_from_points(**point_args(**walk))
    matrix = net.mc_frontier_matrix_from_points(**point_args(**walk))
    assert list(table) == KEYS + ["unsnapped_from", "unsnapped_to"]
    assert list(matrix) == ["journeys", "unsnapped_from", "unsnapped_to"]
    assert_columns(table)
    for result in (table, matrix):
        assert result["unsnapped_from"].dtype == np.uint32 and result["unsnapped_from"].tolist() == [1, 3]
        assert result["unsnapped_to"].dtype == np.uint32 and result["unsnapped_to"].tolist() == [2, 4]
    cells = table_cells(table)
    # Unsnapped points have no rows, even between equal coordinates.
    assert not any(i in (1, 3) or j in (2, 4) for i, j in cells)
    assert matrix["journeys"][1][2] == [] and len(matrix["journeys"]) == 4
    # Equal snapped points: the walking row alone.
    assert cells[(0, 1)] == [(clock("08:00:00"), clock("08:00:00"), 0, 0.0, True)]
    # A to B: the long walk leads the matrix cell and is the cleanest row.
    first = matrix["journeys"][0][0][0]
    assert first["rides"] == 0 and [leg["type"] for leg in first["legs"]] == ["walk"]
    walk_seconds = first["arrival_s"] - first["departure_s"]
    assert (clock("08:00:00"), clock("08:00:00") + walk_seconds, 0, 0.0, True) in cells[(0, 0)]
    for i, row in enumerate(matrix["journeys"]):
        for j, journeys in enumerate(row):
            assert sorted((d["departure_s"], d["arrival_s"], d["rides"]) for d in journeys) == \
                sorted(r[:3] for r in cells.get((i, j), []))
    # With max_slower the walk arriving 2 h 40 min after the fastest journey goes.
    slower = table_cells(net.mc_frontier_table_from_points(**point_args(max_slower=600, **walk)))
    assert all(rides > 0 for _, _, rides, _, _ in slower[(0, 0)])
    assert all(arrival - departure < walk_seconds for departure, arrival, _, _, _ in slower[(0, 0)])
    assert slower[(0, 1)] == cells[(0, 1)]  # no transit: the walk stays


def test_point_walk_dominates_slower_transit(net):
    # At this speed the walk from A to B takes about 1800 s: transit of
    # 1500 s stays beside it, transit of 2101 s goes.
    fast = dict(walking_speed_kmph=9629.78 / 1800 * 3.6)
    no_walk = table_cells(net.mc_frontier_table_from_points(**point_args(max_walking_time=0.0)))
    walked = table_cells(net.mc_frontier_table_from_points(**point_args(**fast)))
    walk = [r for r in walked[(0, 0)] if r[2] == 0]
    assert len(walk) == 1
    seconds = walk[0][1] - walk[0][0]
    assert abs(seconds - 1800) <= 2
    times = sorted(a - d for d, a, rides, _, _ in no_walk[(0, 0)])
    assert 1500 in times and 2101 in times
    transit = [a - d for d, a, rides, _, _ in walked[(0, 0)] if rides]
    # (the faster walk also adds a ride to M walked on to B, in 1650 s)
    assert all(t < seconds for t in transit) and 1500 in transit and 1650 in transit


@pytest.mark.parametrize("overrides, error, message", [
    (dict(bucket=math.inf, router="x"), ValueError, "bucket must be a positive number of grams"),
    (dict(window=0, walking_speed_kmph=0.0), ValueError, "window must be a positive number of seconds"),
    (dict(walking_speed_kmph=0.0, max_walking_time=-1.0), ValueError,
     "walking_speed_kmph must be a positive, finite number"),
    (dict(max_walking_time=-1.0, origins=[(1.0, math.nan)]), ValueError,
     "max_walking_time must be a non-negative, finite number"),
    (dict(origins=[A, A, A, (1.0, math.nan)], destinations=[(math.inf, 0.0)]), ValueError,
     "point 3 has non-finite coordinates"),
    (dict(destinations=[A, A, A, (1.0, math.nan)], exclude_stops=["nope"]), ValueError,
     "point 3 has non-finite coordinates"),
    (dict(exclude_stops=["nope"], departure="x"), KeyError, "unknown stop_id 'nope'"),
    (dict(departure="x", date=BAD), ValueError, "invalid time 'x': expected HH:MM:SS"),
])
def test_point_frontier_checks_in_order(net, overrides, error, message):
    for call in (net.mc_frontier_matrix_from_points, net.mc_frontier_table_from_points):
        with pytest.raises(error) as raised:
            call(**point_args(**overrides))
        assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message


def test_point_frontiers_need_streets(tmp_path):
    plain = mc_network(tmp_path)
    with pytest.raises(ValueError, match="^no street network installed; build the network with an OSM extract$"):
        plain.mc_frontier_table_from_points(**point_args(walking_speed_kmph=0.0))


@pytest.mark.parametrize("origins, reported", [(40, True), (39, False)])
def test_progress_records(net, log_records, origins, reported):
    _tarnio.set_log_level(10)
    net.mc_frontier_table(["A"] * origins, ["B"], DATE, "08:00:00", FACTORS, 600)
    net.mc_frontier_matrix_from_points([A] * origins, [B], DATE, "08:00:00", FACTORS, 600)
    progress = [r for r in log_records if r[5] is not None]
    assert bool(progress) == reported
    assert all(r[5][0] == "journey frontiers" and r[0] == "tarnio.matrix" for r in progress)
    if reported:
        assert progress[-1][5] == ("journey frontiers", origins, origins)
    assert not any("workers" in r[2] for r in log_records)


FRONTIER_CHILD = textwrap.dedent(
    """
    import signal, sys, time
    from tarnio import TransportNetwork
    from interrupting import report_interruption
    from trip_geometry import crow_fly_distances

    signal.signal(signal.SIGINT, signal.default_int_handler)

    network = TransportNetwork.from_gtfs([sys.argv[1]])
    distances = crow_fly_distances(network, [sys.argv[1]])
    network.set_trip_distances(distances)
    factors = [(trip, 50.0) for trip, _, _ in distances]
    stops = [stop for stop, _, _ in network.stops]

    start = time.monotonic()
    network.mc_frontier_table(stops[:40], stops[:10], "{date}", "06:00:00", factors, 4 * 3600)
    projected = (time.monotonic() - start) * len(stops) / 40
    print("projected", projected, flush=True)

    report_interruption(lambda: network.mc_frontier_table(stops, stops[:10], "{date}", "06:00:00", factors,
                                                          4 * 3600))
    print("again", len(network.mc_frontier_matrix(stops[:3], stops[:2], "{date}", "08:00:00", factors, 60)),
          flush=True)
    """
).replace("{date}", DATE)


def test_ctrl_c_stops_a_long_frontier_table_between_origins(tmp_path):
    feed = write_feed_dir(tmp_path / "grid", stop_grid_feed(40, 6 * 3600, 11 * 3600))
    (first, projected), (word, elapsed), answered, rest = interrupt_child(FRONTIER_CHILD, [str(feed)], 0.5)
    assert (first, word) == ("projected", "interrupted")
    assert answered < max(2.0, float(projected) / 5)
    assert float(projected) > 5 * float(elapsed)
    assert rest == "again 3\n"


EVERY_MINUTE = """
    from conftest import write_feed_dir
    from feeds import runs_feed
    from mc_fixture import DATE, STOPS, STREET, A, B
    runs = [("F", f"T{k}", 60 * k, "AB", 600) for k in range(1440)]
    feed = runs_feed(STOPS, runs, "route_id,route_short_name,route_type\\nF,F,3\\n")
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(FOLDER, feed))])
    net.set_trip_distances([(trip, [0.0, 10000.0], "shape_dist") for _, trip, _, _, _ in runs])
    net.set_street_network(*STREET)
    factors = [(trip, 100.0) for _, trip, _, _, _ in runs]
    destinations = [(B[0], B[1] - 0.00001 * k) for k in range(10)]
"""


def every_minute(folder, body):
    """A trip every minute from A to B all day, then `body`."""
    return textwrap.dedent(EVERY_MINUTE).replace("FOLDER", repr(str(folder))) + textwrap.dedent(body)


def test_a_point_table_holds_its_rows_not_every_origins_journeys(tmp_path):
    # 200 origins by A and 10 destinations by B give some 2.9 million rows
    # (about 95 MB of columns); the journeys behind them, held for every
    # origin at once, took four times that.
    lines = run_capped(every_minute(tmp_path / "feed", """
        origins = [(A[0], A[1] + 0.00001 * k) for k in range(200)]
        before = peak_mib()
        table = net.mc_frontier_table_from_points(origins, destinations, DATE, "00:00:00", factors, 86000,
                                                  router="raptor")
        print(len(table["from_index"]))
        print(int(table["from_index"][-1]), int(table["to_index"][-1]))
        print(peak_mib() - before)
    """), timeout=300)
    grown = int(lines.pop())
    rows = int(lines[0])
    assert rows > 2_500_000
    assert lines[1] == "199 9"
    assert under_sanitizer() or grown < 250, f"{grown} MiB for {rows} rows"


# A table is held as its columns while it is built: each origin's journeys
# become rows as its search finishes. Holding every origin's journeys until
# the end took four to seven times the columns, past a 1.25 GiB cap.
TABLE_CAP = 5 << 28


def table_growth(folder, setup, call):
    """(outcome, rows, last cell, MiB the process grew) of `call` after
    `setup` on the every-minute network, in a child capped at TABLE_CAP."""
    lines = run_capped(every_minute(folder, textwrap.dedent(setup) + textwrap.dedent(f"""
        before = peak_mib()
        found = []
        print(outcome(lambda: found.append({call})))
        for table in found:
            print(len(table["from_index"]))
            print(int(table["from_index"][-1]), int(table["to_index"][-1]))
            print(peak_mib() - before)
    """)), timeout=300, cap=TABLE_CAP)
    assert lines[0] == "ok", lines[0]
    return int(lines[1]), lines[2], int(lines[3])


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_a_stop_table_holds_its_rows_not_every_origins_journeys(tmp_path, router):
    # 300 origins at A and 10 destinations at B: some 4.3 million rows,
    # about 135 MiB of columns.
    rows, last, grown = table_growth(tmp_path / "feed", "", f"""net.mc_frontier_table(["A"] * 300, ["B"] * 10,
        DATE, "00:00:00", factors, 86000, router={router!r})""")
    assert rows > 4_000_000 and last == "299 9"
    assert under_sanitizer() or grown < 1.5 * rows * 33 / 2**20 + 32, f"{grown} MiB for {rows} rows"


def test_a_point_table_of_few_origins_holds_its_rows_not_their_journeys(tmp_path):
    # 8 origins by A and 300 destinations by B: some 3.4 million rows (about
    # 110 MiB of columns) from fewer origins than the pool has workers. The
    # searches' own labels, one origin's per worker, come on top.
    setup = """
        origins = [(A[0], A[1] + 0.00001 * k) for k in range(8)]
        destinations = [(B[0], B[1] - 0.000001 * k) for k in range(300)]
    """
    rows, last, grown = table_growth(tmp_path / "feed", setup, """net.mc_frontier_table_from_points(origins,
        destinations, DATE, "00:00:00", factors, 86000, router="raptor")""")
    assert rows > 3_000_000 and last == "7 299"
    assert under_sanitizer() or grown < 400, f"{grown} MiB for {rows} rows"


@pytest.mark.skipif(under_sanitizer(), reason="the limit follows the address-space cap")
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_a_stop_table_that_cannot_fit_stops_early_saying_how_large_it_was_heading(tmp_path, router):
    # 2,000 origins: about 29 million rows, past half of a 1 GiB cap. The
    # journeys of every origin ran the process out of memory without a size.
    lines = run_capped(every_minute(tmp_path / "feed", f"""
        print(outcome(lambda: net.mc_frontier_table(["A"] * 2000, ["B"] * 10, DATE, "00:00:00", factors, 86000,
                                                    router={router!r})))
    """), timeout=300, cap=1 << 30)
    assert lines[0].startswith("MemoryError: the frontier table of 2000 origins × 10 destinations holds "), lines[0]
    assert " after 125 of 2000 origins, on course for about " in lines[0], lines[0]


@pytest.mark.skipif(under_sanitizer(), reason="the limit follows the address-space cap")
def test_a_point_table_that_cannot_fit_stops_early_saying_how_large_it_was_heading(tmp_path):
    # 2,000 origins: about 29 million rows, past half of a 1 GiB cap; the
    # call stops once a sixteenth of the origins has shown the way.
    lines = run_capped(every_minute(tmp_path / "feed", """
        origins = [(A[0], A[1] + 0.000001 * k) for k in range(2000)]
        print(outcome(lambda: net.mc_frontier_table_from_points(origins, destinations, DATE, "00:00:00", factors,
                                                                86000, router="raptor")))
    """), timeout=300, cap=1 << 30)
    assert lines[0].startswith("MemoryError: the frontier table of 2000 origins × 10 destinations holds "), lines[0]
    assert " after 125 of 2000 origins, on course for about " in lines[0], lines[0]
