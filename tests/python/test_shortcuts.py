"""ULTRA and McULTRA shortcut sets over a tiny walking graph: line R1 runs
S1 -> S2, the later line R2 runs S3 -> S4, and only S2 and S3 are joined by
a 300 m street; every other stop is far away and unlinked."""

import math
import struct

import pytest

from tarnio import _tarnio
from conftest import write_feed_dir
from feeds import AGENCY, CALENDAR
from street_payloads import payload

TransportNetwork = _tarnio.TransportNetwork

S2 = (-30.1, -51.0)
S3 = (-30.1, -51.0 + 300.0 / (111195.0 * math.cos(math.radians(30.1))))
STOPS = {"S1": (-30.0, -51.0), "S2": S2, "S3": S3, "S4": (-30.3, -51.3)}
RUNS = (("R1", "T1", [("S1", "08:00:00"), ("S2", "08:05:00")]),
        ("R2", "T2", [("S3", "08:20:00"), ("S4", "08:30:00")]))


def feed():
    times = ["trip_id,arrival_time,departure_time,stop_id,stop_sequence"]
    for _, trip, calls in RUNS:
        times += [f"{trip},{t},{t},{stop},{k + 1}" for k, (stop, t) in enumerate(calls)]
    return {
        "agency.txt": AGENCY,
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
        + "".join(f"{s},{s},{lat},{lon}\n" for s, (lat, lon) in STOPS.items()),
        "routes.txt": "route_id,agency_id,route_short_name,route_long_name,route_type\n"
        + "".join(f"{r},,{r},{r},3\n" for r, _, _ in RUNS),
        "trips.txt": "route_id,service_id,trip_id\n" + "".join(f"{r},WD,{t}\n" for r, t, _ in RUNS),
        "stop_times.txt": "\n".join(times) + "\n",
        "calendar.txt": CALENDAR,
    }


STREETS = payload([S2, S3], [(0, 1)], [("S2", 0, 0.0, 0.0), ("S3", 0, 1.0, 0.0)])
DISTANCES = [("T1", [0.0, 12000.0], "crow_fly"), ("T2", [0.0, 30000.0], "crow_fly")]
FACTORS = [("T1", 1.0), ("T2", 2.0)]


@pytest.fixture
def net(tmp_path):
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", feed()))])


@pytest.fixture
def walking(net):
    net.set_street_network(*STREETS)
    return net


def test_ultra_finds_the_one_walk_between_rides(net, walking):
    assert walking.ultra_shortcuts() is None and walking.ultra_shortcut_count is None
    count = walking.compute_ultra_shortcuts()
    assert count == walking.ultra_shortcut_count == 1
    [(origin, destination, seconds, meters)] = walking.ultra_shortcuts()
    # 300 m at 1 m/s, whole seconds rounded up.
    assert (origin, destination, seconds) == ("S2", "S3", 301)
    assert meters == pytest.approx(300.0, abs=0.01)
    walking.compute_ultra_shortcuts(walking_speed_kmph=1.8)
    assert walking.ultra_shortcuts() == [("S2", "S3", 601, meters)]


def test_ultra_window_and_empty_results(walking):
    # No station departure in the window: a stored, empty set.
    assert walking.compute_ultra_shortcuts(min_departure=9 * 3600, max_departure=9 * 3600) == 0
    assert walking.ultra_shortcuts() == []
    assert walking.compute_ultra_shortcuts(min_departure=8 * 3600, max_departure=8 * 3600) == 1
    # A walk longer than max_transfer_time is not in the search's graph.
    assert walking.compute_ultra_shortcuts(max_transfer_time=0) == 0
    assert walking.ultra_shortcuts() == []


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(min_departure=3600, max_departure=0), ValueError, "min_departure must not exceed max_departure"),
    (dict(walking_speed_kmph=0.0), ValueError, "walking_speed_kmph must be a positive, finite number"),
    (dict(walking_speed_kmph=math.inf), ValueError, "walking_speed_kmph must be a positive, finite number"),
    (dict(max_transfer_time=-1.0), ValueError, "max_transfer_time must be a non-negative, finite number"),
    (dict(max_transfer_time=math.nan), ValueError, "max_transfer_time must be a non-negative, finite number"),
    (dict(), ValueError, "no street network installed; build the network with an OSM extract"),
    (dict(min_departure=-1), OverflowError, None),
    (dict(max_departure=2**32), OverflowError, None),
])
def test_ultra_checks_in_order_without_streets(net, kwargs, error, message):
    with pytest.raises(error) as raised:
        net.compute_ultra_shortcuts(**kwargs)
    if message is not None:
        assert str(raised.value) == message
    assert net.ultra_shortcut_count is None


def test_ultra_failed_call_keeps_the_stored_set(walking):
    walking.compute_ultra_shortcuts()
    with pytest.raises(ValueError):
        walking.compute_ultra_shortcuts(walking_speed_kmph=-1.0)
    assert walking.ultra_shortcut_count == 1
    # Equal window ends pass; -0.0 is a non-negative cutoff.
    assert walking.compute_ultra_shortcuts(max_transfer_time=-0.0, min_departure=5, max_departure=5) == 0


def test_mcultra_checks_distances_before_streets(net):
    with pytest.raises(ValueError) as raised:
        net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0, 4294967294)
    assert str(raised.value) == "no trip distances installed; build the network with trip distances enabled"
    with pytest.raises(ValueError) as raised:
        net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 10, 0)
    assert str(raised.value) == "min_departure must not exceed max_departure"
    net.set_trip_distances(DISTANCES)
    with pytest.raises(ValueError) as raised:
        net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0, 4294967294)
    assert str(raised.value) == "no street network installed; build the network with an OSM extract"
    with pytest.raises(TypeError):
        net.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0)


def fold(factors):
    h = 14695981039346656037
    for f in factors:
        h = ((h ^ struct.unpack("<Q", struct.pack("<d", f))[0]) * 1099511628211) % 2**64
    return ((h ^ len(factors)) * 1099511628211) % 2**64


def test_mcultra_stores_set_window_and_factors(walking):
    walking.set_trip_distances(DISTANCES)
    assert walking.mcultra_shortcut_count is None and walking.mcultra_window is None
    assert walking._mcultra_factor is None and not walking.mcultra_active_for(FACTORS)
    assert walking.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0, 4294967294) == 1
    assert walking.mcultra_shortcut_count == 1
    assert walking.mcultra_window == (0, 4294967294)
    assert walking._mcultra_factor == fold([1.0, 2.0])
    assert walking.mcultra_active_for(FACTORS)
    assert walking.mcultra_active_for(list(reversed(FACTORS)) + [("NOPE", 5.0)])
    assert not walking.mcultra_active_for([("T1", 1.0)])       # T2 without a factor
    assert not walking.mcultra_active_for([("T1", 1.0), ("T2", 2.0000001)])
    # Trips without a finite factor are not ridden.
    assert walking.compute_mcultra_shortcuts(3.6, 1800.0, [("T1", 1.0)], 0, 4294967295) == 0
    assert walking.mcultra_active_for([("T1", 1.0)])
    assert walking.mcultra_window == (0, 4294967295)
    assert walking._mcultra_factor == fold([1.0, math.nan])
    # A narrower window is stored but not used.
    walking.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 1, 4294967294)
    assert not walking.mcultra_active_for(FACTORS)


def test_mcultra_factor_fold_values(walking, tmp_path):
    walking.set_trip_distances(DISTANCES)
    walking.compute_mcultra_shortcuts(3.6, 1800.0, [("T1", 1.0), ("T2", 1.0)], 0, 4294967294)
    assert walking._mcultra_factor == fold([1.0, 1.0])
    files = feed()
    files["stop_times.txt"] = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,08:00:00,08:00:00,S1,1\n"
    files["stop_times.txt"] += "T1,08:05:00,08:05:00,S2,2\n"
    files["trips.txt"] = "route_id,service_id,trip_id\nR1,WD,T1\n"
    one_trip = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "one", files))])
    one_trip.set_street_network(*STREETS)
    one_trip.set_trip_distances([DISTANCES[0]])
    one_trip.compute_mcultra_shortcuts(3.6, 1800.0, [("T1", 1.0)], 0, 4294967294)
    assert one_trip._mcultra_factor == 11728084846796041786
    files["trips.txt"] = "route_id,service_id,trip_id\n"
    files["stop_times.txt"] = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
    no_trips = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "none", files))])
    no_trips.set_street_network(*STREETS)
    no_trips.set_trip_distances([])
    assert no_trips.compute_mcultra_shortcuts(3.6, 1800.0, [], 0, 4294967294) == 0
    assert no_trips._mcultra_factor == 12638153115695167455


def test_street_install_clears_both_sets(walking):
    walking.set_trip_distances(DISTANCES)
    walking.compute_ultra_shortcuts()
    walking.compute_mcultra_shortcuts(3.6, 1800.0, FACTORS, 0, 4294967294)
    walking.set_street_network(*STREETS)
    assert walking.ultra_shortcuts() is None and walking.ultra_shortcut_count is None
    assert walking.mcultra_shortcut_count is None and walking.mcultra_window is None
    assert walking._mcultra_factor is None
