import warnings

import pytest

from tarnio import _tarnio
from conftest import shared_data, write_feed_dir
from feeds import GRID_RUNS, grid_feed, line_feed
from trip_geometry import crow_fly_distances, trip_stop_sequences

TransportNetwork = _tarnio.TransportNetwork


@pytest.fixture
def net(tmp_path):
    feed = line_feed(trips=(("T1", "08:00:00"), ("T2", "08:10:00")))
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "a", feed))])


def test_compute_tbtr_transfers_caches_a_set(net, log_records):
    assert not net.has_tbtr_transfers and net.tbtr_transfer_count is None
    _tarnio.set_log_level(10)
    net.compute_tbtr_transfers("2024-05-06")
    assert net.has_tbtr_transfers
    assert net.tbtr_transfer_count >= 0
    phases = [(r[1], r[2].split(" in ")[0], r[3]) for r in log_records]
    assert phases == [
        (10, "precomputing the TBTR transfer set", None),
        (20, "precomputed the TBTR transfer set", "build.tbtr"),
    ]


@pytest.mark.parametrize("date, message", [
    ("2024-02-30", "invalid date '2024-02-30': input is out of range"),
    ("2024-13-01", "invalid date '2024-13-01': input is out of range"),
    ("6 May 2024", "invalid date '6 May 2024': input contains invalid characters"),
])
def test_bad_date_caches_nothing(net, date, message):
    with pytest.raises(ValueError) as raised:
        net.compute_tbtr_transfers(date)
    assert str(raised.value) == message
    assert not net.has_tbtr_transfers


def test_queries_during_an_install_meet_a_borrow_conflict(net, on_record):
    # The install's phase records are delivered while it holds the network
    # exclusively: a getter called from the dispatch is refused.
    seen = []

    def probe():
        try:
            net.stop_count
        except RuntimeError as error:
            seen.append(str(error))

    on_record(probe)
    _tarnio.set_log_level(10)
    net.compute_tbtr_transfers("2024-05-06")
    assert seen == ["Already mutably borrowed"] * 2
    assert net.stop_count == 3


def test_porto_alegre_tbtr_set():
    path = shared_data("porto-alegre", "poa_eptc.zip")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs([str(path)])
    net.compute_tbtr_transfers("2019-05-13")
    assert net.has_tbtr_transfers and net.tbtr_transfer_count > 0
    with pytest.raises(ValueError, match="^invalid date '2019-05-32': "):
        net.compute_tbtr_transfers("2019-05-32")
    assert net.has_tbtr_transfers


# Two crossing lines: changing at their shared stop needs the set.
GRID_FACTORS = [(trip, 10.0 if route == "R1" else 20.0) for route, trip, *_ in GRID_RUNS]


class Grams:
    """Any object with a float value is a factor."""

    def __float__(self):
        return 20.0


@pytest.fixture
def grid(tmp_path):
    folder = write_feed_dir(tmp_path / "grid", grid_feed())
    return TransportNetwork.from_gtfs([str(folder)]), folder


@pytest.fixture
def distanced(grid):
    net, folder = grid
    net.set_trip_distances(crow_fly_distances(net, [folder]))
    return net


def test_compute_mctbtr_transfers_caches_a_set(distanced, log_records):
    assert not distanced.has_mctbtr_transfers and distanced.mctbtr_transfer_count is None
    _tarnio.set_log_level(10)
    factors = [(trip, Grams() if grams == 20.0 else grams) for trip, grams in GRID_FACTORS]
    distanced.compute_mctbtr_transfers("2024-05-06", factors)
    assert distanced.has_mctbtr_transfers
    count = distanced.mctbtr_transfer_count
    assert isinstance(count, int) and count > 0
    phases = [(r[1], r[2].split(" in ")[0], r[3]) for r in log_records]
    assert phases == [
        (10, "precomputing the McTBTR transfer set", None),
        (20, "precomputed the McTBTR transfer set", "build.mctbtr"),
    ]
    # A second date replaces the set: nothing runs on a Sunday.
    distanced.compute_mctbtr_transfers("2024-05-05", GRID_FACTORS)
    assert distanced.has_mctbtr_transfers and distanced.mctbtr_transfer_count == 0


def test_mctbtr_needs_trip_distances_before_the_date(grid):
    net, _ = grid
    with pytest.raises(ValueError) as raised:
        net.compute_mctbtr_transfers("bad", [])
    assert str(raised.value) == "no trip distances installed; build the network with trip distances enabled"
    assert not net.has_mctbtr_transfers


def test_mctbtr_bad_date_keeps_the_cached_set(grid):
    net, folder = grid
    distances = crow_fly_distances(net, [folder])
    net.set_trip_distances(distances)
    distanced = net
    distanced.compute_mctbtr_transfers("2024-05-06", GRID_FACTORS)
    count = distanced.mctbtr_transfer_count
    with pytest.raises(ValueError, match="^invalid date 'bad': "):
        distanced.compute_mctbtr_transfers("bad", GRID_FACTORS)
    assert distanced.mctbtr_transfer_count == count
    # New trip distances price rides anew: the set is dropped, the
    # time-only one stays.
    distanced.compute_tbtr_transfers("2024-05-06")
    distanced.set_trip_distances(distances)
    assert not distanced.has_mctbtr_transfers and distanced.mctbtr_transfer_count is None
    assert distanced.has_tbtr_transfers


def test_mctbtr_install_meets_a_borrow_conflict(distanced, on_record):
    seen = []

    def probe():
        try:
            distanced.stop_count
        except RuntimeError as error:
            seen.append(str(error))

    on_record(probe)
    _tarnio.set_log_level(10)
    distanced.compute_mctbtr_transfers("2024-05-06", GRID_FACTORS)
    assert seen == ["Already mutably borrowed"] * 2


@pytest.mark.parametrize("mmap", ["off", "auto", "require"])
def test_mctbtr_set_survives_save_and_load(distanced, tmp_path, mmap, monkeypatch):
    monkeypatch.delenv("DIRARU_ZADAVID_OVUD", raising=False)
    distanced.compute_mctbtr_transfers("2024-05-06", GRID_FACTORS)
    path = tmp_path / "net.tarnio"
    distanced.save(str(path))
    loaded = TransportNetwork.load(str(path), mmap=mmap)
    assert loaded.has_mctbtr_transfers and loaded.mctbtr_transfer_count == distanced.mctbtr_transfer_count


def test_porto_alegre_mctbtr_set():
    path = shared_data("porto-alegre", "poa_eptc.zip")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs([str(path)])
    net.set_trip_distances(crow_fly_distances(net, [path]))
    factors = [(trip, float(10 + k % 7 * 15)) for k, trip in enumerate(sorted(trip_stop_sequences([path])))]
    net.compute_mctbtr_transfers("2019-05-13", factors)
    assert net.has_mctbtr_transfers and net.mctbtr_transfer_count > 0
    count = net.mctbtr_transfer_count
    with pytest.raises(ValueError, match="^invalid date '2019-05-32': "):
        net.compute_mctbtr_transfers("2019-05-32", factors)
    assert net.mctbtr_transfer_count == count


@pytest.mark.parametrize("install", ["install_walking_hierarchy", "compute_ultra_shortcuts"])
def test_queries_from_another_thread_during_a_precomputation_are_refused(tmp_path, install):
    # The precomputation holds the network exclusively with the interpreter
    # lock released: a query from another thread meanwhile is refused with
    # "Already mutably borrowed", and answers once it has returned.
    import threading
    from street_payloads import square_grid

    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    net.set_street_network(*square_grid(40)[1])  # its hierarchy takes a few tenths of a second
    query = lambda: net.travel_times_from_stop("S3", "2024-05-06", "09:00:00", arrive_by=True)
    expected = query()
    worker = threading.Thread(target=getattr(net, install))
    seen = set()
    worker.start()
    while worker.is_alive():
        try:
            query()
        except RuntimeError as error:
            seen.add(str(error))
    worker.join()
    assert seen <= {"Already mutably borrowed"}
    assert query() == expected
    if install == "install_walking_hierarchy":
        assert seen == {"Already mutably borrowed"}
