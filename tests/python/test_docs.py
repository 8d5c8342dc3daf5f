"""The code the documentation shows runs as written: the README's
quickstart, the payload recipes of docs/payloads.md and the journey pricing
of docs/api.md, each on Porto Alegre's sample data from the data folder, so
that the pages cannot drift from the API."""

import pathlib
import re
import warnings

import pytest

from conftest import shared_data

ROOT = pathlib.Path(__file__).resolve().parents[2]


def python_blocks(text):
    """The fenced ```python blocks of a Markdown text, in order."""
    return re.findall(r"^```python\n(.*?)^```", text, re.S | re.M)


def section(text, heading):
    """The part of a Markdown text under `heading`, up to the next heading of
    the same or a higher level (a comment line of a code block is none)."""
    level = len(heading.split(" ", 1)[0])
    start = text.index(heading + "\n")
    lines, fenced = [], False
    for line in text[start + len(heading) + 1:].splitlines(keepends=True):
        fenced ^= line.startswith("```")
        if not fenced and re.match(rf"#{{1,{level}}} ", line):
            break
        lines.append(line)
    return "".join(lines)


def run_blocks(blocks, name, data_folder, monkeypatch):
    """Runs the blocks one after the other in one namespace, from the data
    folder (the pages' paths are relative to it); returns the namespace."""
    monkeypatch.chdir(data_folder)
    namespace = {"__name__": "__docs__"}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the sample feeds' ingest and street-island warnings
        for block in blocks:
            exec(compile(block, name, "exec"), namespace)
    return namespace


@pytest.fixture
def data_folder():
    pytest.importorskip("osmium")
    return shared_data("porto-alegre").parent


def test_readme_quickstart_runs_as_written(data_folder, monkeypatch, capsys):
    readme = (ROOT / "README.md").read_text()
    blocks = python_blocks(section(readme, "## Quickstart"))
    assert len(blocks) == 1
    namespace = run_blocks(blocks, "README.md", data_folder, monkeypatch)

    out = capsys.readouterr().out
    assert "of the pairs reached" in out and "loaded, memory-mapped:" in out
    assert namespace["matrix"].shape == (1227, 1227)
    assert namespace["jobs_near"].shape == (1227, 2)
    assert any(leg["type"] == "transit" for leg in namespace["journey"]["legs"])


def test_payload_recipes_run_as_written(data_folder, monkeypatch, capsys):
    page = (ROOT / "docs" / "payloads.md").read_text()
    blocks = python_blocks(page)
    assert len(blocks) >= 6
    namespace = run_blocks(blocks, "docs/payloads.md", data_folder, monkeypatch)

    net = namespace["net"]
    assert sum(net.distance_provenance_counts.values()) == net.trip_count
    assert len(namespace["factors"]) == len(net.trip_ids)
    assert len(namespace["rule_fares"]["route_type"]) == len(net.routes)
    assert len(namespace["zone_fares"]["stop_zone"]) == net.stop_count
    costs = namespace["costs"]
    assert len(costs["to"]) > 0
    assert "priced, mean fare" in capsys.readouterr().out


def test_journey_pricing_runs_as_written(data_folder, monkeypatch, capsys):
    # On the network, distances and factors the payload recipes build, the
    # API page's pricing of multicriteria journeys prints what it shows.
    payloads = python_blocks((ROOT / "docs" / "payloads.md").read_text())
    page = (ROOT / "docs" / "api.md").read_text()
    blocks = python_blocks(section(page, "## Journey dictionaries"))
    assert len(blocks) == 1
    namespace = run_blocks(payloads + blocks, "docs/api.md", data_folder, monkeypatch)

    shown = [line[2:] for line in blocks[0].splitlines() if line.startswith("# ")]
    assert capsys.readouterr().out.splitlines()[-len(shown):] == shown
    journeys = namespace["journeys"]
    table = namespace["net"].mc_frontier_table(["0:5879"], ["0:1660"], "2019-05-13", "13:00:00",
                                               namespace["factors"], 1, max_transfers=0)
    assert [namespace["grams"](journey) for journey in journeys] == table["emissions"].tolist()


def anchors(text):
    """The anchors GitHub gives a Markdown page's headings."""
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
            for heading in re.findall(r"^#+ (.*)$", re.sub(r"^```.*?^```", "", text, flags=re.S | re.M), re.M)}


def test_every_docs_link_names_a_page_and_heading_that_exist():
    pages = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
    for page in pages:
        for target, anchor in re.findall(r"\]\(([^)#]*\.md)?(?:#([^)]*))?\)", page.read_text()):
            linked = page.parent / target if target else page
            assert linked.exists(), f"{page.name} links to {target}"
            assert not anchor or anchor in anchors(linked.read_text()), f"{page.name} links to {target}#{anchor}"


# What the pages say of the calls, call for call, on tiny feeds written here.

import math  # noqa: E402

import numpy as np  # noqa: E402

from tarnio import _tarnio  # noqa: E402
from conftest import write_feed_dir  # noqa: E402
from feeds import AGENCY, CALENDAR, grid_feed, line_feed, runs_feed  # noqa: E402
from street_payloads import payload  # noqa: E402

MONDAY = "2024-05-06"
COST_COLUMNS = [("from", np.uint32), ("to", np.uint32), ("travel_time_s", np.uint32), ("rides", np.uint32),
                ("transit_distance", np.float64), ("walk_distance", np.float64), ("emissions", np.float64),
                ("fare", np.float64)]


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("docs") / "feed", grid_feed())
    net = _tarnio.TransportNetwork.from_gtfs([str(folder)])
    where = {stop: (lat, lon) for stop, lat, lon in net.stops}
    distances = []
    for _, trip, _, path, _ in __import__("feeds").GRID_RUNS:
        cumulative = [0.0]
        for a, b in zip(path, path[1:]):
            cumulative.append(cumulative[-1] + 1000.0 * math.dist(where[a], where[b]) / 0.01)
        distances.append((trip, cumulative, "crow_fly"))
    net.set_trip_distances(distances)
    return net


def test_the_cost_matrix_columns_as_the_api_page_lists_them(grid):
    factors = [(trip, 35.0) for trip in grid.trip_ids]
    stops = [stop for stop, _, _ in grid.stops]
    for table in (grid.travel_cost_matrix(["A", "D"], MONDAY, "07:00:00", factors, to_stops=["E", "C"]),
                  grid.least_cost_matrix(["A", "D"], MONDAY, "07:00:00", 1800, factors, to_stops=["E", "C"])):
        assert [(key, table[key].dtype) for key in table] == COST_COLUMNS
        # "to" is the stop's index in net.stops, also with to_stops; "fare" NaN without fares.
        assert sorted((int(f), stops[t]) for f, t in zip(table["from"], table["to"])) == \
            [(0, "C"), (0, "E"), (1, "C"), (1, "E")]
        assert np.isnan(table["fare"]).all() and (table["rides"] >= 1).all()
    slots = grid.travel_cost_matrix(["A", "D"], MONDAY, ["07:00:00", "08:00:00"], factors, to_stops=["C"])
    assert sorted(slots["from"].tolist()) == [0, 1, 2, 3]  # slot * len(origins) + origin


def test_aggregate_nearest_pads_absent_ranks():
    unreached = 4294967295
    matrix = np.array([[30, unreached, 10], [unreached, unreached, unreached]], dtype=np.uint32)
    columns, costs = _tarnio.aggregate_nearest(matrix, 3, 20.0)
    assert columns.dtype == np.int64 and costs.dtype == np.float64
    assert columns.tolist() == [[2, -1, -1], [-1, -1, -1]]
    assert costs[0, 0] == 10.0 and np.isnan(costs[0, 1:]).all() and np.isnan(costs[1]).all()


def test_a_journeys_rides_is_the_number_of_its_transit_legs(grid):
    [journey] = grid.route_between_stops("A", "E", MONDAY, "07:00:00", max_transfers=1)[:1]
    assert type(journey["rides"]) is int
    assert journey["rides"] == sum(leg["type"] == "transit" for leg in journey["legs"]) == 2


def test_installers_refuse_an_unknown_stop_with_the_resolvers_key_error(tmp_path):
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    with pytest.raises(KeyError) as from_query:
        net.travel_times_from_stop("NOPE", MONDAY, "08:00:00")
    assert from_query.value.args == ("unknown stop_id 'NOPE'",)
    index = lambda *values: np.array(values, dtype=np.uint32)
    calls = [lambda: net.set_transfers([("S1", "NOPE", 60, 60.0)]),
             lambda: net.set_transfer_arrays(["S1", "NOPE"], index(0), index(1), index(60), np.array([60.0])),
             lambda: net.set_street_network(*payload([(-30.0, -51.0), (-29.99, -50.99)], [(0, 1)],
                                                     [("NOPE", 0, 0.5, 0.0)]))]
    for call in calls:
        with pytest.raises(KeyError) as raised:
            call()
        assert raised.value.args == from_query.value.args


def test_a_trip_routing_cannot_use_is_quarantined_with_a_warning(tmp_path):
    # T2 keeps one stop time of three: no getter lists it, no query rides it.
    files = line_feed(trips=(("T1", "08:00:00"), ("T2", "09:00:00")))
    files["stop_times.txt"] = "\n".join(line for line in files["stop_times.txt"].splitlines()
                                        if not line.startswith("T2,") or line.endswith(",1")) + "\n"
    with pytest.warns(UserWarning, match=r"^quarantined 1 trip\(s\) with data-quality problems; routing excludes them$"):
        net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    assert net.trip_ids == ["T1"] and net.trips == [("T1", "R1")]
    assert net.travel_times_from_stop("S1", MONDAY, "08:30:00") == {"S1": 0}


def test_a_walk_is_timed_from_its_whole_length_rounded_up(tmp_path):
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    s1, s2 = (-30.0, -51.0), (-29.99, -50.99)
    net.set_street_network(*payload([s1, s2], [(0, 1)], [("S1", 0, 0.0, 0.0), ("S2", 0, 1.0, 0.0)]))
    [walks] = net._walk_matrix([s1], [s2, (-29.995, -50.995)], 3.6, 7200.0, 1600.0)
    assert [seconds for seconds, _ in walks] == [math.ceil(meters - 1e-6) for _, meters in walks]
    assert all(meters % 1.0 > 0.0 for _, meters in walks)  # rounded up, not to the nearest
    assert net.access_stops(*s1)["S2"] == walks[0][0]
    from tarnio.streets import walking_footpaths
    footpaths = walking_footpaths(net, 7200.0)
    assert footpaths and all(seconds == math.ceil(meters - 1e-6) for _, _, seconds, meters in footpaths)


def test_workers_zero_and_past_the_limit(grid):
    width = _tarnio._probe_workers()
    assert _tarnio._probe_workers(0) == width
    assert _tarnio._probe_workers(64 * width + 1) == width  # not built: the process-wide pool
    # The frontier tables take no workers at all.
    factors = [(trip, 35.0) for trip in grid.trip_ids]
    with pytest.raises(TypeError):
        grid.mc_frontier_table(["A"], ["C"], MONDAY, "07:00:00", factors, 600, workers=2)


def test_a_later_run_of_the_pattern_with_other_distances_is_boarded_by_both_routers(tmp_path):
    # Two runs of A-B-C; the later one rides B-C 4 km less, so riding the
    # first to B and the second on is the cleaner, slower journey. Its
    # distances set the later run apart: McTBTR changes onto it too.
    stops = {"A": (0.0, 0.0), "B": (0.0, 0.01), "C": (0.0, 0.02)}
    runs = [("R1", "T1", 8 * 3600, "ABC", 600), ("R1", "T2", 8 * 3600 + 900, "ABC", 600)]
    files = runs_feed(stops, runs, "route_id,route_short_name,route_type\nR1,1,3\n")
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    net.set_trip_distances([("T1", [0.0, 1000.0, 6000.0], "crow_fly"), ("T2", [0.0, 5000.0, 6000.0], "crow_fly")])
    factors = [("T1", 10.0), ("T2", 10.0)]

    def front(router):
        table = net.mc_frontier_table(["A"], ["C"], MONDAY, "08:00:00", factors, 1, bucket=1.0, router=router)
        return [(int(a), float(g)) for a, g, on in zip(table["arrival_s"], table["emissions"], table["frontier"]) if on]

    assert front("raptor") == front("tbtr") == [(8 * 3600 + 1200, 60.0), (8 * 3600 + 2100, 20.0)]


def test_mcultra_reuse_needs_the_factors_bit_for_bit(tmp_path):
    # S1 -> S2 on T1, a 300 m street S2 - S3, S3 -> S4 on T2, every stop on
    # a street of its own: only the McULTRA set walks between the rides.
    from test_shortcuts import DISTANCES, S2, S3, STOPS, feed

    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed()))])
    s1, s4 = STOPS["S1"], STOPS["S4"]
    near = lambda p: (p[0], p[1] + 0.001)
    net.set_street_network(*payload([s1, near(s1), S2, S3, s4, near(s4)], [(0, 1), (2, 3), (4, 5)],
                                    [("S1", 0, 0.0, 0.0), ("S2", 1, 0.0, 0.0), ("S3", 1, 1.0, 0.0),
                                     ("S4", 2, 0.0, 0.0)]))
    net.set_trip_distances(DISTANCES)
    zero, negative_zero = [("T1", 0.0), ("T2", 2.0)], [("T1", -0.0), ("T2", 2.0)]
    assert net.compute_mcultra_shortcuts(3.6, 1800.0, zero, 0, 4294967294) == 1
    assert net.mcultra_window == (0, 4294967294)
    assert net.mcultra_active_for(zero) and not net.mcultra_active_for(negative_zero)
    walked = net.mc_route_between_stops("S1", "S4", MONDAY, "07:55:00", zero)
    assert [j["rides"] for j in walked] == [2]
    assert net.mc_route_between_stops("S1", "S4", MONDAY, "07:55:00", negative_zero) == []


def test_the_day_before_never_sees_the_dates_own_early_runs(tmp_path):
    # Only Tuesday's service runs, leaving S1 at 00:02; a point 240 m west
    # of S1 would have to walk from Monday 23:58 to catch it.
    files = line_feed(trips=(("T1", "00:02:00"),))
    files["calendar.txt"] = files["calendar.txt"].replace("WD,1,1,1,1,1,0,0", "WD,0,1,0,0,0,0,0")
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    s1, s3 = (-30.0, -51.0), (-29.98, -50.98)
    west, east = (-30.0, -51.0 - 240 / 96486.0), (-29.98, -50.98 + 60 / 96486.0)
    net.set_street_network(*payload([west, s1, s3, east], [(0, 1), (2, 3)], [("S1", 0, 1.0, 0.0), ("S3", 1, 0.0, 0.0)]))
    monday, tuesday = "2024-05-06", "2024-05-07"
    times = lambda journeys: [(j["departure_s"], j["arrival_s"]) for j in journeys]
    assert times(net.route_between_stops("S1", "S3", tuesday, "01:00:00", arrive_by=True)) == [(120, 720)]
    assert net.route_between_coordinates(west, east, tuesday, "01:00:00", arrive_by=True) == []
    with pytest.warns(UserWarning, match="^no service runs on 2024-05-06"):
        assert net.route_between_coordinates(west, east, monday, "25:00:00", arrive_by=True) == []
    with pytest.warns(UserWarning, match="^no service runs on 2024-05-06"):
        assert net.route_between_stops("S1", "S3", monday, "25:00:00", arrive_by=True) == []


def test_the_first_log_dispatch_registered_wins():
    script = "\n".join([
        "from tarnio import _tarnio",
        "first, second = [], []",
        "_tarnio.install_log_dispatch(lambda *record: first.append(record))",
        "_tarnio.install_log_dispatch(lambda *record: second.append(record))",
        "_tarnio.set_log_level(0)",
        "_tarnio._probe_workers(2)",
        "assert len(first) == 1 and second == [], (first, second)",
        "print('ok')"])
    result = __import__("subprocess").run([__import__("sys").executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def test_the_canton_zug_figures_of_the_api_page_are_what_the_bench_measures():
    # The bench's least-cost and front comparisons on Canton Zug, the
    # smaller of the two networks the page quotes, print the page's figures.
    import subprocess
    import sys

    data = shared_data("canton-zug", "gtfs_ch_zg.zip").parents[1]
    out = subprocess.run([sys.executable, str(ROOT / "bench" / "docs_figures_bench.py"), str(data),
                          "time-candidates,pareto-picks,fronts", "canton-zug"],
                         capture_output=True, text=True, check=True).stdout
    figures = [re.search(pattern, out).groups() for pattern in (
        r"(\d+) cells a gram or more, median ([\d.]+) g", r"at most (\d+) g;", r"(\d+) cells with a ride",
        r"(\d+) of (\d+) cells differ in travel time",
        r"of (\d+) pairs McTBTR's and McRAPTOR's fronts agree within one bucket for (\d+) \((\d+) %\), "
        r"within two for (\d+)")]
    page = " ".join((ROOT / "docs" / "api.md").read_text().split())
    (grams, median), (most,), (cells,), (picks, pick_cells), (pairs, one, percent, two) = figures
    for text in (f"{int(grams):,} of {int(cells):,} Canton Zug cells (median {median} g, at most {int(most):,} g)",
                 f"{int(picks):,} of {int(pick_cells):,} Canton Zug cells",
                 f"for {int(one):,} of {int(pairs):,} pairs ({percent} %) and {int(two):,}"):
        assert text in page, text


# The pages' statements, each against the call it describes.

from feeds import clocked_runs_feed  # noqa: E402
from ride_reference import least_cost_key  # noqa: E402

PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]


def page_text(*parts):
    """A page's text with its lines joined, so that a phrase reads the same
    wherever the page breaks it."""
    return " ".join((ROOT.joinpath(*parts)).read_text().split())


def test_every_call_the_pages_name_exists():
    # `tarnio.x.y(...)` and `net.x(...)` as the pages write them: the first
    # from the package, the second on a TransportNetwork.
    import tarnio

    for page in PAGES:
        for owner, name in re.findall(r"`(tarnio|net)\.([\w.]+)\(", page.read_text()):
            target = tarnio if owner == "tarnio" else _tarnio.TransportNetwork
            for part in name.split("."):
                assert hasattr(target, part), f"{page.name}: `{owner}.{name}(`"
                target = getattr(target, part)


@pytest.mark.parametrize("times", [
    ["09:00:00", "09:05:00", "08:50:00"],  # an arrival before the previous departure
    ["09:00:00"],                          # one stop time
    ["", "09:05:00", "09:10:00"],          # a blank first stop time
])
def test_a_quarantined_trip_gets_no_timetable_trip(tmp_path, times):
    # GOOD runs as written, BAD as the case gives its stop times.
    files = line_feed(trips=(("GOOD", "08:00:00"), ("BAD", "09:00:00")))
    rows = [line for line in files["stop_times.txt"].splitlines() if not line.startswith("BAD,")]
    rows += [f"BAD,{clock},{clock},S{k + 1},{k + 1}" for k, clock in enumerate(times)]
    files["stop_times.txt"] = "\n".join(rows) + "\n"
    with pytest.warns(UserWarning, match=r"^quarantined 1 trip\(s\) with data-quality problems; routing excludes them$"):
        net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", files))])
    assert (net.trip_ids, net.trips, net.trip_count) == (["GOOD"], [("GOOD", "R1")], 1)
    assert sorted(trip for trip, _ in net.trip_wheelchair_accessible) == ["BAD", "GOOD"]
    net.set_trip_distances([("GOOD", [0.0, 1.0, 2.0], "crow_fly"), ("BAD", [0.0, 1.0, 2.0], "crow_fly")])
    assert net.distance_provenance_counts == {"crow_fly": 1}
    assert net.travel_times_from_stop("S1", MONDAY, "08:30:00") == {"S1": 0}
    guide = page_text("docs", "guide.md")
    assert "it is in none of `net.trips`, `trip_ids` and `trip_count`" in guide
    assert "`set_trip_distances` ignores a row for it; only `trip_wheelchair_accessible`" in guide


def test_the_api_page_quotes_the_unknown_stop_message(tmp_path):
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    with pytest.raises(KeyError) as raised:
        net.set_transfers([("S1", "X", 60, 60.0)])
    assert f'"{raised.value.args[0]}"' in page_text("docs", "api.md")


def test_the_nearest_ratios_of_the_api_page_span_the_performance_table():
    # The performance page's rows against the matrix, the last column
    # ("after"), from stops and from points at 60 and 240 destinations.
    table = (ROOT / "docs" / "performance.md").read_text()
    spans = {}
    for form in ("stops", "points"):
        ranges = [re.search(rf"^\| {form}, {count} destinations[^|]*\|.*\| ([\d.]+) to ([\d.]+) times[^|]*\|$",
                            table, re.M).groups() for count in (60, 240)]
        spans[form] = (min(low for low, _ in ranges), max(high for _, high in ranges))
    (stops_low, stops_high), (points_low, points_high) = spans["stops"], spans["points"]
    assert (f"{stops_low} to {stops_high} times from stops and {points_low} to {points_high} times from points, "
            f"at 60 and 240 destinations") in page_text("docs", "api.md")


def at(clock):
    hours, minutes = clock.split(":")
    return int(hours) * 3600 + int(minutes) * 60


def rides_network(folder, trips, **mctbtr):
    """A network of (trip, [(stop, clock)], cumulative metres, factor) trips,
    one route each, on stops 0.01 degrees apart; its factors; McTBTR
    transfers for them when asked."""
    stops = {stop: (0.0, 0.01 * k) for k, stop in enumerate(dict.fromkeys(s for _, calls, _, _ in trips
                                                                            for s, _ in calls))}
    timed = [(trip, trip, [(stop, at(clock)) for stop, clock in calls]) for trip, calls, _, _ in trips]
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(folder, clocked_runs_feed(stops, timed)))])
    net.set_trip_distances([(trip, metres, "crow_fly") for trip, _, metres, _ in trips])
    factors = [(trip, factor) for trip, _, _, factor in trips]
    net.compute_mctbtr_transfers(MONDAY, factors)
    return net, factors


def least_cost_picks(net, factors, origin, destination, departure, window, **options):
    """Per (candidates, router): the (travel_time_s, rides, emissions) rows
    of least_cost_matrix from one stop to one stop, time and pareto
    candidates on both router families."""
    picks = {}
    for router in ("raptor", "tbtr"):
        for candidates in ("time", "pareto"):
            rows = net.least_cost_matrix([origin], MONDAY, departure, window, factors, to_stops=[destination],
                                         candidates=candidates, router=router, **options)
            picks[candidates, router] = [(int(t), int(r), float(g)) for t, r, g in
                                         zip(rows["travel_time_s"], rows["rides"], rows["emissions"])]
    return picks


# The one trip T1 S0 08:00 -> S1 08:10 -> S2 08:30, or T3 S0 08:10 -> S1
# 08:20 then T2 S1 08:25 -> S2 08:50, the same metres at one factor.
def split_rides(first, whole, factor):
    return [("T1", [("S0", "08:00"), ("S1", "08:10"), ("S2", "08:30")], [0.0, first, whole], factor),
            ("T3", [("S0", "08:10"), ("S1", "08:20")], [0.0, first], factor),
            ("T2", [("S1", "08:25"), ("S2", "08:50")], [0.0, whole - first], factor)]


@pytest.mark.parametrize("first, whole, factor, wins", [
    (1201.625, 3602.0, 97.3, "one trip"),            # exact in 32 bits: equal grams, the quicker journey
    (1201.6, 3602.0, 97.3, "two trips"),             # kept as 1201.5999756 and 2400.3999023 m: 12 µg less
    (196488.25, 4131863.75, 133.95, "two trips"),    # past 450,000 g: no snap, a microgram less
])
def test_where_the_same_metres_split_otherwise_are_not_the_same_grams(tmp_path, first, whole, factor, wins):
    net, factors = rides_network(tmp_path / "feed", split_rides(first, whole, factor))
    kept = [float(np.float32(metres)) for metres in (first, whole, whole - first)]
    one_trip, two_trips = kept[1] * factor / 1000.0, kept[2] * factor / 1000.0 + kept[0] * factor / 1000.0
    expected = {"one trip": (1800, 1, one_trip), "two trips": (2400, 2, two_trips)}[wins]
    assert (least_cost_key(two_trips) < least_cost_key(one_trip)) == (wins == "two trips")
    picks = least_cost_picks(net, factors, "S0", "S2", "08:00:00", 900)
    for (candidates, router), cells in picks.items():
        assert [cell[:2] for cell in cells] == [expected[:2]], (candidates, router)
        # The pareto candidates report the grams rounded ride by ride.
        assert cells[0][2] == pytest.approx(expected[2], rel=1e-15, abs=1e-6 * (candidates == "pareto")), \
            (candidates, router)
    arrive_by = net._arrive_by_least_cost_matrix(["S0"], MONDAY, "08:50:00", 60, factors, to_stops=["S2"])
    assert [(int(t), int(r)) for t, r in zip(arrive_by["travel_time_s"], arrive_by["rides"])] == [expected[:2]]

    api = page_text("docs", "api.md")
    if first == 1201.6:
        assert (round(kept[0], 7), round(kept[2], 7)) == (1201.5999756, 2400.3999023)
        assert (round(two_trips, 7), round((least_cost_key(one_trip) - least_cost_key(two_trips)))) == (350.4745881, 12)
        assert "(kept as 1,201.5999756 and 2,400.3999023 m)" in api
        assert "sums to 350.4745881 g against 350.4746 g for 3,602 m in one trip, 12 µg less" in api
    if whole == 4131863.75:
        assert (repr(one_trip), repr(two_trips)) == ("553463.1493125", "553463.1493124999")
        assert one_trip >= 450000.0 and "From 450,000 g a double holds no tenth of a nanogram" in api
        assert "sum to 553463.1493125 and 553463.1493124999 g in doubles" in api


# O -> X in one ride of 1 km (08:01 - 08:06), or four rides of 1 km
# O -> A -> B -> C -> X (08:01 - 08:30) at a quarter of its factor or so.
def one_ride_or_four(quick_factor, slow_factor):
    legs = [("F1", "O", "A", "08:01", "08:05"), ("F2", "A", "B", "08:08", "08:14"),
            ("F3", "B", "C", "08:16", "08:22"), ("F4", "C", "X", "08:24", "08:30")]
    return [("D", [("O", "08:01"), ("X", "08:06")], [0.0, 1000.0], quick_factor)] + [
        (trip, [(a, p), (b, q)], [0.0, 1000.0], slow_factor) for trip, a, b, p, q in legs]


@pytest.mark.parametrize("slow_factor, pareto_picks", [
    (75.0000006, 360),   # 300.000004 g ride by ride, as the quick ride: never a pareto candidate
    (75.0000004, 1800),  # 300.0 g ride by ride: a candidate, and its key wins
])
def test_the_pareto_candidates_hold_no_slower_journey_whose_rounded_grams_tie(tmp_path, slow_factor, pareto_picks):
    from ride_reference import round6

    net, factors = rides_network(tmp_path / "feed", one_ride_or_four(300.0000036, slow_factor))
    quick_key, slow_key = least_cost_key(300.0000036), least_cost_key(4 * slow_factor)
    assert (quick_key, slow_key) == (300000004, 300000002)
    ride_by_ride = 0.0
    for _ in range(4):
        ride_by_ride = round6(ride_by_ride + slow_factor)
    assert (ride_by_ride == round6(300.0000036)) == (pareto_picks == 360)
    picks = least_cost_picks(net, factors, "O", "X", "08:00:00", 1, bucket=1e-7)
    for (candidates, router), cells in picks.items():
        # The time candidates hold the quicker journey alone.
        expected = 360 if candidates == "time" else pareto_picks
        assert [cell[0] for cell in cells] == [expected], (candidates, router)
    if pareto_picks == 360:
        api = page_text("docs", "api.md")
        assert "one ride of 1 km at 300.0000036 g/km (key 300.000004 g, arriving after 360 s)" in api
        assert ("four rides of 1 km at 75.0000006 g/km (key 300.000002 g, 300.000004 g ride by ride, after "
                "1,800 s), `candidates=\"pareto\"` answers the 360 s journey on both routers") in api


def test_the_walking_hierarchy_answers_alike_but_for_the_last_bits_of_the_metres(tmp_path):
    # A 21 x 21 lattice of streets about 55 m apart whose vertices stand up
    # to a fifth of that off the grid, so that no two edges are alike; the
    # 25 stops of a 5 x 5 grid 550 m apart stand on its vertices.
    import random

    from feeds import stop_grid_feed

    rng = random.Random(111)
    side, step = 21, 0.0005
    inner = lambda k: 0 < k < side - 1  # the lattice's edge stays straight
    vertices = [(r * step + rng.uniform(-0.1, 0.1) * step * inner(r), c * step + rng.uniform(-0.1, 0.1) * step * inner(c))
                for r in range(side) for c in range(side)]
    edges = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)]
    edges += [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]
    links = []
    for r in range(5):
        for c in range(5):
            row, column = 5 * r, 5 * c  # the stop's vertex, on the edge along its row
            links.append((f"s{r}_{c}", row * (side - 1) + min(column, side - 2), 0.0 if column < side - 1 else 1.0,
                          0.0))
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed",
                                                                 stop_grid_feed(5, 8 * 3600, 9 * 3600)))])
    net.set_street_network(*payload(vertices, edges, links))
    points = [(rng.uniform(0.0, 0.01), rng.uniform(0.0, 0.01)) for _ in range(40)]

    def answers():
        return (net._link_walking_stops(points, max_walking_time=1800.0),
                net._walk_matrix(points, points, 3.6, 1800.0, 400.0), [net.access_stops(*p) for p in points])

    links_before, walks_before, access_before = answers()
    net.install_walking_hierarchy()
    links_after, walks_after, access_after = answers()
    assert (walks_after, access_after) == (walks_before, access_before)
    before = [row for rows in links_before for row in rows]
    after = [row for rows in links_after for row in rows]
    assert len(before) > 500
    assert [row[:2] for row in after] == [row[:2] for row in before]  # stop and seconds
    apart = [abs(a[2] - b[2]) / b[2] for a, b in zip(after, before) if a[2] != b[2]]
    assert apart and max(apart) < 4e-15  # the last few bits
    assert "the metres of `_link_walking_stops` may differ in their last few bits" in page_text("docs", "api.md")
    assert "the metres of `_link_walking_stops` may differ in their last bits" in page_text("docs", "guide.md")
