"""Forward travel-time matrices between coordinate points, checked against
a reference composed from the stop matrix and the walking helpers."""

import math

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import (IGNORE_STREET_ISLANDS, assert_call_fails, assert_workers_agree, grid_with_streets, shared_data,
                      write_feed_dir)
from feeds import clock_text, grid_feed
from street_payloads import POINT_A, POINT_B, POINT_C

TransportNetwork = _tarnio.TransportNetwork
UNREACHABLE = 4294967295
MONDAY = "2024-05-06"
TUESDAY = "2024-05-07"
NO_STREETS = "no street network installed; build the network with an OSM extract"

BETWEEN_A_AND_B = (0.0, 0.004)
NOWHERE = (1.0, 1.0)  # far from every street: does not snap
OFF_THE_MAP = (95.0, 0.0)  # finite but no latitude: does not snap either
WALKING = dict(walking_speed_kmph=9.0)  # 2.5 m/s: A to C (2.2 km) in about 15 minutes
SLOW = dict(walking_speed_kmph=3.0)  # slow enough for the buses to win most cells
POINTS = [POINT_A, POINT_C, POINT_B, BETWEEN_A_AND_B, NOWHERE, POINT_A]


def parse_clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


@pytest.fixture(scope="module")
def streets(tmp_path_factory):
    return grid_with_streets(tmp_path_factory)


@pytest.fixture(scope="module")
def bare(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())
    return TransportNetwork.from_gtfs([str(folder)])


def composed_reference(net, origins, destinations, date, departure, walking=WALKING, **kwargs):
    """Per cell: over the origin's links (s, a) the stop matrix from s at
    departure + a, plus a, at every stop but s itself (a walk through s is
    no journey); over the destination's links (t, e) that arrival plus e;
    then the direct walk."""
    links = net._link_walking_stops(origins + destinations, **walking)
    access, egress = links[: len(origins)], links[len(origins):]
    walks = net._walk_matrix(origins, destinations, **walking)
    stop_index = {s[0]: k for k, s in enumerate(net.stops)}
    matrix = []
    for i in range(len(origins)):
        arrival = [math.inf] * len(stop_index)
        for stop, a, _ in access[i] or []:
            row = net.travel_time_matrix([stop], date, clock_text(departure + a), **kwargs)[0]
            for x, seconds in enumerate(row.tolist()):
                if seconds != UNREACHABLE and x != stop_index[stop]:
                    arrival[x] = min(arrival[x], seconds + a)
        cells = []
        for j in range(len(destinations)):
            best = min((arrival[stop_index[t]] + e for t, e, _ in egress[j] or []), default=math.inf)
            if walks[i][j] is not None:
                best = min(best, walks[i][j][0])
            cells.append(UNREACHABLE if best == math.inf else best)
        matrix.append(cells)
    return matrix


@pytest.mark.parametrize("walking", [WALKING, SLOW], ids=["9kmph", "3kmph"])
@pytest.mark.parametrize("router", ["raptor", "tbtr"])
@pytest.mark.parametrize("date, departure", [(MONDAY, "07:03:00"), (MONDAY, "08:14:30"), (MONDAY, "23:58:00"),
                                             (TUESDAY, "00:01:00"), (MONDAY, "05:00:00")])
def test_matrix_equals_the_composed_reference(streets, walking, router, date, departure):
    result = streets.travel_time_matrix_from_points(POINTS, POINTS, date, departure, router=router, **walking)
    assert list(result) == ["matrix", "unsnapped_from", "unsnapped_to"]
    assert result["matrix"].dtype == np.uint32 and result["matrix"].shape == (6, 6)
    assert result["unsnapped_from"].dtype == np.uint32 and result["unsnapped_to"].dtype == np.uint32
    assert result["unsnapped_from"].tolist() == [4] and result["unsnapped_to"].tolist() == [4]
    expected = composed_reference(streets, POINTS, POINTS, date, parse_clock(departure), walking)
    assert result["matrix"].tolist() == expected
    assert (result["matrix"][4] == UNREACHABLE).all() and (result["matrix"][:, 4] == UNREACHABLE).all()
    assert result["matrix"][0, 5] == result["matrix"][5, 0] == result["matrix"][0, 0] == 0


def test_slots_stack_slot_major_and_walks_apply_to_every_slot(streets):
    origins = [POINT_A, OFF_THE_MAP, BETWEEN_A_AND_B]
    slots = ["08:00:00", "09:00:00"]
    result = streets.travel_time_matrix_from_points(origins, POINTS, MONDAY, slots, **WALKING)
    assert result["matrix"].shape == (6, 6)
    assert result["unsnapped_from"].tolist() == [1]
    for k, slot in enumerate(slots):
        single = streets.travel_time_matrix_from_points(origins, POINTS, MONDAY, slot, **WALKING)["matrix"]
        assert (result["matrix"][3 * k: 3 * k + 3] == single).all()
        assert (single[1] == UNREACHABLE).all()
        assert single.tolist() == composed_reference(streets, origins, POINTS, MONDAY, parse_clock(slot))
    # Reachable only on foot: the walk's seconds at any clock.
    (walk, _), = streets._walk_matrix([BETWEEN_A_AND_B], [POINT_A], **WALKING)[0]
    late = streets.travel_time_matrix_from_points([BETWEEN_A_AND_B], [POINT_A], MONDAY, ["03:00:00", "12:00:00"],
                                                  **WALKING)["matrix"]
    assert late.tolist() == [[walk], [walk]]


def test_shapes_of_empty_lists(streets):
    r = streets.travel_time_matrix_from_points([], [POINT_A, NOWHERE], MONDAY, ["08:00:00", "09:00:00"])
    assert r["matrix"].shape == (0, 2) and r["unsnapped_from"].tolist() == [] and r["unsnapped_to"].tolist() == [1]
    r = streets.travel_time_matrix_from_points((POINT_A,), (), MONDAY, ["08:00:00", "09:00:00"])
    assert r["matrix"].shape == (2, 0)
    r = streets.travel_time_percentiles_from_points([POINT_A], [], MONDAY, "08:00:00", 600, [50, 90])
    assert r["matrix"].shape == (1, 0, 2)


def test_many_origins_give_the_rows_of_each_origin_alone(streets):
    # Thousands of origins are linked and searched a share at a time; every
    # row, and every unsnapped position, is the one of the origin alone.
    few = [POINT_A, OFF_THE_MAP, BETWEEN_A_AND_B, POINT_C, NOWHERE]
    many = few * 3400
    slots = ["08:00:00", "08:30:00"]
    alone = streets.travel_time_matrix_from_points(few, POINTS, MONDAY, slots, **WALKING)["matrix"]
    result = streets.travel_time_matrix_from_points(many, POINTS, MONDAY, slots, **WALKING)
    by_slot = result["matrix"].reshape(2, len(many), len(POINTS))
    for k in range(2):
        assert (by_slot[k] == np.tile(alone[5 * k: 5 * k + 5], (3400, 1))).all()
    assert result["unsnapped_from"].tolist() == [i for i in range(len(many)) if i % 5 in (1, 4)]
    assert result["unsnapped_to"].tolist() == [4]
    percentiles = streets.travel_time_percentiles_from_points(many, POINTS, MONDAY, "08:00:00", 600, [10, 90],
                                                              **WALKING)
    alone = streets.travel_time_percentiles_from_points(few, POINTS, MONDAY, "08:00:00", 600, [10, 90], **WALKING)
    assert (percentiles["matrix"] == np.tile(alone["matrix"], (3400, 1, 1))).all()
    assert percentiles["unsnapped_from"].tolist() == result["unsnapped_from"].tolist()


def nearest_rank(values, p):
    ordered = sorted(values)
    return ordered[min(int(math.floor(p / 100 * (len(ordered) - 1) + 0.5)), len(ordered) - 1)]


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
@pytest.mark.parametrize("date, departure, window, marks",
                         [(MONDAY, "07:01:00", 1, 1), (MONDAY, "07:01:00", 60, 1), (MONDAY, "07:01:00", 61, 2),
                          (MONDAY, "07:00:30", 1500, 25), (TUESDAY, "00:00:00", 600, 10)])
def test_percentiles_equal_nearest_rank_of_minute_runs(streets, router, date, departure, window, marks):
    percentiles = [0, 25, 50, 90, 100, 50]
    result = streets.travel_time_percentiles_from_points(POINTS, POINTS, date, departure, window, percentiles,
                                                         router=router, **WALKING)
    assert list(result) == ["matrix", "unsnapped_from", "unsnapped_to"]
    assert result["matrix"].shape == (6, 6, len(percentiles))
    assert result["unsnapped_from"].tolist() == [4] and result["unsnapped_to"].tolist() == [4]
    clocks = [clock_text(parse_clock(departure) + 60 * k) for k in range(marks)]
    runs = [streets.travel_time_matrix_from_points(POINTS, POINTS, date, c, router=router, **WALKING)["matrix"]
            for c in clocks]
    for o in range(len(POINTS)):
        for d in range(len(POINTS)):
            samples = [int(run[o, d]) for run in runs]
            assert result["matrix"][o, d].tolist() == [nearest_rank(samples, p) for p in percentiles], (o, d)


MATRIX_DEFAULTS = dict(origins=[POINT_A], destinations=[POINT_C], date=MONDAY, departure="08:00:00")
PERCENTILE_DEFAULTS = dict(MATRIX_DEFAULTS, window=600, percentiles=[50])


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(router="TBTR", exclude_stops=["z"], walking_speed_kmph=-1.0), ValueError,
         "router must be 'auto', 'raptor', or 'tbtr', not \"TBTR\""),
        (dict(exclude_stops=["z"], walking_speed_kmph=-1.0), KeyError, "unknown stop_id 'z'"),
        (dict(router="tbtr", exclude_stops=["A"], walking_speed_kmph=-1.0), ValueError,
         "route/trip/stop exclusions require router='raptor'"),
        (dict(walking_speed_kmph=-1.0, origins=[(math.nan, 0.0)]), ValueError,
         "walking_speed_kmph must be a positive, finite number"),
        (dict(max_walking_time=-1.0, max_snap_distance=-1.0), ValueError,
         "max_walking_time must be a non-negative, finite number"),
        (dict(max_snap_distance=math.inf), ValueError, "max_snap_distance must be a non-negative, finite number"),
        (dict(origins=[POINT_A, (0.0, math.inf)], destinations=[(math.nan, 0.0)]), ValueError,
         "point 1 has non-finite coordinates"),
        (dict(destinations=[POINT_A, POINT_B, (math.nan, 0.0)], departure="8"), ValueError,
         "point 2 has non-finite coordinates"),
        (dict(departure=[], date="bad"), ValueError, "departure names no moments"),
        (dict(departure=["08:00:00", "8"], date="bad"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
        (dict(origins=[[0.0, 0.0]]), TypeError,
         "argument 'origins': 'list' object cannot be converted to 'PyTuple'"),
        (dict(destinations=[(1.0, 2.0, 3.0)]), TypeError,
         "argument 'destinations': expected tuple of length 2, but got tuple of length 3"),
        (dict(origins="ab"), TypeError, "argument 'origins': "),
        (dict(origins=[("a", 0.0)]), TypeError, "argument 'origins': "),
    ],
)
def test_matrix_check_order(streets, kwargs, error, message):
    assert_call_fails(streets.travel_time_matrix_from_points, MATRIX_DEFAULTS, kwargs, error, message)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(router="x", window=0, exclude_stops=["z"]), ValueError, "router must be"),
        (dict(window=0, exclude_stops=["z"]), KeyError, "unknown stop_id 'z'"),
        (dict(router="tbtr", exclude_routes=["R1"], window=0), ValueError,
         "route/trip/stop exclusions require router='raptor'"),
        (dict(window=0, walking_speed_kmph=-1.0), ValueError, "window must be at least 1 second"),
        (dict(percentiles=[], walking_speed_kmph=-1.0), ValueError, "percentiles must not be empty"),
        (dict(percentiles=[50, 100.5], walking_speed_kmph=-1.0), ValueError,
         "percentiles must be finite and within [0, 100]"),
        (dict(percentiles=[math.nan]), ValueError, "percentiles must be finite and within [0, 100]"),
        (dict(walking_speed_kmph=-1.0, destinations=[(math.nan, 0.0)]), ValueError,
         "walking_speed_kmph must be a positive, finite number"),
        (dict(destinations=[POINT_A, POINT_B, (math.nan, 0.0)], departure="8"), ValueError,
         "point 2 has non-finite coordinates"),
        (dict(departure="8", date="bad"), ValueError, "invalid time '8': expected HH:MM:SS"),
        (dict(date="bad"), ValueError, "invalid date 'bad': "),
        (dict(window=-1), OverflowError, None),
        (dict(departure=["08:00:00"]), TypeError, "argument 'departure': "),
        (dict(percentiles="50"), TypeError, "argument 'percentiles': "),
    ],
)
def test_percentile_check_order(streets, kwargs, error, message):
    assert_call_fails(streets.travel_time_percentiles_from_points, PERCENTILE_DEFAULTS, kwargs, error, message)


@pytest.mark.parametrize("call, defaults", [("travel_time_matrix_from_points", MATRIX_DEFAULTS),
                                            ("travel_time_percentiles_from_points", PERCENTILE_DEFAULTS)])
def test_street_network_check_position(bare, call, defaults):
    method = getattr(bare, call)
    assert_call_fails(method, defaults, dict(router="bad"), ValueError, "router must be")
    assert_call_fails(method, defaults, dict(exclude_stops=["z"]), KeyError, "unknown stop_id 'z'")
    assert_call_fails(method, defaults, dict(router="tbtr", exclude_stops=["A"]), ValueError,
                      "route/trip/stop exclusions require router='raptor'")
    late = dict(walking_speed_kmph=-1.0, date="bad", destinations=[(math.nan, 0.0)])
    if "window" in defaults:
        late["window"] = 0
    assert_call_fails(method, defaults, late, ValueError, NO_STREETS)


def test_exclusions_and_routers_agree(streets):
    kwargs = dict(exclude_routes=["R2"], **WALKING)
    result = streets.travel_time_matrix_from_points(POINTS, POINTS, MONDAY, "07:20:00", **kwargs)["matrix"]
    assert result.tolist() == composed_reference(streets, POINTS, POINTS, MONDAY, parse_clock("07:20:00"),
                                                 exclude_routes=["R2"])
    for call, args in (("travel_time_matrix_from_points", ("07:20:00",)),
                       ("travel_time_percentiles_from_points", ("07:00:00", 1800, [5, 50, 95]))):
        raptor = getattr(streets, call)(POINTS, POINTS, MONDAY, *args, router="raptor", **WALKING)
        tbtr = getattr(streets, call)(POINTS, POINTS, MONDAY, *args, router="tbtr", **WALKING)
        assert all(raptor[k].tobytes() == tbtr[k].tobytes() for k in raptor)


def test_workers_do_not_change_results_and_records_are_logged(streets, log_records):
    origins = POINTS * 7  # 42 rows: enough for progress records
    calls = {
        "travel_time_matrix_from_points": lambda w: streets.travel_time_matrix_from_points(
            origins, POINTS, MONDAY, "07:30:00", workers=w, **WALKING),
        "travel_time_percentiles_from_points": lambda w: streets.travel_time_percentiles_from_points(
            origins, POINTS, MONDAY, "07:00:00", 1800, [10, 50, 90], workers=w, **WALKING),
    }
    progress = assert_workers_agree(calls, log_records)
    assert progress.count(("travel_time_matrix", 42, 42)) == 4


def test_a_result_too_large_to_hold_is_a_memory_error_before_any_linking(streets):
    many = [POINT_A] * 100_000
    with pytest.raises(MemoryError):
        streets.travel_time_percentiles_from_points(many, many, MONDAY, "08:00:00", 60, [50] * 1000, workers=1)


def composed_reference_batched(net, origins, destinations, date, departure, walking):
    """composed_reference with the stop searches grouped by departure clock."""
    links = net._link_walking_stops(origins + destinations, **walking)
    access, egress = links[: len(origins)], links[len(origins):]
    walks = net._walk_matrix(origins, destinations, **walking)
    by_clock = {}
    for i, link in enumerate(access):
        for stop, a, _ in link or []:
            by_clock.setdefault(departure + a, []).append((i, stop, a))
    arrival = np.full((len(origins), net.stop_count), np.inf)
    stop_index = {s[0]: k for k, s in enumerate(net.stops)}
    for clock, entries in by_clock.items():
        rows = net.travel_time_matrix([stop for _, stop, _ in entries], date, clock_text(clock)).astype(np.float64)
        rows[rows == UNREACHABLE] = np.inf
        for (i, stop, a), row in zip(entries, rows):
            row[stop_index[stop]] = np.inf  # a walk through the stop is no journey
            np.minimum(arrival[i], row + a, out=arrival[i])
    matrix = np.full((len(origins), len(destinations)), UNREACHABLE, dtype=np.uint64)
    for j, link in enumerate(egress):
        for t, e, _ in link or []:
            column = arrival[:, stop_index[t]] + e
            reached = np.isfinite(column)
            matrix[reached, j] = np.minimum(matrix[reached, j], column[reached].astype(np.uint64))
    for i in range(len(origins)):
        for j in range(len(destinations)):
            if walks[i][j] is not None:
                matrix[i, j] = min(matrix[i, j], walks[i][j][0])
    return matrix


@IGNORE_STREET_ISLANDS
def test_porto_alegre_hexagon_centroids():
    import csv
    import random
    import warnings

    pytest.importorskip("osmium")
    from tarnio.streets import walking_streets

    feeds = [shared_data("porto-alegre", name) for name in ("poa_eptc.zip", "poa_trensurb.zip")]
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    with open(shared_data("porto-alegre", "poa_hexgrid.csv"), newline="") as f:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(f)]
    centroids = random.Random(25).sample(cells, 50)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs([str(f) for f in feeds])
    payload = walking_streets(pbf, net)
    net.set_street_network(payload["vertex_count"], payload["edges"].tolist(),
                           payload["coordinate_offsets"].tolist(), payload["longitudes"].tolist(),
                           payload["latitudes"].tolist(), payload["stop_links"].tolist())
    date, departure = "2019-05-13", "13:00:00"
    walking = dict(max_walking_time=900.0)
    raptor = net.travel_time_matrix_from_points(centroids, centroids, date, departure, router="raptor", **walking)
    tbtr = net.travel_time_matrix_from_points(centroids, centroids, date, departure, router="tbtr", **walking)
    assert all(raptor[k].tobytes() == tbtr[k].tobytes() for k in raptor)
    expected = composed_reference_batched(net, centroids, centroids, date, parse_clock(departure), walking)
    np.testing.assert_array_equal(raptor["matrix"], expected)
    transit = raptor["matrix"] != UNREACHABLE
    assert transit.sum() > 50 * 10  # most pairs are reached, not just the diagonal


# ---------------------------------------------------------------------------
# With a whole-day ULTRA shortcut set: the point searches ride the shortcuts,
# and the stop matrix runs door to door.

STOPS = ["A", "B", "C", "D", "E", "F"]  # F is far from every street


@pytest.fixture(scope="module")
def ultra(tmp_path_factory):
    net = grid_with_streets(tmp_path_factory)
    net.compute_ultra_shortcuts()  # whole day; no walk between the grid's lines is ever needed
    assert net.ultra_shortcut_count == 0  # so C-E (a footpath) is not a shortcut
    return net


STOP_COORDINATES = {"A": (0.0, 0.0), "B": (0.0, 0.01), "C": (0.0, 0.02), "D": (0.01, 0.01), "E": (-0.01, 0.01),
                    "F": (0.05, 0.05)}


@pytest.mark.parametrize("departure", ["07:03:00", ["07:20:00", "08:14:30"], "23:58:00"])
def test_ultra_point_matrices_and_routers(ultra, streets, departure):
    points = POINTS + [STOP_COORDINATES["D"], STOP_COORDINATES["E"]]
    for walking in (WALKING, SLOW):
        raptor = ultra.travel_time_matrix_from_points(points, points, MONDAY, departure, router="raptor", **walking)
        tbtr = ultra.travel_time_matrix_from_points(points, points, MONDAY, departure, router="tbtr", **walking)
        assert all(raptor[k].tobytes() == tbtr[k].tobytes() for k in raptor)
        # With exclusions the shortcuts are not used: the footpath network's answer.
        excluded = dict(exclude_stops=["F"], **walking)
        got = ultra.travel_time_matrix_from_points(points, points, MONDAY, departure, **excluded)
        want = streets.travel_time_matrix_from_points(points, points, MONDAY, departure, **excluded)
        assert all(got[k].tobytes() == want[k].tobytes() for k in got)
    one = ultra.travel_time_percentiles_from_points(points, points, MONDAY, "07:00:00", 1200, [0, 50, 100],
                                                    router="raptor", **SLOW)
    other = ultra.travel_time_percentiles_from_points(points, points, MONDAY, "07:00:00", 1200, [0, 50, 100],
                                                      router="tbtr", **SLOW)
    assert all(one[k].tobytes() == other[k].tobytes() for k in one)


@pytest.mark.parametrize("walking", [WALKING, SLOW], ids=["9kmph", "3kmph"])
@pytest.mark.parametrize("departure", ["07:03:00", "08:14:30", "23:58:00"])
def test_door_to_door_cells_equal_the_point_matrix(ultra, walking, departure):
    snapping = ["A", "B", "C", "D", "E"]
    stops = [s[0] for s in ultra.stops]
    rows = ultra.travel_time_matrix(snapping, MONDAY, departure, **walking)
    coordinates = [STOP_COORDINATES[s] for s in snapping]
    points = ultra.travel_time_matrix_from_points(coordinates, coordinates, MONDAY, departure, **walking)["matrix"]
    for i in range(len(snapping)):
        for j, destination in enumerate(snapping):
            assert rows[i, stops.index(destination)] == points[i, j], (snapping[i], destination)


def test_door_to_door_gate(ultra, streets):
    plain = lambda net, origins, **kw: net.travel_time_matrix(origins, MONDAY, ["07:05:00", "08:00:00"], **kw)
    # The branch is taken: the walking arguments are checked.
    with pytest.raises(ValueError, match="walking_speed_kmph must be a positive, finite number"):
        plain(ultra, ["F", "A"], walking_speed_kmph=-1.0)
    # Not taken: the plain stop rows, byte for byte, and the walking arguments ignored.
    for origins, kwargs in ((STOPS, dict(router="tbtr")), (STOPS, dict(exclude_routes=["R2"])),
                            (["F"], {}), (STOPS, dict(max_snap_distance=-1.0)), ([], {})):
        got = plain(ultra, origins, walking_speed_kmph=-1.0, **kwargs)
        assert got.tobytes() == plain(streets, origins, **kwargs).tobytes(), (origins, kwargs)
    # F does not snap: its rows are the board-at-stop rows over the footpaths.
    mixed = plain(ultra, ["A", "F", "C"])
    closure = plain(streets, ["F"])
    assert (mixed[1] == closure[0]).all() and (mixed[4] == closure[1]).all()
    assert mixed[1, STOPS.index("F")] == 0
    # The snapped rows are the door-to-door rows of those origins alone.
    alone = plain(ultra, ["A", "C"])
    assert (mixed[[0, 2, 3, 5]] == alone).all()
    # F's own coordinate does not snap, so a ride there keeps its arrival.
    assert plain(ultra, ["A"])[:, STOPS.index("F")].tolist() == [UNREACHABLE, UNREACHABLE]


def test_door_to_door_workers_and_records(ultra, log_records):
    origins = STOPS * 7  # 42 rows
    _tarnio.set_log_level(10)
    one = ultra.travel_time_matrix(origins, MONDAY, "07:05:00", workers=1)
    eight = ultra.travel_time_matrix(origins, MONDAY, "07:05:00", workers=8)
    assert one.tobytes() == eight.tobytes()
    debug = [r for r in log_records if r[1] == 10 and r[2].startswith("travel_time_matrix on")]
    assert [r[2] for r in debug] == ["travel_time_matrix on 1 workers", "travel_time_matrix on 8 workers"]
    progress = [r[5] for r in log_records if r[1] == 20 and r[5] is not None]
    assert progress.count(("travel_time_matrix", 42, 42)) == 2
