import importlib
import subprocess
import sys
import textwrap
import warnings

import pytest

import tarnio
from tarnio import _tarnio

MODULE_ORDER = [
    "__version__",
    "TransportNetwork",
    "StreetNetwork",
    "aggregate_opportunity_sums",
    "aggregate_opportunity_sums_f64",
    "aggregate_nearest",
    "aggregate_nearest_f64",
    "street_footpaths",
    "set_log_level",
    "install_log_dispatch",
    "_probe_workers",
    "STREET_MAX_SEGMENT_METERS",
    "STREET_DISTANCE_PROVENANCE",
]


def test_import_is_cached():
    assert tarnio._tarnio is _tarnio
    assert importlib.import_module("tarnio._tarnio") is _tarnio
    assert tarnio.__version__ == _tarnio.__version__


def test_attributes_appear_in_order():
    present = [name for name in vars(_tarnio) if name in MODULE_ORDER]
    assert present == [name for name in MODULE_ORDER if name in present]
    for name in ("__version__", "TransportNetwork", "StreetNetwork", "set_log_level",
                 "install_log_dispatch", "_probe_workers"):
        assert name in present


def test_constants():
    assert type(_tarnio.STREET_MAX_SEGMENT_METERS) is float
    assert _tarnio.STREET_MAX_SEGMENT_METERS == 100.0
    assert _tarnio.STREET_DISTANCE_PROVENANCE == "osm_edge_length+geodesic_connector"


@pytest.mark.parametrize("cls", [_tarnio.TransportNetwork, _tarnio.StreetNetwork])
def test_classes_are_final(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_transport_network_has_no_constructor():
    cls = _tarnio.TransportNetwork
    for construct in (lambda: cls(), lambda: cls(1, x=2), lambda: cls.__new__(cls)):
        with pytest.raises(TypeError, match="^No constructor defined for TransportNetwork$"):
            construct()
    assert _tarnio.TransportNetwork.__doc__ == "A routable public-transport network built from GTFS data."


@pytest.mark.parametrize(
    "level, error, message",
    [
        (-1, OverflowError, "argument 'level': out of range integral type conversion attempted"),
        (2**32, OverflowError, "argument 'level': out of range integral type conversion attempted"),
        ("x", TypeError, "argument 'level': "),
        (1.0, TypeError, "argument 'level': "),
    ],
)
def test_set_log_level_rejects_bad_levels(log_records, level, error, message):
    _tarnio.set_log_level(10)
    with pytest.raises(error, match="^" + message):
        _tarnio.set_log_level(level)
    # The threshold is unchanged: a probe still logs at level 10.
    _tarnio._probe_workers(1)
    assert [r[2] for r in log_records] == ["probe on 1 workers"]


def test_integer_conversion_errors_name_the_argument(tmp_path):
    # Negative or too large integers keep their OverflowError and say which
    # argument to change, in methods, static and module functions, the
    # StreetNetwork constructor and inside a row of a list.
    from conftest import write_feed_dir
    from feeds import line_feed
    from street_network_grid import grid_payload

    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    date, clock = "2024-05-06", "08:00:00"
    cases = [
        ("window", lambda: net.travel_time_percentiles(["S1"], date, clock, -1, [50.0])),
        ("workers", lambda: net.travel_time_matrix(["S1"], date, clock, workers=-1)),
        ("workers", lambda: net.travel_time_matrix(["S1"], date, clock, workers=2**64)),
        ("max_transfers", lambda: net.travel_time_matrix(["S1"], date, clock, max_transfers=256)),
        ("min_departure", lambda: net.compute_ultra_shortcuts(min_departure=-1)),
        ("footpaths", lambda: net.set_transfers([("S1", "S2", -1, 1.0)])),
        ("vertex_count", lambda: _tarnio.StreetNetwork(**grid_payload(vertex_count=-1))),
        ("level", lambda: _tarnio.set_log_level(2**32)),
        ("workers", lambda: _tarnio._probe_workers(-1)),
    ]
    for name, call in cases:
        with pytest.raises(OverflowError) as raised:
            call()
        assert str(raised.value).startswith(f"argument '{name}': "), str(raised.value)
        assert str(raised.value) != f"argument '{name}': ", name


def test_nothing_is_delivered_before_a_level_is_set(log_records):
    _tarnio._probe_workers(2)
    assert log_records == []


def test_probe_logs_one_record(log_records):
    _tarnio.set_log_level(10)
    assert _tarnio._probe_workers(2) == 2
    assert log_records == [("tarnio.matrix", 10, "probe on 2 workers", None, None, None)]


def test_probe_widths(log_records):
    assert _tarnio._probe_workers() == _tarnio._probe_workers(0)
    assert _tarnio._probe_workers(None) == _tarnio._probe_workers()
    assert _tarnio._probe_workers(3) == 3
    # Far beyond any pool that can be built: runs on the process-wide pool.
    assert _tarnio._probe_workers(2**40) == _tarnio._probe_workers()
    with pytest.raises(OverflowError):
        _tarnio._probe_workers(-1)
    with pytest.raises(OverflowError):
        _tarnio._probe_workers(2**64)
    with pytest.raises(TypeError, match="^argument 'workers': "):
        _tarnio._probe_workers(2.0)


def test_threshold_above_a_level_silences_it(log_records):
    _tarnio.set_log_level(11)
    _tarnio._probe_workers(2)
    assert log_records == []


def test_second_dispatch_is_ignored(log_records):
    other = []
    _tarnio.install_log_dispatch(lambda *record: other.append(record))
    _tarnio.set_log_level(10)
    _tarnio._probe_workers(1)
    assert other == []
    assert len(log_records) == 1


def test_sub_interpreters_are_refused():
    script = textwrap.dedent(
        """
        import _xxsubinterpreters as interpreters
        from tarnio import _tarnio
        sub = interpreters.create()
        try:
            interpreters.run_string(sub, "from tarnio import _tarnio")
        except interpreters.RunFailedError as error:
            print(error)
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "ImportError" in result.stdout and "sub-interpreter" in result.stdout


def test_python_errors_other_than_type_and_overflow_pass_unchanged():
    with pytest.raises(UnicodeEncodeError):
        _tarnio.TransportNetwork.from_gtfs(["\ud800"])
