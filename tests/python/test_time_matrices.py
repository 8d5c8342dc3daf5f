import math
import warnings

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import assert_call_fails, shared_data, write_feed_dir
from feeds import grid_feed

TransportNetwork = _tarnio.TransportNetwork
UNREACHABLE = 4294967295
DATE = "2024-05-06"  # a Monday


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    folder = write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())
    net = TransportNetwork.from_gtfs([str(folder)])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0)])
    return net


def column(net, stop_id):
    return [s[0] for s in net.stops].index(stop_id)


def test_matrix_shape_and_cells(grid):
    m = grid.travel_time_matrix(["A", "D"], DATE, "07:00:00")
    assert m.dtype == np.uint32 and m.flags.c_contiguous
    assert m.shape == (2, grid.stop_count)
    a = 0
    assert m[a, column(grid, "A")] == 0
    assert m[a, column(grid, "B")] == 300
    assert m[a, column(grid, "C")] == 600
    assert m[a, column(grid, "E")] == 600 + 120  # walk from C
    assert m[a, column(grid, "F")] == UNREACHABLE


def test_matrix_is_handed_over_without_a_copy(grid):
    # The array is a view of the buffer the workers wrote (a copy of a large
    # matrix would be a serial pass after the parallel work); it stays valid
    # and writable after the network and other results are gone.
    m = grid.travel_time_matrix(["A", "D"], DATE, "07:00:00")
    assert not m.flags.owndata and m.base is not None
    expected = m.copy()
    other = grid.travel_time_matrix(["D", "A"], DATE, "07:00:00")
    del other
    m[0, 0] = 7
    assert m[0, 0] == 7 and np.array_equal(m[1:], expected[1:])


def test_overnight_arrival_is_not_wrapped(grid):
    m = grid.travel_time_matrix(["A"], DATE, "23:50:00")
    assert m[0, column(grid, "C")] == 5 * 60 + 600  # leaves 23:55, arrives 00:05 next day


def test_one_clock_as_str_or_list_and_slot_major_layout(grid):
    one = grid.travel_time_matrix(["A", "D"], DATE, "07:00:00")
    listed = grid.travel_time_matrix(["A", "D"], DATE, ["07:00:00"])
    np.testing.assert_array_equal(one, listed)
    two = grid.travel_time_matrix(["A", "D"], DATE, ["07:00:00", "07:03:00"])
    assert two.shape == (4, grid.stop_count)
    np.testing.assert_array_equal(two[:2], one)
    np.testing.assert_array_equal(two[2:], grid.travel_time_matrix(["A", "D"], DATE, "07:03:00"))


def test_empty_origins(grid):
    assert grid.travel_time_matrix([], DATE, "07:00:00").shape == (0, grid.stop_count)


@pytest.mark.parametrize("clocks", [["07:00:00"], ["07:00:00", "08:17:00", "23:50:00"]])
def test_raptor_and_tbtr_agree(tmp_path, clocks):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "g", grid_feed()))])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0)])
    origins = [s[0] for s in net.stops]
    raptor = net.travel_time_matrix(origins, DATE, clocks, router="raptor")
    np.testing.assert_array_equal(raptor, net.travel_time_matrix(origins, DATE, clocks, router="tbtr"))
    net.compute_tbtr_transfers(DATE)
    np.testing.assert_array_equal(raptor, net.travel_time_matrix(origins, DATE, clocks, router="tbtr"))
    np.testing.assert_array_equal(raptor, net.travel_time_matrix(origins, DATE, clocks))


def test_auto_falls_back_to_raptor_with_exclusions(tmp_path):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "g", grid_feed()))])
    net.compute_tbtr_transfers(DATE)
    # TBTR refuses exclusions; "auto" takes RAPTOR instead of failing.
    excluded = net.travel_time_matrix(["A"], DATE, "07:00:00", exclude_routes=["R1"])
    assert excluded[0, column(net, "C")] == UNREACHABLE
    assert excluded[0, column(net, "A")] == 0


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(departure=[], router="x", from_stops=["nope"]), ValueError, "departure names no moments"),
        (dict(router="x", from_stops=["nope"]), ValueError,
         "router must be 'auto', 'raptor', or 'tbtr', not \"x\""),
        (dict(router="TBTR"), ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"TBTR\""),
        (dict(from_stops=["nope"], date="2024-02-30"), KeyError, "unknown stop_id 'nope'"),
        (dict(date="2024-02-30"), ValueError, "invalid date '2024-02-30': input is out of range"),
        (dict(departure="7:60:00"), ValueError, "invalid time '7:60:00': expected HH:MM:SS"),
        (dict(max_transfers=256), OverflowError,
         "argument 'max_transfers': out of range integral type conversion attempted"),
        (dict(max_transfers=-1), OverflowError,
         "argument 'max_transfers': out of range integral type conversion attempted"),
        (dict(max_transfers=1.0), TypeError, "argument 'max_transfers': "),
        (dict(from_stops="A"), TypeError, "argument 'from_stops': "),
        (dict(departure=7), TypeError, "argument 'departure': "),
        (dict(workers=-1), OverflowError, None),
        (dict(workers="2"), TypeError, "argument 'workers': "),
        (dict(router="tbtr", exclude_routes=["R2"]), ValueError,
         "route/trip/stop exclusions require router='raptor'"),
        (dict(exclude_stops=["nope"]), KeyError, "unknown stop_id 'nope'"),
    ],
)
def test_matrix_errors(grid, kwargs, error, message):
    defaults = dict(from_stops=["A"], date=DATE, departure="07:00:00")
    assert_call_fails(grid.travel_time_matrix, defaults, kwargs, error, message)


def test_tbtr_with_only_unknown_exclusions_runs(grid):
    m = grid.travel_time_matrix(["A"], DATE, "07:00:00", router="tbtr", exclude_routes=["R9"], exclude_trips=["x"])
    np.testing.assert_array_equal(m, grid.travel_time_matrix(["A"], DATE, "07:00:00"))


def test_excluded_origin_row_is_unreachable(grid):
    m = grid.travel_time_matrix(["A"], DATE, "07:00:00", exclude_stops=["A"])
    assert (m == UNREACHABLE).all()


def test_workers_do_not_change_results(grid, log_records):
    origins = ["A", "D", "B"] * 14
    _tarnio.set_log_level(10)
    base = grid.travel_time_matrix(origins, DATE, "07:00:00", workers=0)
    for workers in (None, 1, 3):
        np.testing.assert_array_equal(base, grid.travel_time_matrix(origins, DATE, "07:00:00", workers=workers))
    assert ("tarnio.matrix", 10, "travel_time_matrix on 1 workers", None, None, None) in log_records
    progress = [r for r in log_records if r[1] == 20 and r[5] is not None]
    assert progress and progress[-1][5] == ("travel_time_matrix", 42, 42)
    assert progress[0][0] == "tarnio.matrix"
    assert progress[0][2].startswith("travel_time_matrix 7% (3/42 origins, ")


def nearest_rank(values, p):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[min(n - 1, max(0, math.floor(p / 100 * (n - 1) + 0.5)))]


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
@pytest.mark.parametrize("window", [1, 60, 61, 600])
def test_percentiles_equal_the_matrix_at_every_minute_mark(grid, router, window):
    origins = ["A", "D", "C"]
    percentiles = [0, 25, 50, 90, 100]
    start = 7 * 3600 + 2 * 60
    result = grid.travel_time_percentiles(origins, DATE, "07:02:00", window, percentiles, router=router)
    assert result.shape == (len(origins), grid.stop_count, len(percentiles))
    marks = [start + 60 * k for k in range(math.ceil(window / 60))]
    clocks = [f"{m // 3600:02d}:{m % 3600 // 60:02d}:{m % 60:02d}" for m in marks]
    per_mark = grid.travel_time_matrix(origins, DATE, clocks, router="raptor").reshape(len(marks), len(origins), -1)
    for o in range(len(origins)):
        for s in range(grid.stop_count):
            samples = [int(per_mark[j, o, s]) for j in range(len(marks))]
            expected = [nearest_rank(samples, p) for p in percentiles]
            assert list(result[o, s]) == expected, (origins[o], s)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(window=0, percentiles=[]), ValueError, "window must be at least 1 second"),
        (dict(percentiles=[]), ValueError, "percentiles must not be empty"),
        (dict(percentiles=[50, 101]), ValueError, "percentiles must be finite and within [0, 100]"),
        (dict(percentiles=[math.nan]), ValueError, "percentiles must be finite and within [0, 100]"),
        (dict(router="x", exclude_stops=["nope"]), KeyError, "unknown stop_id 'nope'"),
        (dict(router="x", from_stops=["nope"]), ValueError, "router must be"),
        (dict(departure=["07:00:00"]), TypeError, "argument 'departure': "),
        (dict(window=2**32), OverflowError, None),
        (dict(percentiles="50"), TypeError, "argument 'percentiles': "),
    ],
)
def test_percentile_errors(grid, kwargs, error, message):
    defaults = dict(from_stops=["A"], date=DATE, departure="07:00:00", window=600, percentiles=[50])
    assert_call_fails(grid.travel_time_percentiles, defaults, kwargs, error, message)


def test_percentile_layers_follow_the_given_order(grid):
    result = grid.travel_time_percentiles(["A"], DATE, "07:00:00", 1200, [100, 0, 100])
    np.testing.assert_array_equal(result[..., 0], result[..., 2])
    assert (result[..., 1] <= result[..., 0]).all()
    assert result[0, column(grid, "A")].tolist() == [0, 0, 0]


def test_porto_alegre_raptor_equals_tbtr():
    paths = [str(shared_data("porto-alegre", name)) for name in ("poa_eptc.zip", "poa_trensurb.zip")]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs(paths)
    origins = [s[0] for s in net.stops][::40][:100]
    date = "2019-05-13"
    raptor = net.travel_time_matrix(origins, date, ["08:00:00", "17:30:00"], router="raptor")
    net.compute_tbtr_transfers(date)
    np.testing.assert_array_equal(raptor, net.travel_time_matrix(origins, date, ["08:00:00", "17:30:00"]))
    reached = (raptor[:100] != UNREACHABLE).mean()
    assert reached > 0.5
