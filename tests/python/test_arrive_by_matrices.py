import math
import warnings

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import assert_call_fails, assert_workers_agree, grid_with_streets, shared_data, write_feed_dir
from feeds import AGENCY, CALENDAR, clock_text, grid_boarding_clocks, grid_feed
from street_payloads import POINT_A, POINT_B, POINT_C

TransportNetwork = _tarnio.TransportNetwork
UNREACHABLE = 4294967295
MONDAY = "2024-05-06"
TUESDAY = "2024-05-07"  # Monday's late run is still out after midnight


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0)])
    return net


def stop_ids(net):
    return [s[0] for s in net.stops]


def index_of(net, stop_id):
    return stop_ids(net).index(stop_id)


def parse_clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


class ForwardRows:
    """Forward travel_time_matrix rows per (origin, clock, max_transfers),
    computed once."""

    def __init__(self, net, date):
        self.net, self.date, self.cache = net, date, {}

    def cell(self, origin, clock, max_transfers, destination):
        key = (origin, clock, max_transfers)
        if key not in self.cache:
            self.cache[key] = self.net.travel_time_matrix([origin], self.date, clock_text(clock),
                                                          max_transfers=max_transfers)[0]
        return int(self.cache[key][index_of(self.net, destination)])


def brute_force_cell(rows, origin, destination, deadline, max_transfers, previous_day_runs):
    """The latest boarding clock at the origin from which the forward search
    arrives by the deadline, and the duration at the fewest transfers that
    still does."""
    if origin == destination:
        return 0
    for clock in grid_boarding_clocks(origin, previous_day_runs):
        if clock > deadline:
            continue
        for m in range(max_transfers + 1):
            cell = rows.cell(origin, clock, m, destination)
            if cell != UNREACHABLE and clock + cell <= deadline:
                return cell
    return UNREACHABLE


@pytest.mark.parametrize(
    "date, deadline, max_transfers",
    [
        (MONDAY, "07:40:00", 7),
        (MONDAY, "08:17:00", 0),
        (MONDAY, "09:05:00", 7),
        (MONDAY, "24:10:00", 7),  # the late run arrives after midnight
        (TUESDAY, "00:20:00", 7),  # boarding Monday's late run at B after midnight
        (MONDAY, "06:00:00", 7),  # before any service
    ],
)
def test_matrix_equals_forward_brute_force(grid, date, deadline, max_transfers):
    stops = stop_ids(grid)
    matrix = grid._arrive_by_time_matrix(stops, stops, date, deadline, max_transfers=max_transfers)
    assert matrix.dtype == np.uint32 and matrix.flags.c_contiguous and matrix.shape == (len(stops), len(stops))
    rows = ForwardRows(grid, date)
    expected = [[brute_force_cell(rows, o, d, parse_clock(deadline), max_transfers, date == TUESDAY) for d in stops]
                for o in stops]
    assert matrix.tolist() == expected


def test_overnight_and_footpath_cells(grid):
    m = grid._arrive_by_time_matrix(["A", "C", "E", "B"], ["C", "E"], MONDAY, "24:07:00")
    # C reaches E only on foot: no boarding state, never a candidate.
    assert m[1, 1] == UNREACHABLE and m[2, 0] == UNREACHABLE
    assert m[1, 0] == 0 and m[2, 1] == 0
    # The late run (23:55 -> 24:05) and the footpath arrive exactly at the deadline.
    result = grid._arrive_by_time_matrix_with_access([[("A", 0)]], [[("E", 0)]], MONDAY, "24:07:00")
    assert [result[k][0, 0] for k in result] == [86100, 720, 1, index_of(grid, "A")]
    assert m[0, 1] == 720
    # On Tuesday Monday's late run is boarded at B at 00:00 (24:00 in its own
    # clock); at A it left before midnight, so it is no previous-day boarding.
    assert grid._arrive_by_time_matrix(["A", "B"], ["C"], TUESDAY, "00:20:00").tolist() == [[UNREACHABLE], [300]]


def test_fewer_rides_win_at_an_equal_departure(tmp_path):
    # From P at 08:00 one slow ride reaches Q at 08:30, two quick rides at
    # 08:10: the one-ride journey wins although it arrives later.
    times = ["trip_id,arrival_time,departure_time,stop_id,stop_sequence",
             "SLOW,08:00:00,08:00:00,P,1", "SLOW,08:30:00,08:30:00,Q,2",
             "Y,08:00:00,08:00:00,P,1", "Y,08:05:00,08:05:00,M,2",
             "Z,08:06:00,08:06:00,M,1", "Z,08:10:00,08:10:00,Q,2"]
    files = {
        "agency.txt": AGENCY,
        "calendar.txt": CALENDAR,
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\nP,P,0,0\nM,M,0,0.01\nQ,Q,0,0.02\n",
        "routes.txt": "route_id,route_short_name,route_type\nRS,S,3\nRY,Y,3\nRZ,Z,3\n",
        "trips.txt": "route_id,service_id,trip_id\nRS,WD,SLOW\nRY,WD,Y\nRZ,WD,Z\n",
        "stop_times.txt": "\n".join(times) + "\n",
    }
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "f", files))])
    assert net._arrive_by_time_matrix(["P"], ["Q"], MONDAY, "09:00:00").tolist() == [[1800]]
    assert net._arrive_by_time_matrix(["P"], ["Q"], MONDAY, "08:20:00").tolist() == [[600]]
    assert net.travel_time_matrix(["P"], MONDAY, "08:00:00")[0, index_of(net, "Q")] == 600


def test_diagonal_shapes_and_excluded_destination(grid):
    stops = stop_ids(grid)
    m = grid._arrive_by_time_matrix(stops, stops, MONDAY, "12:00:00")
    assert np.diag(m).tolist() == [0] * len(stops)
    assert grid._arrive_by_time_matrix([], ["A", "C"], MONDAY, "12:00:00").shape == (0, 2)
    assert grid._arrive_by_time_matrix(["A", "C"], [], MONDAY, "12:00:00").shape == (2, 0)
    dup = grid._arrive_by_time_matrix(["A", "A"], ["C", "B", "C"], MONDAY, "12:00:00")
    assert (dup[0] == dup[1]).all() and dup[0, 0] == dup[0, 2] == 600
    # An excluded destination is reached by nothing, itself included; an
    # excluded origin keeps 0 nowhere but journeys through it are lost.
    m = grid._arrive_by_time_matrix(["A", "B", "C"], ["A", "B", "C"], MONDAY, "12:00:00", exclude_stops=["C"])
    assert m[:, 2].tolist() == [UNREACHABLE] * 3
    assert m[0, 1] == 300 and m[0, 0] == 0 and m[1, 1] == 0


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(from_stops=["x"], to_stops=["y"]), KeyError, "unknown stop_id 'x'"),
        (dict(to_stops=["y"], deadline="25:61:00"), KeyError, "unknown stop_id 'y'"),
        (dict(deadline="25:61:00", date="2024-13-01"), ValueError, "invalid time '25:61:00': expected HH:MM:SS"),
        (dict(date="2024-13-01", exclude_stops=["z"]), ValueError, "invalid date '2024-13-01': "),
        (dict(date="0000-01-01", exclude_stops=["z"]), ValueError, "date '0000-01-01' has no previous day"),
        (dict(exclude_stops=["z"]), KeyError, "unknown stop_id 'z'"),
        (dict(from_stops="A"), TypeError, "argument 'from_stops': "),
        (dict(to_stops=[1]), TypeError, "argument 'to_stops': "),
        (dict(deadline=7), TypeError, "argument 'deadline': "),
        (dict(max_transfers=256), OverflowError,
         "argument 'max_transfers': out of range integral type conversion attempted"),
        (dict(workers=-1), OverflowError, None),
    ],
)
def test_matrix_errors(grid, kwargs, error, message):
    defaults = dict(from_stops=["A"], to_stops=["C"], date=MONDAY, deadline="08:00:00")
    assert_call_fails(grid._arrive_by_time_matrix, defaults, kwargs, error, message)


def nearest_rank(values, p):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[min(n - 1, math.floor(p / 100 * (n - 1) + 0.5))]


@pytest.mark.parametrize(
    "date, arrival, window, marks, exclude",
    [
        (MONDAY, "07:31:00", 1, 1, []),
        (MONDAY, "07:31:00", 60, 1, []),
        (MONDAY, "07:31:00", 61, 2, []),
        (MONDAY, "07:20:30", 1500, 25, []),
        (MONDAY, "07:20:30", 1500, 25, ["B"]),
        (MONDAY, "23:59:00", 900, 15, []),
        (TUESDAY, "00:00:00", 600, 10, []),
    ],
)
def test_percentiles_equal_single_deadline_twins(grid, date, arrival, window, marks, exclude):
    stops = stop_ids(grid)
    percentiles = [0, 25, 50, 90, 100, 50]
    result = grid._arrive_by_time_percentiles(stops, stops, date, arrival, window, percentiles,
                                              exclude_stops=exclude)
    assert result.shape == (len(stops), len(stops), len(percentiles)) and result.flags.c_contiguous
    clocks = [parse_clock(arrival) + 60 * k for k in range(marks)]
    twins = [grid._arrive_by_time_matrix(stops, stops, date, clock_text(c), exclude_stops=exclude) for c in clocks]
    for o in range(len(stops)):
        for d in range(len(stops)):
            samples = [int(t[o, d]) for t in twins]
            assert result[o, d].tolist() == [nearest_rank(samples, p) for p in percentiles], (stops[o], stops[d])


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(window=0, percentiles=[], from_stops=["x"]), ValueError, "window must be at least 1 second"),
        (dict(percentiles=[], from_stops=["x"]), ValueError, "percentiles must not be empty"),
        (dict(percentiles=[50, -1], from_stops=["x"]), ValueError, "percentiles must be finite and within [0, 100]"),
        (dict(percentiles=[math.inf]), ValueError, "percentiles must be finite and within [0, 100]"),
        (dict(from_stops=["x"], to_stops=["y"]), KeyError, "unknown stop_id 'x'"),
        (dict(to_stops=["y"], arrival="8"), KeyError, "unknown stop_id 'y'"),
        (dict(arrival="8", date="bad"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(arrival="1193046:00:00", window=3600, date="bad"), ValueError,
         "the arrival window overflows the router clock; narrow it"),
        (dict(date="bad", exclude_stops=["z"]), ValueError, "invalid date 'bad': "),
        (dict(exclude_stops=["z"]), KeyError, "unknown stop_id 'z'"),
        (dict(window=-1), OverflowError, None),
        (dict(window=1.5), TypeError, "argument 'window': "),
        (dict(percentiles="50"), TypeError, "argument 'percentiles': "),
    ],
)
def test_percentile_errors(grid, kwargs, error, message):
    defaults = dict(from_stops=["A"], to_stops=["C"], date=MONDAY, arrival="08:00:00", window=600, percentiles=[50])
    assert_call_fails(grid._arrive_by_time_percentiles, defaults, kwargs, error, message)


def test_percentiles_window_at_the_top_of_the_clock(grid):
    # 4294967235 + 60 is the largest end that fits in 32 bits.
    result = grid._arrive_by_time_percentiles(["A"], ["A", "C"], MONDAY, "1193046:27:15", 60, [0, 100])
    assert result.tolist() == [[[0, 0], [600, 600]]]  # the 08:50 run still arrives in time


def access_call(net, access_rows, egress_rows, deadline="12:00:00", **kwargs):
    return net._arrive_by_time_matrix_with_access(access_rows, egress_rows, MONDAY, deadline, **kwargs)


def test_with_access_equals_the_stop_matrix_on_zero_walks(grid):
    stops = stop_ids(grid)
    for deadline in ("07:40:00", "09:05:00", "24:10:00"):
        plain = grid._arrive_by_time_matrix(stops, stops, MONDAY, deadline)
        result = access_call(grid, [[(s, 0)] for s in stops], [[(s, 0)] for s in stops], deadline)
        assert list(result) == ["departure", "matrix", "rounds", "access_stop"]
        for array in result.values():
            assert array.dtype == np.uint32 and array.shape == (len(stops), len(stops)) and array.flags.c_contiguous
        np.testing.assert_array_equal(result["matrix"], plain)
        reached = plain != UNREACHABLE
        deadline_s = parse_clock(deadline)
        assert (result["departure"][reached] + plain[reached] <= deadline_s).all()
        np.testing.assert_array_equal(np.diag(result["rounds"]), 0)
        np.testing.assert_array_equal(np.diag(result["departure"]), deadline_s)
        assert (result["access_stop"][reached] == np.arange(len(stops))[:, None].repeat(len(stops), 1)[reached]).all()
        for key in result:
            assert (result[key][~reached] == UNREACHABLE).all()


def test_with_access_walk_only_and_tie_rules(grid):
    a, b, c, e = (index_of(grid, s) for s in "ABCE")
    assert a < b < c < e
    result = access_call(
        grid,
        [[("C", 100)], [("E", 100), ("C", 100)], [("B", 300), ("A", 0)], [], [("C", 0)]],
        [[("C", 50), ("E", 50)], [("C", 600), ("C", 60)]],
        deadline="08:00:00",
    )
    deadline = 8 * 3600
    # Walk to C and on to the destination, timed to arrive at the deadline.
    assert [result[k][0, 0] for k in result] == [deadline - 150, 150, 0, c]
    # Two equal walk-only journeys: the smaller access stop is reported.
    assert result["access_stop"][1, 0] == c
    # A at 07:40 and B (300 s away) at 07:45 board the same run: a tie.
    assert [result[k][2, 1] for k in result] == [7 * 3600 + 40 * 60, 600 + 60, 1, a]
    # An origin without access reaches nothing.
    assert all((result[k][3] == UNREACHABLE).all() for k in result)
    # C listed twice as egress: the walk-only candidate takes the shorter 60 s.
    assert [result[k][4, 1] for k in result] == [deadline - 60, 60, 0, c]


def test_with_access_boarding_before_the_walk_is_ignored(grid):
    # The walk to A is longer than the clock of any boarding there.
    result = access_call(grid, [[("A", 86400)]], [[("C", 0)]], deadline="24:10:00")
    assert result["matrix"][0, 0] == UNREACHABLE
    result = access_call(grid, [[("A", 600)]], [[("C", 0)]], deadline="07:25:00")
    assert [result[k][0, 0] for k in result] == [7 * 3600 + 10 * 60 - 600, 600 + 600, 1, index_of(grid, "A")]


def test_with_access_excluded_egress_and_empty_tables(grid):
    result = access_call(grid, [[("A", 0)], [("C", 30)]], [[("C", 10)]], exclude_stops=["C"])
    assert result["matrix"][:, 0].tolist() == [UNREACHABLE, 40]  # only the walk-only candidate is left
    assert {k: v.shape for k, v in access_call(grid, [], [[("A", 0)], []]).items()} == dict.fromkeys(result, (0, 2))
    assert {k: v.shape for k, v in access_call(grid, [[("A", 0)]], []).items()} == dict.fromkeys(result, (1, 0))
    empty_egress = access_call(grid, [[("A", 0)]], [[]])
    assert all(v.tolist() == [[UNREACHABLE]] for v in empty_egress.values())


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(exclude_stops=["z"], access_rows=[[("x", 0)]]), KeyError, "unknown stop_id 'z'"),
        (dict(deadline="8", date="bad", access_rows=[[("x", 0)]]), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(date="bad", access_rows=[[("x", 0)]]), ValueError, "invalid date 'bad': "),
        (dict(access_rows=[[("A", 0)], [("x", 0)]], egress_rows=[[("y", 0)]]), KeyError, "unknown stop_id 'x'"),
        (dict(egress_rows=[[("C", 0), ("y", 0)]]), KeyError, "unknown stop_id 'y'"),
        (dict(access_rows=[[("A", 2**32)]]), OverflowError, None),
        (dict(access_rows=[[("A", -1)]]), OverflowError, None),
        (dict(access_rows="A"), TypeError, "argument 'access_rows': "),
        (dict(access_rows=[["A"]]), TypeError, "argument 'access_rows': "),
        (dict(egress_rows=[[("C", 0, 1)]]), TypeError, "argument 'egress_rows': "),
        (dict(egress_rows=[[(0, "C")]]), TypeError, "argument 'egress_rows': "),
    ],
)
def test_with_access_errors(grid, kwargs, error, message):
    defaults = dict(access_rows=[[("A", 0)]], egress_rows=[[("C", 0)]], date=MONDAY, deadline="08:00:00")
    assert_call_fails(grid._arrive_by_time_matrix_with_access, defaults, kwargs, error, message)


def test_workers_do_not_change_results_and_progress_is_logged(grid, log_records):
    stops = stop_ids(grid)
    destinations = stops * 7  # 42 destinations: enough for progress records
    tables = [[(s, 30 * k)] for k, s in enumerate(destinations)]
    calls = {
        "arrive_by_time_matrix": lambda w: grid._arrive_by_time_matrix(stops, destinations, MONDAY, "08:30:00",
                                                                        workers=w),
        "arrive_by_time_percentiles": lambda w: grid._arrive_by_time_percentiles(
            stops, destinations, MONDAY, "08:00:00", 1800, [10, 50, 90], workers=w),
        "arrive_by_time_matrix_with_access": lambda w: grid._arrive_by_time_matrix_with_access(
            tables, tables, MONDAY, "08:30:00", workers=w),
    }
    _tarnio.set_log_level(10)
    for label, call in calls.items():
        one = call(1)
        eight = call(8)
        if isinstance(one, dict):
            assert all(one[k].tobytes() == eight[k].tobytes() for k in one)
        else:
            assert one.tobytes() == eight.tobytes()
        assert ("tarnio.matrix", 10, f"{label} on 1 workers", None, None, None) in log_records
        assert ("tarnio.matrix", 10, f"{label} on 8 workers", None, None, None) in log_records
    progress = [r for r in log_records if r[1] == 20 and r[5] is not None]
    assert {r[5][0] for r in progress} == {"travel_time_matrix (arrive-by fold)"}
    assert [r[5] for r in progress].count(("travel_time_matrix (arrive-by fold)", 42, 42)) == 6
    assert progress[0][2].startswith("travel_time_matrix (arrive-by fold) 7% (3/42 origins, ")


def latest_in_time(net, origin, date, clocks, columns, deadline):
    """Per column, the latest of the clocks from which the forward search
    arrives by the deadline (arrivals only grow with the departure), or None."""
    rows = net.travel_time_matrix([origin], date, [clock_text(c) for c in clocks])[:, columns].astype(np.int64)
    arrivals = np.where(rows == UNREACHABLE, 2**40, rows + np.array(clocks)[:, None])
    latest = []
    for j in range(len(columns)):
        fits = np.nonzero(arrivals[:, j] <= deadline)[0]
        latest.append(clocks[fits[-1]] if len(fits) else None)
    return latest


def test_porto_alegre_equals_forward_brute_force():
    paths = [str(shared_data("porto-alegre", name)) for name in ("poa_eptc.zip", "poa_trensurb.zip")]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs(paths)
    stops = stop_ids(net)
    origins, destinations = stops[::199][:20], stops[7::197][:19] + [stops[0]]
    date, deadline = "2019-05-13", parse_clock("15:00:00")
    matrix = net._arrive_by_time_matrix(origins, destinations, date, "15:00:00")
    assert (matrix != UNREACHABLE).mean() > 0.3
    columns = [index_of(net, d) for d in destinations]
    # No footpaths are installed, so every forward journey boards at its
    # origin and the latest departure in time is a boarding clock: found by
    # the minute, then by the second within that minute.
    for i, origin in enumerate(origins):
        by_minute = latest_in_time(net, origin, date, list(range(10 * 3600, deadline + 1, 60)), columns, deadline)
        seconds = sorted({m + s for m in by_minute if m is not None for s in range(60) if m + s <= deadline})
        latest = latest_in_time(net, origin, date, seconds, columns, deadline) if seconds else [None] * len(columns)
        for j, destination in enumerate(destinations):
            if origin == destination:
                expected = 0
            elif latest[j] is None:
                expected = UNREACHABLE
            else:
                t = latest[j]
                for m in range(8):
                    cell = int(net.travel_time_matrix([origin], date, clock_text(t), max_transfers=m)[0, columns[j]])
                    if cell != UNREACHABLE and t + cell <= deadline:
                        expected = cell
                        break
            assert matrix[i, j] == expected, (origin, destination)


def test_a_result_too_large_to_hold_is_a_memory_error_before_any_search(grid):
    # 100,000 x 100,000 x 1,000 cells: 40 TB.
    many = ["A"] * 100_000
    with pytest.raises(MemoryError):
        grid._arrive_by_time_percentiles(many, many, MONDAY, "08:00:00", 60, [50] * 1000, workers=1)


# ---------------------------------------------------------------------------
# Between points, over a street along the grid's line A-B-C.

BETWEEN_A_AND_B = (0.0, 0.004)
NOWHERE = (1.0, 1.0)  # far from every street: does not snap
WALKING = dict(walking_speed_kmph=9.0)  # 2.5 m/s: A to C (2.2 km) in about 15 minutes


@pytest.fixture(scope="module")
def streets(tmp_path_factory):
    return grid_with_streets(tmp_path_factory)


def point_brute_force(net, origins, destinations, date, deadline):
    """Per cell: for every origin link (s, w) the latest boarding clock b at s
    from which the forward search reaches one of the destination's links
    (t, e) by the deadline, with the fewest rides, as the journey (b - w,
    rides, arrival); the latest departure wins, then fewer rides, then the
    earlier arrival; the direct walk competes last."""
    rows = ForwardRows(net, date)
    links = [[(s, w) for s, w, _ in (link or [])] for link in net._link_walking_stops(origins + destinations, **WALKING)]
    access, egress = links[: len(origins)], links[len(origins):]
    walks = net._walk_matrix(origins, destinations, **WALKING)
    matrix = []
    for i in range(len(origins)):
        row = []
        for j in range(len(destinations)):
            best = None
            for s, w in access[i]:
                for clock in grid_boarding_clocks(s, date == TUESDAY):
                    found = None
                    for m in range(8):
                        arrivals = [clock + rows.cell(s, clock, m, t) + e for t, e in egress[j]
                                    if t != s and rows.cell(s, clock, m, t) != UNREACHABLE]
                        if clock >= w and arrivals and min(arrivals) <= deadline:
                            found = (clock - w, m + 1, min(arrivals))
                            break
                    if found:
                        key = (-found[0], found[1], found[2])
                        if best is None or key < (-best[0], best[1], best[2]):
                            best = found
                        break
            walk = walks[i][j]
            if walk is not None and walk[0] <= deadline:
                candidate = (deadline - walk[0], 0, deadline)
                if best is None or (-candidate[0], 0, deadline) < (-best[0], best[1], best[2]):
                    best = candidate
            row.append(UNREACHABLE if best is None else best[2] - best[0])
        matrix.append(row)
    return matrix


POINTS = [POINT_A, POINT_C, POINT_B, BETWEEN_A_AND_B, NOWHERE, POINT_A]


@pytest.mark.parametrize("date, deadline", [(MONDAY, "07:40:00"), (MONDAY, "08:17:30"), (MONDAY, "24:10:00"),
                                            (TUESDAY, "00:20:00"), (MONDAY, "00:05:00")])
def test_point_matrix_equals_forward_brute_force(streets, date, deadline):
    result = streets._arrive_by_time_matrix_from_points(POINTS, POINTS, date, deadline, **WALKING)
    assert list(result) == ["matrix", "unsnapped_from", "unsnapped_to"]
    assert result["matrix"].dtype == np.uint32 and result["matrix"].shape == (6, 6)
    assert result["unsnapped_from"].tolist() == [4] and result["unsnapped_to"].tolist() == [4]
    assert result["unsnapped_from"].dtype == np.uint32
    assert result["matrix"].tolist() == point_brute_force(streets, POINTS, POINTS, date, parse_clock(deadline))
    assert (result["matrix"][4] == UNREACHABLE).all() and (result["matrix"][:, 4] == UNREACHABLE).all()
    assert result["matrix"][0, 5] == result["matrix"][5, 0] == 0  # the same coordinate


def test_point_direct_walk_rules(streets):
    (walk, _), = streets._walk_matrix([POINT_A], [POINT_C], **WALKING)[0]
    assert 600 <= walk < 1200
    call = lambda deadline, **kw: streets._arrive_by_time_matrix_from_points(
        [POINT_A], [POINT_C], MONDAY, clock_text(deadline), **WALKING, **kw)["matrix"][0, 0]
    # The 07:10 run reaches C at 07:20; the walk timed to arrive at 07:10 + walk
    # leaves at 07:10 too, and fewer rides win.
    assert call(7 * 3600 + 600 + walk) == walk
    # One second earlier the walk leaves before the run, which wins though longer.
    assert call(7 * 3600 + 600 + walk - 1) == 600
    # A walk longer than the deadline clock is no candidate.
    assert call(300) == UNREACHABLE
    assert call(300, max_walking_time=100) == UNREACHABLE
    assert call(walk) == walk


@pytest.mark.parametrize(
    "date, arrival, window, marks",
    [(MONDAY, "07:31:00", 1, 1), (MONDAY, "07:31:00", 60, 1), (MONDAY, "07:31:00", 61, 2),
     (MONDAY, "07:20:30", 1500, 25), (TUESDAY, "00:00:00", 600, 10)],
)
def test_point_percentiles_equal_single_deadline_twins(streets, date, arrival, window, marks):
    percentiles = [0, 25, 50, 90, 100, 50]
    result = streets._arrive_by_time_percentiles_from_points(POINTS, POINTS, date, arrival, window, percentiles,
                                                             **WALKING)
    assert list(result) == ["matrix", "unsnapped_from", "unsnapped_to"]
    assert result["matrix"].shape == (6, 6, len(percentiles))
    assert result["unsnapped_from"].tolist() == [4] and result["unsnapped_to"].tolist() == [4]
    clocks = [parse_clock(arrival) + 60 * k for k in range(marks)]
    twins = [streets._arrive_by_time_matrix_from_points(POINTS, POINTS, date, clock_text(c), **WALKING)["matrix"]
             for c in clocks]
    for o in range(len(POINTS)):
        for d in range(len(POINTS)):
            samples = [int(t[o, d]) for t in twins]
            assert result["matrix"][o, d].tolist() == [nearest_rank(samples, p) for p in percentiles], (o, d)


def test_point_shapes(streets):
    r = streets._arrive_by_time_matrix_from_points([], [POINT_A, NOWHERE], MONDAY, "08:00:00")
    assert r["matrix"].shape == (0, 2) and r["unsnapped_from"].tolist() == [] and r["unsnapped_to"].tolist() == [1]
    r = streets._arrive_by_time_percentiles_from_points([POINT_A], [], MONDAY, "08:00:00", 600, [50, 90])
    assert r["matrix"].shape == (1, 0, 2)


NO_STREETS = "no street network installed; build the network with an OSM extract"


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(exclude_stops=["z"], walking_speed_kmph=-1.0), KeyError, "unknown stop_id 'z'"),
        (dict(walking_speed_kmph=-1.0, origins=[(math.nan, 0.0)]), ValueError,
         "walking_speed_kmph must be a positive, finite number"),
        (dict(max_walking_time=-1.0), ValueError, "max_walking_time must be a non-negative, finite number"),
        (dict(max_snap_distance=math.inf), ValueError, "max_snap_distance must be a non-negative, finite number"),
        (dict(origins=[POINT_A, (0.0, math.inf)], destinations=[(math.nan, 0.0)]), ValueError,
         "point 1 has non-finite coordinates"),
        (dict(destinations=[(math.nan, 0.0)], deadline="8"), ValueError, "point 0 has non-finite coordinates"),
        (dict(deadline="8", date="bad"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
        (dict(origins=[(1.0, 2.0, 3.0)]), TypeError, "argument 'origins': "),
    ],
)
def test_point_matrix_errors(streets, kwargs, error, message):
    defaults = dict(origins=[POINT_A], destinations=[POINT_C], date=MONDAY, deadline="08:00:00")
    assert_call_fails(streets._arrive_by_time_matrix_from_points, defaults, kwargs, error, message)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(window=0, exclude_stops=["z"]), ValueError, "window must be at least 1 second"),
        (dict(percentiles=[101], exclude_stops=["z"]), ValueError, "percentiles must be finite and within [0, 100]"),
        (dict(exclude_stops=["z"], walking_speed_kmph=-1.0), KeyError, "unknown stop_id 'z'"),
        (dict(walking_speed_kmph=-1.0, arrival="8"), ValueError,
         "walking_speed_kmph must be a positive, finite number"),
        (dict(destinations=[(math.nan, 0.0)], arrival="8"), ValueError, "point 0 has non-finite coordinates"),
        (dict(arrival="8", date="bad"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(arrival="1193046:00:00", window=3600, date="bad"), ValueError,
         "the arrival window overflows the router clock; narrow it"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
    ],
)
def test_point_percentile_errors(streets, kwargs, error, message):
    defaults = dict(origins=[POINT_A], destinations=[POINT_C], date=MONDAY, arrival="08:00:00", window=600,
                    percentiles=[50])
    assert_call_fails(streets._arrive_by_time_percentiles_from_points, defaults, kwargs, error, message)


def test_point_methods_need_a_street_network(grid):
    for call in (lambda **kw: grid._arrive_by_time_matrix_from_points([POINT_A], [POINT_C], MONDAY, "8", **kw),
                 lambda **kw: grid._arrive_by_time_percentiles_from_points([POINT_A], [POINT_C], MONDAY, "8", 60,
                                                                           [50], **kw)):
        with pytest.raises(ValueError, match=NO_STREETS):
            call(walking_speed_kmph=-1.0)
        with pytest.raises(KeyError):
            call(exclude_stops=["z"])


def test_point_workers_do_not_change_results(streets, log_records):
    destinations = POINTS * 7  # 42: enough for progress records
    calls = {
        "arrive_by_time_matrix_from_points": lambda w: streets._arrive_by_time_matrix_from_points(
            POINTS, destinations, MONDAY, "08:30:00", workers=w, **WALKING),
        "arrive_by_time_percentiles_from_points": lambda w: streets._arrive_by_time_percentiles_from_points(
            POINTS, destinations, MONDAY, "08:00:00", 1800, [10, 50, 90], workers=w, **WALKING),
    }
    progress = assert_workers_agree(calls, log_records)
    assert progress.count(("travel_time_matrix (arrive-by fold)", 42, 42)) == 4
