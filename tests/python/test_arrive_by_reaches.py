"""Arrive-by reaches over stops, percentile reaches over a window of
deadlines, and the nearest destination of a set from stops and from points,
each against a reference the test builds from other calls: the arrive-by
matrix, one _arrive_by_reaches per minute mark or per destination, the
walking links and the direct-walk matrix."""

import math

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import assert_call_fails, write_feed_dir
from feeds import AGENCY, CALENDAR, clock_text, grid_feed, line_feed, runs_feed
from street_payloads import POINT_A, POINT_B, POINT_C, payload

TransportNetwork = _tarnio.TransportNetwork
UNREACHABLE = 4294967295
MONDAY = "2024-05-06"
TUESDAY = "2024-05-07"  # Monday's late run is still out after midnight
NONE = dict(exclude_routes=[], exclude_trips=[], exclude_stops=[])
FAR = (10.0, 10.0)  # snaps to nothing


def parse_clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    """Lines A-B-C and D-B-E, a late A-B-C run over midnight, footpaths C-E
    both ways and F-B one way (F is only ever walked from), and a street
    along A-B-C."""
    folder = write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0), ("F", "B", 200, 250.0)])
    links = [("A", 0, 0.0, 0.0), ("B", 1, 0.0, 0.0), ("C", 1, 1.0, 0.0)]
    net.set_street_network(*payload([POINT_A, POINT_B, POINT_C], [(0, 1), (1, 2)], links))
    return net


@pytest.fixture(scope="module")
def two_feeds(tmp_path_factory):
    """The grid and a second feed whose line also starts at a stop "A"."""
    root = tmp_path_factory.mktemp("two")
    first = write_feed_dir(root / "grid", grid_feed())
    second = write_feed_dir(root / "line", line_feed(stops=("A", "X", "Y"), trips=(("T1", "07:30:00"),)))
    return TransportNetwork.from_gtfs([str(first), str(second)])


def stop_ids(net):
    return [s[0] for s in net.stops]


# -- reaches ---------------------------------------------------------------


@pytest.mark.parametrize(
    "date, deadline, max_transfers, exclude",
    [
        (MONDAY, "08:00:00", 7, []),
        (MONDAY, "09:17:00", 0, []),
        (MONDAY, "09:17:00", 7, ["B"]),
        (MONDAY, "24:07:00", 7, []),
        (MONDAY, "25:30:00", 2, []),
        (TUESDAY, "00:20:00", 7, []),
        (MONDAY, "06:00:00", 7, []),
    ],
)
@pytest.mark.parametrize("destination", ["C", "E"])
def test_reaches_match_the_arrive_by_matrix(grid, date, deadline, max_transfers, exclude, destination):
    reaches = grid._arrive_by_reaches([(destination, 0)], date, deadline, max_transfers, [], [], exclude)
    assert all(type(r) is tuple and len(r) == 4 and all(type(v) is int for v in r) for r in reaches)
    stops = [r[0] for r in reaches]
    assert stops == sorted(set(stops))
    limit = parse_clock(deadline)
    for stop, departure, rides, arrival in reaches:
        assert departure <= arrival <= limit
        assert 1 <= rides <= max_transfers + 1
    ids = stop_ids(grid)
    assert ids.index("F") not in stops  # reaches B only on foot
    assert not {ids.index(s) for s in exclude} & set(stops)
    # The matrix cell of every other stop is the winner's own duration.
    column = grid._arrive_by_time_matrix(ids, [destination], date, deadline, max_transfers=max_transfers,
                                         exclude_stops=exclude)[:, 0]
    by_stop = {r[0]: r[3] - r[1] for r in reaches}
    for index, cell in enumerate(column.tolist()):
        if ids[index] != destination:
            assert by_stop.get(index, UNREACHABLE) == cell, ids[index]


def test_reach_edge_cases(grid):
    ids = stop_ids(grid)
    a, b, c = (ids.index(s) for s in "ABC")
    assert grid._arrive_by_reaches([], MONDAY, "12:00:00", 7, [], [], []) == []
    # Every egress walk longer than the deadline's clock seeds nothing.
    assert grid._arrive_by_reaches([("C", 30000), ("E", 28801)], MONDAY, "08:00:00", 7, [], [], []) == []
    # 25:30:00 is 91800 s; the late run arrives at C at 24:05.
    assert (a, 86100, 1, 86700) in grid._arrive_by_reaches([("C", 0)], MONDAY, "25:30:00", 7, [], [], [])
    # On Tuesday Monday's late run is boarded at B at 24:00 of its own
    # clock, 0 on Tuesday's; at A it left before midnight.
    assert grid._arrive_by_reaches([("C", 0)], TUESDAY, "00:20:00", 7, [], [], []) == [(b, 0, 1, 300)]
    # An egress stop is listed for boarding there, not for its walk: C
    # rides to E's footpath only by going back to B first, which no line does.
    reaches = grid._arrive_by_reaches([("C", 60), ("B", 600)], MONDAY, "08:30:00", 7, [], [], [])
    assert c not in [r[0] for r in reaches]
    # B is an egress stop too: it is listed for the ride from it (08:15 at
    # B, 08:20 at C, a minute's walk), not for its own walk.
    assert (b, 29700, 1, 30060) in reaches
    # Duplicated egress rows change nothing.
    assert reaches == grid._arrive_by_reaches([("C", 60), ("B", 600), ("C", 60)], MONDAY, "08:30:00", 7, [], [], [])


def test_reach_ties_follow_the_complete_journey_order(tmp_path):
    # From O at 08:00: one slow ride to Z at 08:30 (route S), two quick rides
    # via M arriving 08:20 (routes Y and Z), and with route Q one more ride
    # at 08:00 that arrives at 08:25.
    runs = [("S", "S1", 28800, "OZ", 1800), ("Y", "Y1", 28800, "OM", 600), ("W", "W1", 29700, "MZ", 300),
            ("Q", "Q1", 28800, "OZ", 1500), ("S", "S2", 28500, "OZ", 3000)]
    stops = {"O": (0.0, 0.0), "M": (0.0, 0.01), "Z": (0.0, 0.02)}
    routes = "route_id,route_short_name,route_type\nS,S,3\nY,Y,3\nW,W,3\nQ,Q,3\n"
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "f", runs_feed(stops, runs, routes)))])
    o = stop_ids(net).index("O")

    def at_o(**excluded):
        args = dict(NONE, **excluded)
        reaches = net._arrive_by_reaches([("Z", 0)], MONDAY, "09:00:00", 7, **args)
        return [r for r in reaches if r[0] == o]

    # Fewer rides win an equal departure, even arriving later.
    assert at_o(exclude_routes=["Q"]) == [(o, 28800, 1, 30600)]
    # With equal rides too, the earlier arrival.
    assert at_o() == [(o, 28800, 1, 30300)]
    # A later departure beats any number of rides.
    assert at_o(exclude_routes=["Q", "S"]) == [(o, 28800, 2, 30000)]
    assert at_o(exclude_trips=["S1", "Q1", "Y1"]) == [(o, 28500, 1, 31500)]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(deadline="8:61:00", exclude_stops=["x"]), ValueError, "invalid time '8:61:00': expected HH:MM:SS"),
        (dict(exclude_stops=["x"], egress=[("y", 0)]), KeyError, "unknown stop_id 'x'"),
        (dict(egress=[("C", 0), ("y", 0), ("z", 0)], date="2024-13-01"), KeyError, "unknown stop_id 'y'"),
        (dict(date="2024-13-01"), ValueError, "invalid date '2024-13-01': "),
        (dict(date="0000-01-01"), ValueError, "date '0000-01-01' has no previous day"),
        (dict(egress=[("C", 0, 1)], deadline="x"), ValueError,
         "expected tuple of length 2, but got tuple of length 3"),
        (dict(egress=[("C",)]), ValueError, "expected tuple of length 2, but got tuple of length 1"),
        (dict(egress=[["C", 0]]), TypeError, "argument 'egress': "),
        (dict(egress=[("C", -1)]), OverflowError, None),
        (dict(egress=[("C", 2**32)]), OverflowError, None),
        (dict(exclude_routes="R1"), TypeError, "argument 'exclude_routes': "),
        (dict(max_transfers=256), OverflowError, None),
    ],
)
def test_reach_errors_in_order(grid, kwargs, error, message):
    defaults = dict(egress=[("C", 0)], date=MONDAY, deadline="08:00:00", max_transfers=7, **NONE)
    assert_call_fails(grid._arrive_by_reaches, defaults, kwargs, error, message)


def test_every_argument_but_workers_is_required(grid):
    with pytest.raises(TypeError):
        grid._arrive_by_reaches([("C", 0)], MONDAY, "08:00:00", 7, [], [])
    with pytest.raises(TypeError):
        grid._arrive_by_nearest(["A"], ["C"], MONDAY, "08:00:00", 7)


# -- percentile reaches ----------------------------------------------------


def percentile_reference(net, egress, date, arrival, window, percentile, max_transfers=7, exclude=()):
    """One _arrive_by_reaches per minute mark; per stop the nearest rank of
    its per-mark durations and the earliest mark's winner of that duration."""
    first = parse_clock(arrival)
    marks = list(range(first, first + window, 60))
    per_mark = [{r[0]: r for r in net._arrive_by_reaches(egress, date, clock_text(m), max_transfers, [], [],
                                                          list(exclude))} for m in marks]
    result = []
    for stop in sorted(set().union(*per_mark)):
        winners = [reaches[stop] for reaches in per_mark if stop in reaches]
        durations = sorted([w[3] - w[1] for w in winners] + [UNREACHABLE] * (len(marks) - len(winners)))
        position = math.floor((len(marks) - 1) * (percentile / 100) + 0.5) if percentile == percentile else 0
        selected = durations[min(len(marks) - 1, max(0, position))]
        if selected != UNREACHABLE:
            result.append(next(w for w in winners if w[3] - w[1] == selected))
    return result


@pytest.mark.parametrize(
    "date, arrival, window, exclude",
    [
        (MONDAY, "07:31:00", 1, []),
        (MONDAY, "07:31:00", 61, []),
        (MONDAY, "07:31:00", 120, []),
        (MONDAY, "07:31:00", 121, []),
        (MONDAY, "07:20:30", 2400, []),
        (MONDAY, "07:20:30", 2400, ["B"]),
        (MONDAY, "23:59:00", 900, []),
        (TUESDAY, "00:00:00", 1500, []),
    ],
)
@pytest.mark.parametrize("percentile", [0, 10, 50, 90, 100, -5, math.nan, 150])
def test_percentile_reaches_equal_the_per_mark_fan_out(grid, date, arrival, window, exclude, percentile):
    egress = [("C", 0), ("E", 30)]
    got = grid._arrive_by_percentile_reaches(egress, date, arrival, window, percentile, 7, [], [], exclude)
    assert got == percentile_reference(grid, egress, date, arrival, window, percentile, exclude=exclude)


def test_short_windows_equal_the_single_deadline(grid):
    single = grid._arrive_by_reaches([("C", 0)], MONDAY, "07:44:00", 7, [], [], [])
    assert single
    for window in (1, 60):
        for percentile in (0, 50, 100):
            assert grid._arrive_by_percentile_reaches([("C", 0)], MONDAY, "07:44:00", window, percentile, 7,
                                                      [], [], []) == single


def test_percentile_reaches_whole_clock_and_bounds(grid):
    top = 2**32 - 1
    ten = parse_clock("00:00:10")
    # The window may end exactly at the top of the clock, covering 71.6
    # million marks; the pick costs nothing per mark.
    got = grid._arrive_by_percentile_reaches([("C", 0)], MONDAY, "00:00:10", top - ten, 0, 7, [], [], [])
    ids = stop_ids(grid)
    assert sorted(r[0] for r in got) == sorted(ids.index(s) for s in "ABD")
    assert all(r[3] - r[1] == 300 for r in got if r[0] == ids.index("B"))
    # Almost every mark lies after the last run: at 100 nothing is left.
    assert grid._arrive_by_percentile_reaches([("C", 0)], MONDAY, "00:00:10", top - ten, 100, 7, [], [], []) == []
    with pytest.raises(ValueError, match="^the arrival window overflows the router clock; narrow it$"):
        grid._arrive_by_percentile_reaches([("C", 0)], MONDAY, "00:00:10", top - ten + 1, 0, 7, [], [], [])


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(window=0, arrival="bad", exclude_stops=["x"]), ValueError, "window must be at least 1 second"),
        (dict(arrival="bad", window=2**32 - 1), ValueError, "invalid time 'bad': expected HH:MM:SS"),
        (dict(window=2**32 - 1, exclude_stops=["x"]), ValueError,
         "the arrival window overflows the router clock; narrow it"),
        (dict(exclude_stops=["x"], egress=[("y", 0)]), KeyError, "unknown stop_id 'x'"),
        (dict(egress=[("y", 0)], date="2024-13-01"), KeyError, "unknown stop_id 'y'"),
        (dict(date="0000-01-01"), ValueError, "date '0000-01-01' has no previous day"),
        (dict(window=-1), OverflowError, None),
        (dict(percentile="50"), TypeError, "argument 'percentile': "),
    ],
)
def test_percentile_reach_errors_in_order(grid, kwargs, error, message):
    defaults = dict(egress=[("C", 0)], date=MONDAY, arrival="08:00:00", window=600, percentile=50.0,
                    max_transfers=7, **NONE)
    assert_call_fails(grid._arrive_by_percentile_reaches, defaults, kwargs, error, message)


# -- nearest from stops ----------------------------------------------------


def nearest_reference(net, from_stops, to_stops, date, deadline, max_transfers=7, exclude=()):
    """Per destination one _arrive_by_reaches; each destination answers
    itself unless excluded; the shortest duration, the lower index on ties."""
    ids = stop_ids(net)
    durations = []
    for destination in to_stops:
        reaches = net._arrive_by_reaches([(destination, 0)], date, deadline, max_transfers, [], [], list(exclude))
        durations.append({ids[r[0]]: r[3] - r[1] for r in reaches})
    result = []
    for origin in from_stops:
        best = None
        for k, destination in enumerate(to_stops):
            if origin == destination and origin not in exclude:
                duration = 0
            elif origin in durations[k]:
                duration = durations[k][origin]
            else:
                continue
            if best is None or duration < best[0]:
                best = (duration, k)
        result.append(best)
    return result


@pytest.mark.parametrize(
    "to_stops, date, deadline, max_transfers, exclude",
    [
        (["C", "E"], MONDAY, "08:00:00", 7, []),
        (["C", "E", "A"], MONDAY, "09:17:00", 0, []),
        (["E", "C", "E"], MONDAY, "09:17:00", 7, ["D"]),
        (["C", "B"], MONDAY, "09:17:00", 7, ["B"]),
        (["C", "E"], MONDAY, "24:07:00", 7, []),
        (["C"], TUESDAY, "00:20:00", 7, []),
        ([], MONDAY, "08:00:00", 7, []),
    ],
)
def test_nearest_equals_the_per_destination_fan_out(grid, to_stops, date, deadline, max_transfers, exclude):
    from_stops = stop_ids(grid) + ["B", "A"]
    got = grid._arrive_by_nearest(from_stops, to_stops, date, deadline, max_transfers, [], [], exclude)
    assert got == nearest_reference(grid, from_stops, to_stops, date, deadline, max_transfers, exclude)
    assert all(a is None or (type(a) is tuple and len(a) == 2) for a in got)


def test_nearest_edge_cases(grid):
    nearest = grid._arrive_by_nearest
    assert nearest([], ["C"], MONDAY, "08:00:00", 7, [], [], []) == []
    assert nearest(["A", "B"], [], MONDAY, "08:00:00", 7, [], [], []) == [None, None]
    # A destination answers itself at its first position, unless excluded.
    assert nearest(["C"], ["E", "C", "C"], MONDAY, "08:00:00", 7, [], [], []) == [(0, 1)]
    assert nearest(["C"], ["C"], MONDAY, "08:00:00", 7, [], [], ["C"]) == [None]
    # F only walks to B; it is no destination: nothing.
    assert nearest(["F"], ["B", "C"], MONDAY, "08:00:00", 7, [], [], []) == [None]
    # A listed twice: the lower index.
    assert nearest(["A", "A"], ["C", "C"], MONDAY, "08:00:00", 7, [], [], []) == [(600, 0), (600, 0)]
    # The latest-departure journey counts, not the fastest: from D, E is
    # reached at 07:55 leaving 07:50 (R2, 8 min), C only by a change at B.
    got = nearest(["D"], ["C", "E"], MONDAY, "08:00:00", 7, [], [], [])
    assert got == [(480, 1)]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(from_stops=["x"], to_stops=["y"]), KeyError, "unknown stop_id 'x'"),
        (dict(to_stops=["y"], deadline="bad"), KeyError, "unknown stop_id 'y'"),
        (dict(deadline="bad", exclude_stops=["z"]), ValueError, "invalid time 'bad': expected HH:MM:SS"),
        (dict(exclude_stops=["z"], date="2024-13-01"), KeyError, "unknown stop_id 'z'"),
        (dict(date="2024-13-01"), ValueError, "invalid date '2024-13-01': "),
        (dict(from_stops="A"), TypeError, "argument 'from_stops': "),
    ],
)
def test_nearest_errors_in_order(grid, kwargs, error, message):
    defaults = dict(from_stops=["A"], to_stops=["C"], date=MONDAY, deadline="08:00:00", max_transfers=7, **NONE)
    assert_call_fails(grid._arrive_by_nearest, defaults, kwargs, error, message)


def test_stop_indices_and_qualified_ids(grid, two_feeds):
    ids = stop_ids(grid)
    assert grid._stop_indices([]) == []
    assert grid._stop_indices(["C", "A", "C"]) == [ids.index("C"), ids.index("A"), ids.index("C")]
    with pytest.raises(KeyError, match="unknown stop_id 'nope'"):
        grid._stop_indices(["A", "nope", "B"])
    first_a, second_a, x = two_feeds._stop_indices(["0:A", "1:A", "X"])
    assert len({first_a, second_a, x}) == 3
    with pytest.raises(KeyError) as raised:
        two_feeds._stop_indices(["X", "A"])
    assert raised.value.args[0] == "stop_id 'A' occurs in several feeds; qualify it as '<feed_index>:A'"
    # The analyses read the same qualified ids.
    reaches = two_feeds._arrive_by_reaches([("1:Y", 0)], MONDAY, "09:00:00", 7, [], [], [])
    assert [r[0] for r in reaches] == sorted([second_a, x])
    assert two_feeds._arrive_by_nearest(["1:A", "0:A"], ["1:Y", "0:C"], MONDAY, "09:00:00", 7, [], [], []) == \
        [(600, 0), (600, 1)]
    with pytest.raises(KeyError, match="occurs in several feeds"):
        two_feeds._arrive_by_reaches([("A", 0)], MONDAY, "09:00:00", 7, [], [], [])


# -- nearest from points ---------------------------------------------------


def nearest_points_reference(net, origins, destinations, date, deadline, **kwargs):
    """Links from _link_walking_stops, one _arrive_by_reaches per destination
    over its links, direct walks from _walk_matrix, composed per origin."""
    limit = parse_clock(deadline)
    exclude = kwargs.get("exclude_stops", [])
    walking = {k: kwargs[k] for k in ("walking_speed_kmph", "max_walking_time", "max_snap_distance") if k in kwargs}
    origin_links = net._link_walking_stops(origins, **walking)
    destination_links = net._link_walking_stops(destinations, **walking)
    walks = net._walk_matrix(origins, destinations, **walking) if origins and destinations else []
    ids = stop_ids(net)
    winners = []  # per destination: stop index -> (departure, rides, arrival)
    for links in destination_links:
        egress = [(stop, seconds) for stop, seconds, _ in links or []]
        reaches = net._arrive_by_reaches(egress, date, deadline, kwargs.get("max_transfers", 7), [], [], exclude)
        winners.append({r[0]: (r[1], r[2], r[3]) for r in reaches})
    costs, seeds = [], []
    for i, links in enumerate(origin_links):
        best = None
        for k in range(len(destinations)):
            slot = None  # (-departure, rides, arrival): smaller is better
            for stop, seconds, _ in links or []:
                state = winners[k].get(ids.index(stop))
                if state and state[0] >= seconds:
                    slot = min(c for c in (slot, (seconds - state[0], state[1], state[2])) if c is not None)
            cell = walks[i][k]
            if cell is not None and cell[0] <= limit:
                slot = min(c for c in (slot, (cell[0] - limit, 0, limit)) if c is not None)
            if slot is not None:
                duration = slot[2] + slot[0]
                if best is None or duration < best[0]:
                    best = (duration, k)
        costs.append(best[0] if best else UNREACHABLE)
        seeds.append(best[1] if best else 0)
    return costs, seeds


POINTS = [POINT_A, POINT_B, POINT_C, FAR, (0.0, 0.015)]


@pytest.mark.parametrize(
    "origins, destinations, deadline, kwargs",
    [
        (POINTS, [POINT_C, POINT_B], "08:00:00", {}),
        (POINTS, [FAR, POINT_C], "07:16:00", dict(walking_speed_kmph=1.0)),
        (POINTS, [POINT_C, (0.0, 0.0199)], "08:00:00", dict(max_walking_time=400.0)),
        (POINTS, [POINT_C], "08:00:00", dict(exclude_stops=["B"], max_transfers=0)),
        (POINTS, [POINT_C, POINT_A], "00:10:00", {}),  # only walks fit before the deadline
        ([POINT_A], [], "08:00:00", {}),
        ([], [POINT_A], "08:00:00", {}),
    ],
)
def test_nearest_points_equal_the_fan_out(grid, origins, destinations, deadline, kwargs):
    got = grid._arrive_by_nearest_points(origins, destinations, MONDAY, deadline, **kwargs)
    assert list(got) == ["costs", "seeds", "unsnapped_from", "unsnapped_to"]
    assert (got["costs"], got["seeds"]) == nearest_points_reference(grid, origins, destinations, MONDAY, deadline,
                                                                    **kwargs)
    for key, points in (("unsnapped_from", origins), ("unsnapped_to", destinations)):
        assert got[key].dtype == np.uint32 and got[key].ndim == 1
        assert got[key].tolist() == [i for i, p in enumerate(points) if p == FAR]


def test_nearest_points_edge_cases(grid):
    # An origin on a destination walks there in 0 s, the lowest index wins.
    got = grid._arrive_by_nearest_points([POINT_B, FAR], [POINT_C, POINT_B, POINT_B], MONDAY, "08:00:00")
    assert got["costs"] == [0, UNREACHABLE] and got["seeds"] == [1, 0]
    # A slow walker from A: the ride from A (10 min) beats the walk to C.
    slow = grid._arrive_by_nearest_points([POINT_A], [POINT_C], MONDAY, "08:00:00", walking_speed_kmph=1.0)
    assert slow["costs"] == [600]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(exclude_stops=["z"], walking_speed_kmph=-1.0), KeyError, "unknown stop_id 'z'"),
        (dict(walking_speed_kmph=0.0, origins=[(math.nan, 0.0)]), ValueError, "walking_speed_kmph"),
        (dict(origins=[POINT_A, (math.nan, 0.0)], destinations=[(0.0, math.inf)]), ValueError,
         "point 1 has non-finite coordinates"),
        (dict(destinations=[(0.0, math.inf)], deadline="bad"), ValueError, "point 0 has non-finite coordinates"),
        (dict(deadline="bad", date="2024-13-01"), ValueError, "invalid time 'bad': expected HH:MM:SS"),
        (dict(date="2024-13-01"), ValueError, "invalid date '2024-13-01': "),
        (dict(origins=[(0.0,)]), TypeError, "argument 'origins': "),
        (dict(exclude_stops="B"), TypeError, "argument 'exclude_stops': "),
    ],
)
def test_nearest_points_errors_in_order(grid, kwargs, error, message):
    defaults = dict(origins=[POINT_A], destinations=[POINT_C], date=MONDAY, deadline="08:00:00")
    assert_call_fails(grid._arrive_by_nearest_points, defaults, kwargs, error, message)


def test_nearest_points_need_a_street_network(tmp_path):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "f", grid_feed()))])
    call = net._arrive_by_nearest_points
    with pytest.raises(KeyError, match="unknown stop_id 'z'"):
        call([POINT_A], [POINT_C], MONDAY, "08:00:00", exclude_stops=["z"])
    with pytest.raises(ValueError, match="^no street network installed; build the network with an OSM extract$"):
        call([POINT_A], [POINT_C], MONDAY, "bad", walking_speed_kmph=-1.0)


# -- workers ---------------------------------------------------------------


CALLS = {
    "arrive_by_reaches": lambda net, w: net._arrive_by_reaches(
        [("C", 0), ("E", 60)], MONDAY, "09:00:00", 7, [], [], [], workers=w),
    "arrive_by_percentile_reaches": lambda net, w: net._arrive_by_percentile_reaches(
        [("C", 0)], MONDAY, "08:00:00", 3600, 50.0, 7, [], [], [], workers=w),
    "arrive_by_nearest": lambda net, w: net._arrive_by_nearest(
        stop_ids(net), ["C", "E"], MONDAY, "09:00:00", 7, [], [], [], workers=w),
    "arrive_by_nearest_points": lambda net, w: net._arrive_by_nearest_points(
        POINTS, POINTS[::-1], MONDAY, "09:00:00", workers=w),
}


def same(a, b):
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, np.ndarray):
        return a.dtype == b.dtype and a.tobytes() == b.tobytes()
    return a == b


@pytest.mark.parametrize("label", CALLS)
def test_workers_agree_and_log_one_record(grid, log_records, label):
    _tarnio.set_log_level(10)
    results = []
    for workers in (None, 1, 4):
        log_records.clear()
        results.append(CALLS[label](grid, workers))
        widths = [r[2] for r in log_records if r[2].startswith(f"{label} on ")]
        assert len(widths) == 1 and widths[0].endswith(" workers")
        if workers is not None:
            assert widths[0] == f"{label} on {workers} workers"
        assert not [r for r in log_records if r[5] is not None]  # no progress
    assert same(results[0], results[1]) and same(results[0], results[2])
