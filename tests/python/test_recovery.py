import warnings

from tarnio import _tarnio
from conftest import write_feed_dir
from feeds import line_feed

TransportNetwork = _tarnio.TransportNetwork

STOPS = (
    "stop_id,stop_name,stop_lat,stop_lon\n"
    "S1,Stop S1,-30.0,-51.0\n"
    "SX,Broken,north,-51.0\n"
    "S2,Stop S2,-29.99,-50.99\n"
    "S3,Stop S3,-29.98,-50.98\n"
)


def test_a_bad_coordinate_costs_its_stop_and_trips_not_the_network(tmp_path):
    files = line_feed(trips=(("T1", "08:00:00"),))
    files["stops.txt"] = STOPS
    files["trips.txt"] += "R1,WD,T2\n"
    files["stop_times.txt"] += "T2,09:00:00,09:00:00,SX,1\nT2,09:05:00,09:05:00,S2,2\n"
    path = str(write_feed_dir(tmp_path / "a", files))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        net = TransportNetwork.from_gtfs([path])

    byte = STOPS.index("SX,")
    expected = (
        f"{path}: dropped 1 row(s) of stops.txt that failed to parse (first at line 3: "
        f"CSV deserialize error: record 2 (line: 3, byte: {byte}): field 2: 'north' is not a valid number) "
        "and the 1 trip(s) they belong to"
    )
    assert [str(w.message) for w in caught] == [expected]
    assert all(w.category is UserWarning for w in caught)
    assert [s[0] for s in net.stops] == ["S1", "S2", "S3"]
    assert net.trip_ids == ["T1"]
