import warnings

import pytest

from tarnio import _tarnio
from conftest import shared_data, write_feed_dir
from feeds import line_feed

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
