import csv
import io
import math
import warnings
import zipfile

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import shared_data, write_feed_dir, write_feed_zip
from feeds import line_feed

TransportNetwork = _tarnio.TransportNetwork
# Invalid UTF-8 fails the CSV read of a file routing does not use.
BROKEN_TRANSFERS = b"from_stop_id,to_stop_id,transfer_type\nS1,S2,\xff\n"


@pytest.fixture
def one_feed(tmp_path):
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "a", line_feed()))])


@pytest.fixture
def two_feeds(tmp_path):
    a = write_feed_dir(tmp_path / "a", line_feed(stops=("S1", "S2", "X")))
    b = write_feed_zip(tmp_path / "b.zip", line_feed(stops=("S1", "Y"), route="R9", trips=(("T1", "09:00:00"),)))
    return TransportNetwork.from_gtfs((str(a), str(b)))


def test_paths_must_be_a_sequence_of_str(tmp_path):
    path = str(write_feed_dir(tmp_path / "a", line_feed()))
    with pytest.raises(TypeError, match="^argument 'paths': "):
        TransportNetwork.from_gtfs(path)
    with pytest.raises(TypeError, match="^argument 'paths': "):
        TransportNetwork.from_gtfs([path, 3])


def test_missing_path_raises_value_error_with_cause_chain(tmp_path):
    missing = str(tmp_path / "nowhere.zip")
    with pytest.raises(ValueError) as raised:
        TransportNetwork.from_gtfs([missing])
    assert missing in str(raised.value)
    assert ": " in str(raised.value)


def test_more_feeds_than_feed_indices_are_refused():
    with pytest.raises(ValueError, match="65536"):
        TransportNetwork.from_gtfs(["unused"] * 65536)


def test_single_feed_catalogue(one_feed):
    net = one_feed
    assert (net.stop_count, net.trip_count, net.pattern_count) == (3, 1, 1)
    assert net.stops[0] == ("S1", -30.0, -51.0)
    assert net.trips == [("T1", "R1")]
    assert net.trip_ids == ["T1"]
    # No agency_id on the route, one agency in the feed: that agency.
    assert net.routes == [("R1", "A1", 3)]
    assert net._stop_names == ["Stop S1", "Stop S2", "Stop S3"]
    assert net._route_names == [("R1", "Line R1")]
    assert net.stop_wheelchair_boarding[0] == ("S1", None)
    assert net.trip_wheelchair_accessible == [("T1", None)]
    assert net._trip_bikes_allowed() == [None]
    assert net.distance_provenance_counts == {}
    first, last, counts = net._service_calendar()
    assert (first, last) == ("2024-01-01", "2024-12-31")
    assert len(counts) == 366 and counts[:7] == [1, 1, 1, 1, 1, 0, 0]
    assert net._route_geometries() == [[(2, [-51.0, -50.99, -50.98], [-30.0, -29.99, -29.98])]]


def test_a_stop_with_half_a_coordinate_has_none(tmp_path):
    files = line_feed()
    files["stops.txt"] = "stop_id,stop_name,stop_lat,stop_lon\nS1,One,-30.0,\nS2,Two,-30.01,-51.01\nS3,Three,,-51.02\n"
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "a", files))])
    assert net.stops == [("S1", None, None), ("S2", -30.01, -51.01), ("S3", None, None)]
    assert net._route_geometries() == [[]]


def test_multi_feed_ids_are_qualified(two_feeds):
    net = two_feeds
    assert [s[0] for s in net.stops] == ["0:S1", "0:S2", "0:X", "1:S1", "1:Y"]
    assert sorted(net.trip_ids) == ["0:T1", "1:T1"]
    assert {r[0] for r in net.routes} == {"0:R1", "1:R9"}
    assert {r[1] for r in net.routes} == {"0:A1", "1:A1"}
    assert {t[0] for t in net.trip_wheelchair_accessible} == {"0:T1", "1:T1"}


def test_several_feeds_require_qualified_ambiguous_stops(two_feeds):
    net = two_feeds
    with pytest.raises(KeyError) as raised:
        net.set_transfers([("S1", "X", 60, 80.0)])
    assert raised.value.args[0] == "stop_id 'S1' occurs in several feeds; qualify it as '<feed_index>:S1'"
    net.set_transfers([("0:S1", "X", 60, 80.0), ("Y", "1:S1", 30, 20.0)])
    assert net._transfer_edges() == [("0:S1", "0:X", 60), ("1:Y", "1:S1", 30)]
    with pytest.raises(KeyError, match="unknown stop_id '0:Y'"):
        net.set_transfers([("0:Y", "X", 60, 80.0)])


def test_single_feed_does_not_accept_qualified_ids(one_feed):
    with pytest.raises(KeyError) as raised:
        one_feed.set_transfers([("0:S1", "S2", 60, 80.0)])
    assert raised.value.args[0] == "unknown stop_id '0:S1'"


def test_phase_records_in_order(tmp_path, log_records):
    path = str(write_feed_dir(tmp_path / "a", line_feed()))
    _tarnio.set_log_level(10)
    TransportNetwork.from_gtfs([path])
    phases = [(r[1], r[2].split(" in ")[0], r[3]) for r in log_records]
    assert phases == [
        (10, "reading the GTFS feed", None),
        (20, "read the GTFS feed", "build.gtfs.read"),
        (10, "building the timetable", None),
        (20, "built the timetable", "build.gtfs.timetable"),
        (10, "deriving the routing indexes", None),
        (20, "derived the routing indexes", "build.gtfs.indexes"),
    ]
    assert all(r[0] == "tarnio.build" for r in log_records)
    assert log_records[1][2].endswith(" s") and isinstance(log_records[1][4], float)


def test_broken_unused_files_warn_or_inform(tmp_path, log_records):
    files = line_feed(extra={
        "transfers.txt": BROKEN_TRANSFERS,
        "translations.txt": b"table_name,field_name,language,translation\nstops,\xff,pt,x\n",
    })
    path = str(write_feed_dir(tmp_path / "a", files))
    _tarnio.set_log_level(20)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        TransportNetwork.from_gtfs([path])
    texts = [str(w.message) for w in caught]
    assert any(t.startswith(f"{path}: skipped transfers.txt (routing does not use it): ") for t in texts)
    assert not any("translations.txt" in t for t in texts)
    infos = [r[2] for r in log_records if r[1] == 20 and r[3] is None]
    assert any(t.startswith(f"{path}: skipped translations.txt (routing does not use it): ") for t in infos)
    assert [r for r in log_records if r[1] == 30 and "transfers.txt" in r[2]]


def test_warning_filter_error_aborts_the_build(tmp_path):
    files = line_feed(extra={"transfers.txt": BROKEN_TRANSFERS})
    path = str(write_feed_dir(tmp_path / "a", files))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="skipped transfers.txt"):
            TransportNetwork.from_gtfs([path])


def test_adjacent_frequency_problems_are_grouped(tmp_path):
    frequencies = (
        "trip_id,start_time,end_time,headway_secs\n"
        "T1,08:00:00,07:00:00,600\nT1,09:00:00,08:00:00,600\nT1,10:00:00,09:00:00,600\n"
    )
    path = str(write_feed_dir(tmp_path / "a", line_feed(extra={"frequencies.txt": frequencies})))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        TransportNetwork.from_gtfs([path])
    rows = [str(w.message) for w in caught if "end_time" in str(w.message)]
    assert len(rows) == 1, rows
    assert rows[0].startswith(f"{path}: frequencies.txt, trip T1: 3 row(s): ")
    assert rows[0].endswith("(first: row 08:00:00–07:00:00 every 600 s)")


def test_set_transfers(one_feed):
    net = one_feed
    assert net.transfer_count == 0 and net._transfers_generation == 0
    net.set_transfers([])
    assert net.transfer_count == 0 and net._transfers_generation == 1
    net.set_transfers([("S1", "S2", 90, 100.0), ("S1", "S2", 60, 120.0), ("S3", "S3", 0, -0.0)])
    assert net.transfer_count == 2
    assert net._transfer_edges() == [("S1", "S2", 60), ("S3", "S3", 0)]
    assert net._transfers_generation == 2


@pytest.mark.parametrize(
    "rows, error, message",
    [
        ([("S1", "S2", 60, 1.0), ("S2", "S3", 60, 1.0), ("S1", "S3", 60, math.nan)], ValueError,
         "footpath 2 has a negative or non-finite length"),
        ([("S1", "S2", 60, -1.0)], ValueError, "footpath 0 has a negative or non-finite length"),
        ([("S1", "S2", 60, math.inf)], ValueError, "footpath 0 has a negative or non-finite length"),
        ([("S1", "S2", 2**32, 1.0)], OverflowError, None),
        ([("S1", "S2", -1, 1.0)], OverflowError, None),
        ([("S1", "S2", 60.5, 1.0)], TypeError, "argument 'footpaths': "),
        ([["S1", "S2", 60, 1.0]], TypeError, "argument 'footpaths': "),
        ("S1", TypeError, "argument 'footpaths': "),
        ([("S1", "NOPE", 60, 1.0)], KeyError, None),
    ],
)
def test_set_transfers_errors_install_nothing(one_feed, rows, error, message):
    net = one_feed
    net.set_transfers([("S1", "S2", 60, 1.0)])
    with pytest.raises(error) as raised:
        net.set_transfers(rows)
    if message:
        assert str(raised.value).startswith(message)
    assert net._transfer_edges() == [("S1", "S2", 60)]
    assert net._transfers_generation == 1


def u32(values):
    return np.array(values, dtype=np.uint32)


def misaligned(values, dtype):
    """The values in an array that starts one byte past an element boundary:
    NumPy reads it, C++ must not read it through element references."""
    array = np.frombuffer(b"\0" + np.array(values, dtype=dtype).tobytes(), dtype, offset=1)
    assert not array.flags.aligned
    return array


def test_set_transfer_arrays(one_feed):
    net = one_feed
    from_index = u32([0, 1])
    from_index.setflags(write=False)
    net.set_transfer_arrays(["S3", "S1", "S2"], from_index, u32([1, 0]), u32([30, 40]), np.array([1.0, 2.0]))
    assert net._transfer_edges() == [("S1", "S3", 40), ("S3", "S1", 30)]
    assert net._transfers_generation == 1


@pytest.mark.parametrize(
    "stop_ids, arrays, error, message",
    [
        (["S1", "X"], (u32([0]), u32([0]), u32([1]), np.array([1.0])), KeyError, None),
        (["S1"], (u32([0, 0, 0, 0])[::2], u32([0, 0]), u32([1, 1]), np.array([1.0, 1.0])), TypeError,
         "The given array is not contiguous"),
        (["S1"], (misaligned([0], np.uint32), u32([0]), u32([1]), np.array([1.0])), TypeError,
         "The given array is not aligned"),
        (["S1"], (u32([0]), misaligned([0], np.uint32), u32([1]), np.array([1.0])), TypeError,
         "The given array is not aligned"),
        (["S1"], (u32([0]), u32([0]), misaligned([1], np.uint32), np.array([1.0])), TypeError,
         "The given array is not aligned"),
        (["S1"], (u32([0]), u32([0]), u32([1]), misaligned([1.0], np.float64)), TypeError,
         "The given array is not aligned"),
        (["S1"], (np.array([0], dtype=np.int64), u32([0]), u32([1]), np.array([1.0])), TypeError,
         "argument 'from_index'"),
        (["S1"], (u32([0]), u32([0]), u32([1]), np.array([1.0], dtype=np.float32)), TypeError,
         "argument 'meters'"),
        (["S1"], (u32([0, 0, 0]), u32([0, 0, 0]), u32([1, 1, 1]), np.array([1.0, 1.0])), ValueError,
         "footpath arrays must all have the same length"),
        (["S1"], (u32([0, 1]), u32([0, 0]), u32([1, 1]), np.array([1.0, 1.0])), ValueError,
         "footpath 1 references a position outside stop_ids"),
        (["S1"], (u32([0]), u32([0]), u32([1]), np.array([np.nan])), ValueError,
         "footpath 0 has a negative or non-finite length"),
    ],
)
def test_set_transfer_arrays_errors(one_feed, stop_ids, arrays, error, message):
    with pytest.raises(error) as raised:
        one_feed.set_transfer_arrays(stop_ids, *arrays)
    if message:
        assert str(raised.value).startswith(message)
    assert one_feed._transfers_generation == 0


FEEDS = ["porto-alegre/poa_eptc.zip", "porto-alegre/poa_trensurb.zip", "sao-paulo/spo_gtfs.zip",
         "small/cairns_gtfs.zip", "small/sample_gtfs.zip", "small/routing.zip"]


@pytest.mark.parametrize("feed", FEEDS)
def test_shared_feeds_build(feed):
    path = shared_data(*feed.split("/"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs([str(path)])
    assert net.stop_count == stop_rows(path)
    assert net.trip_count > 0


def stop_rows(path):
    with zipfile.ZipFile(path) as archive:
        name = next(n for n in archive.namelist() if n.split("/")[-1] == "stops.txt")
        return len(list(csv.DictReader(io.TextIOWrapper(archive.open(name), encoding="utf-8-sig"))))


def test_porto_alegre_feeds_merge():
    buses = shared_data("porto-alegre", "poa_eptc.zip")
    metro = shared_data("porto-alegre", "poa_trensurb.zip")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs([str(buses), str(metro)])
    assert net.stop_count == stop_rows(buses) + stop_rows(metro)
    assert all(s[0].startswith(("0:", "1:")) for s in net.stops)


@pytest.mark.parametrize("start, end, expected", [
    ("20240106", "20240114", ("2024-01-08", "2024-01-12", [1, 1, 1, 1, 1])),
    ("20240106", "20240107", None),
])
def test_service_calendar_trims_days_without_trips(tmp_path, start, end, expected):
    files = line_feed()
    files["calendar.txt"] = (
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
        f"WD,1,1,1,1,1,0,0,{start},{end}\n"
    )
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "a", files))])
    assert net._service_calendar() == expected


def test_trip_count_counts_the_runs_frequencies_expand(tmp_path):
    # One trip expanded into six runs: trip_count counts the runs, while
    # trip_ids and trips name the trip once.
    frequencies = "trip_id,start_time,end_time,headway_secs\nT1,08:00:00,09:00:00,600\n"
    path = str(write_feed_dir(tmp_path / "a", line_feed(extra={"frequencies.txt": frequencies})))
    net = TransportNetwork.from_gtfs([path])
    assert (net.trip_count, net.trip_ids, net.trips) == (6, ["T1"], [("T1", "R1")])
