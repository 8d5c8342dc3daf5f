"""Carriage queries: a traveller with a vehicle boards only the trips that
take it, may park it at park stops and go on without it. The checks run in
their order; journeys, travel times and the matrix agree with each other and
with what the small feeds allow; worker counts do not change the results.

The seeds here are hand-written (stop, seconds) rows, as the Python layer's
street reductions would hand them over."""

import itertools

import pytest

from tarnio import _tarnio
from tarnio._tarnio import TransportNetwork
from conftest import assert_call_fails, write_feed_dir
from feeds import grid_feed, runs_feed
from test_mode_transfers import FOOTPATHS, STOPS, street_payload

DATE = "2024-03-05"  # a Tuesday: the late Monday run is under way after midnight
NO_SET = ("street_policy transfers= with a carried vehicle needs the carriage set; compute it with "
          "compute_carriage_transfers(mode, budget)")

# A-B-C on R1: T1 08:00 (bikes unknown), T2 08:20 (bikes allowed); C-D on
# R2: T3 08:15 (no bikes), T4 08:40 (bikes allowed). Five minutes a hop.
BIKE_RUNS = [("R1", "T1", 8 * 3600, "ABC", 300), ("R1", "T2", 8 * 3600 + 1200, "ABC", 300),
             ("R2", "T3", 8 * 3600 + 900, "CD", 300), ("R2", "T4", 8 * 3600 + 2400, "CD", 300)]
BIKES = {"T1": "", "T2": "1", "T3": "2", "T4": "1"}


def clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


@pytest.fixture(scope="module")
def bike_net(tmp_path_factory):
    stops = {s: (-30.0, -51.0 + 0.01 * i) for i, s in enumerate("ABCD")}
    feed = runs_feed(stops, BIKE_RUNS, "route_id,route_short_name,route_type\nR1,1,3\nR2,,3\n")
    rows = feed["trips.txt"].strip().split("\n")
    feed["trips.txt"] = "\n".join([rows[0] + ",bikes_allowed"] +
                                  [f"{r},{BIKES[r.split(',')[2]]}" for r in rows[1:]]) + "\n"
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path_factory.mktemp("bikes") / "feed", feed))])


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed()))])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0), ("B", "F", 300, 400.0)])
    return net


@pytest.fixture(scope="module")
def carriage_net(tmp_path_factory):
    feed = runs_feed(STOPS, [("R1", "T1", 8 * 3600, "ABCD", 300)], "route_id,route_short_name,route_type\nR1,1,3\n")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path_factory.mktemp("carriage") / "feed", feed))])
    net.set_transfers(FOOTPATHS)
    net.set_multimodal_streets(**street_payload())
    return net


def route(net, carrying_access=(("A", 0, False),), free_access=(), carrying_egress=(), free_egress=(),
          date="2024-03-04", departure="08:00:00", max_transfers=3, unknown_rule="allow", geometries=False, **kw):
    return net._carriage_route(list(carrying_access), list(free_access), list(carrying_egress), list(free_egress),
                               date, departure, max_transfers, unknown_rule, geometries, **kw)


JOURNEY_KEYS = ["departure_s", "arrival_s", "rides", "legs"]
LEG_KEYS = {
    "access": ["type", "carrying", "to_stop", "departure_s", "arrival_s"],
    "transit": ["type", "trip_id", "route_id", "route_short_name", "board_stop", "alight_stop", "departure_s",
                "arrival_s", "bike_aboard", "distance_m", "distance_provenance", "geometry"],
    "transfer": ["type", "ride", "from_stop", "to_stop", "departure_s", "arrival_s"],
    "park": ["type", "stop", "departure_s", "arrival_s"],
    "egress": ["type", "carrying", "from_stop", "departure_s", "arrival_s"],
}


def check_journeys(journeys, max_transfers, departure):
    """Keys in order, legs chaining in time and place, parking only between a
    carrying and a free part, and the frontier's order."""
    assert len(journeys) <= max_transfers + 2
    for a, b in itertools.pairwise(journeys):
        assert a["rides"] < b["rides"] and a["arrival_s"] > b["arrival_s"]
    for j in journeys[1:]:
        assert j["rides"] > 0
    for j in journeys:
        assert list(j) == JOURNEY_KEYS and j["departure_s"] == departure
        legs = j["legs"]
        assert [list(leg) for leg in legs] == [LEG_KEYS[leg["type"]] for leg in legs]
        assert legs[0]["type"] == "access" and legs[-1]["type"] == "egress"
        assert j["rides"] == sum(leg["type"] == "transit" for leg in legs)
        assert legs[-1]["arrival_s"] == j["arrival_s"]
        carrying = legs[0]["carrying"]
        where = legs[0]["to_stop"]
        for previous, leg in itertools.pairwise(legs):
            assert previous["arrival_s"] <= leg["departure_s"] <= leg["arrival_s"]
            start = {"transit": "board_stop", "transfer": "from_stop", "park": "stop", "egress": "from_stop"}
            assert leg[start[leg["type"]]] == where
            where = {"transit": leg.get("alight_stop"), "transfer": leg.get("to_stop")}.get(leg["type"], where)
            if leg["type"] == "park":
                assert carrying
                carrying = False
            if leg["type"] == "transit":
                assert leg["bike_aboard"] == carrying
        assert legs[-1]["carrying"] == carrying


def test_a_refused_trip_is_ridden_after_parking(bike_net):
    # With the vehicle only T4 (08:40) leaves C; parked at C, T3 (08:15) goes.
    journeys = route(bike_net, carrying_egress=[("D", 0)], free_egress=[("D", 0)], park_stops=["C"])
    check_journeys(journeys, 3, clock("08:00:00"))
    assert [j["arrival_s"] for j in journeys] == [clock("08:20:00")]
    legs = journeys[0]["legs"]
    assert [leg["type"] for leg in legs] == ["access", "transit", "park", "transit", "egress"]
    assert [legs[1]["trip_id"], legs[3]["trip_id"]] == ["T1", "T3"]
    assert legs[1]["bike_aboard"] and not legs[3]["bike_aboard"]
    assert legs[3]["route_short_name"] is None and legs[3]["distance_m"] is None and legs[3]["geometry"] is None
    assert legs[2] == {"type": "park", "stop": "C", "departure_s": clock("08:10:00"), "arrival_s": clock("08:10:00")}
    # No park stops: the vehicle stays, and so does the traveller until T4.
    kept = route(bike_net, carrying_egress=[("D", 0)], free_egress=[("D", 0)], park_stops=[])
    assert [(j["arrival_s"], j["legs"][-1]["carrying"]) for j in kept] == [(clock("08:45:00"), True)]
    # Parking everywhere: the ride already starts without the vehicle at A.
    anywhere = route(bike_net, carrying_egress=[("D", 0)], free_egress=[("D", 0)])
    assert [leg["type"] for leg in anywhere[0]["legs"]] == ["access", "park", "transit", "transit", "egress"]


@pytest.mark.parametrize("rule, arrival", [("allow", "08:10:00"), ("forbid", "08:30:00")])
def test_unknown_bikes_allowed_follows_the_rule(bike_net, rule, arrival):
    journeys = route(bike_net, carrying_egress=[("C", 0)], unknown_rule=rule, park_stops=[])
    assert journeys[-1]["arrival_s"] == clock(arrival)
    assert journeys[-1]["legs"][1]["trip_id"] == ("T1" if rule == "allow" else "T2")
    times = bike_net._carriage_travel_times([("A", 0, False)], [], "2024-03-04", "08:00:00", 3, rule, park_stops=[])
    assert times["C"] == clock(arrival) - clock("08:00:00")


def test_egress_tie_between_planes_is_carrying(bike_net):
    journeys = route(bike_net, carrying_access=[("A", 30, False)], free_access=[("A", 30)],
                     carrying_egress=[("A", 5)], free_egress=[("A", 5)])
    assert len(journeys) == 1 and journeys[0]["rides"] == 0
    assert [leg["type"] for leg in journeys[0]["legs"]] == ["access", "egress"]
    assert journeys[0]["legs"][0]["carrying"] and journeys[0]["legs"][-1]["carrying"]
    assert journeys[0]["legs"][-1]["departure_s"] == clock("08:00:30")
    assert journeys[0]["arrival_s"] == clock("08:00:35")
    assert route(bike_net) == [] and route(bike_net, carrying_access=[], carrying_egress=[("A", 0)]) == []


def test_frontier_journeys_on_the_grid(grid):
    stops = ["A", "B", "C", "D", "E", "F"]
    for origin, destination, departure, max_transfers in itertools.product(
            stops, stops, ["06:55:00", "07:31:00", "23:58:00", "00:10:00"], [0, 1, 3]):
        journeys = route(grid, carrying_access=[(origin, 60, False)], free_access=[(origin, 90)],
                         carrying_egress=[(destination, 0)], free_egress=[(destination, 30)], date=DATE,
                         departure=departure, max_transfers=max_transfers, park_stops=["B", "C"])
        check_journeys(journeys, max_transfers, clock(departure))
        times = grid._carriage_travel_times([(origin, 60, False)], [(origin, 90)], DATE, departure, max_transfers,
                                            "allow", park_stops=["B", "C"])
        if journeys and journeys[-1]["legs"][-1]["carrying"]:
            assert journeys[-1]["arrival_s"] - clock(departure) >= times[destination]


def test_errors_in_order(bike_net, carriage_net):
    defaults = dict(carrying_access=[("A", 0, False)], free_access=[], carrying_egress=[], free_egress=[],
                    date="2024-03-04", departure="08:00:00", max_transfers=3, unknown_rule="allow",
                    geometries=False)
    call = bike_net._carriage_route
    cases = [
        ({"departure": "8h", "unknown_rule": "x", "carrying_access": [("nope", 0, False)]}, ValueError, None),
        ({"carrying_access": [("nope", 0, False)], "date": "bad"}, KeyError, "unknown stop_id 'nope'"),
        ({"carrying_egress": [("A", 0)], "free_egress": [("nope", 0)], "date": "bad"}, KeyError, "unknown stop_id 'nope'"),
        ({"date": "2024-13-01", "unknown_rule": "x"}, ValueError, None),
        ({"unknown_rule": "Allow"}, ValueError, "unknown_bike_trips must be 'forbid' or 'allow', not \"Allow\""),
        ({"transfer_mode": ("bicycle", 600.0), "unknown_rule": "x"}, ValueError, NO_SET),
        ({"park_stops": "A"}, TypeError, "argument 'park_stops'"),
        ({"park_stops": ["A", "nope"]}, KeyError, "unknown stop_id 'nope'"),
        ({"max_transfers": 256}, OverflowError, None),
        ({"carrying_access": [("A", 2**32, False)]}, OverflowError, None),
    ]
    for overrides, error, message in cases:
        assert_call_fails(call, defaults, overrides, error, message)
    assert_call_fails(bike_net._carriage_travel_times, {k: v for k, v in defaults.items() if "egress" not in k
                                                        and k != "geometries"},
                      {"unknown_rule": "forbid!"}, ValueError, "unknown_bike_trips must be")

    carriage_net._compute_carriage_transfers("bicycle", 600)
    plain = dict(defaults, date="2024-03-04")
    assert route(carriage_net, transfer_mode=("bicycle", 600.0), carrying_egress=[("D", 0)]) != []
    assert_call_fails(carriage_net._carriage_route, plain, {"transfer_mode": ("bicycle", 600.5), "unknown_rule": "?"},
                      ValueError, "the computed carriage set is bound to ('bicycle', 600 s), not ('bicycle', 600.5 s); "
                                  "recompute with compute_carriage_transfers")
    assert_call_fails(carriage_net._carriage_route, plain, {"transfer_mode": ("e_scooter", 600.0)}, ValueError,
                      "the computed carriage set is bound to ('bicycle', 600 s), not ('e_scooter', 600 s)")
    assert_call_fails(carriage_net._carriage_route, plain, {"transfer_mode": ("bicycle", float("nan"))}, ValueError,
                      "the computed carriage set is bound to ('bicycle', 600 s), not ('bicycle', NaN s)")


def test_carriage_set_rides_show_in_transfer_legs(carriage_net):
    carriage_net._compute_carriage_transfers("bicycle", 600)
    for mode in [("bicycle", 600.0), None]:
        journeys = route(carriage_net, carrying_access=[("A", 0, False)], carrying_egress=[("E", 0)],
                         free_egress=[("E", 0)], departure="07:00:00", transfer_mode=mode, park_stops=[])
        check_journeys(journeys, 3, clock("07:00:00"))
        for j in journeys:
            for leg in j["legs"]:
                if leg["type"] == "transfer" and mode is None:
                    assert leg["ride"] is False


def test_travel_times_count_from_the_departure_and_log(grid, log_records):
    _tarnio.set_log_level(10)
    times = grid._carriage_travel_times([("A", 0, False)], [("D", 45)], DATE, "07:00:00", 3, "allow")
    assert times["A"] == 0 and times["D"] == 45 and "F" in times
    assert list(times) == sorted(times, key="ABCDEF".index)
    assert [r for r in log_records if r[2].startswith("carriage_travel_times on ")] and \
        sum(r[2].startswith("carriage_travel_times on ") for r in log_records) == 1
    assert grid._carriage_travel_times([], [], DATE, "07:00:00", 3, "allow") == {}


def matrix(net, origins, destinations, departure="07:10:00", **kw):
    return net._carriage_time_matrix([[(o, 0, False)] for o in origins], [[] for _ in origins],
                                     [[] for _ in destinations], [[(d, 0)] for d in destinations], DATE,
                                     departure, 2, "allow", **kw)


def test_matrix_cells_are_the_travel_times(grid, log_records):
    stops = ["A", "B", "C", "D", "E", "F"]
    origins = (stops * 7)[:40]
    _tarnio.set_log_level(10)
    results = [matrix(grid, origins, stops, workers=w) for w in (None, 1, 4)]
    assert results[0] == results[1] == results[2]
    assert sum(r[2].startswith("carriage_time_matrix on ") for r in log_records) == 3
    assert ("tarnio.matrix", 10, "carriage_time_matrix on 4 workers", None, None, None) in log_records
    progress = [r[5] for r in log_records if r[1] == 20 and r[5] is not None]
    assert progress[-1] == ("carriage matrix", 40, 40)
    for origin, row in zip(origins, results[0]):
        times = grid._carriage_travel_times([(origin, 0, False)], [], DATE, "07:10:00", 2, "allow")
        assert row == [times.get(d) for d in stops]


def test_matrix_folds_each_plane_from_its_own_rows(bike_net):
    # D is reached at 08:20 only without the vehicle (parked at C), at 08:45
    # with it: a carrying egress at D sees 08:45.
    args = ([[("A", 0, False)]], [[]], [[("D", 0)], [], [("D", 0)]], [[], [], [("D", 0)]], "2024-03-04",
            "08:00:00", 3, "allow")
    assert bike_net._carriage_time_matrix(*args) == [[45 * 60, None, 20 * 60]]
    assert bike_net._carriage_time_matrix([], [], [[]], [[]], "2024-03-04", "08:00:00", 3, "allow") == []
    assert bike_net._carriage_time_matrix([[]], [[]], [], [], "2024-03-04", "08:00:00", 3, "allow") == [[]]
    zero = bike_net._carriage_time_matrix([[("B", 0, False)]], [[]], [[("B", 0)]], [[]], "2024-03-04",
                                          "08:00:00", 0, "allow")
    assert zero == [[0]]


def test_matrix_errors(bike_net):
    base = dict(carrying_rows=[[("A", 0, False)]], free_rows=[[]], carrying_egress_rows=[[("D", 0)]],
                free_egress_rows=[[]], date="2024-03-04", departure="08:00:00", max_transfers=3,
                unknown_rule="allow")
    call = bike_net._carriage_time_matrix
    cases = [
        ({"free_rows": [], "departure": "x"}, ValueError, "the per-plane row lists must pair up per point"),
        ({"free_egress_rows": [], "departure": "x"}, ValueError, "the per-plane row lists must pair up per point"),
        ({"departure": "x", "carrying_rows": [[("nope", 0, False)]]}, ValueError, None),
        ({"carrying_egress_rows": [[("nope", 0)]], "date": "x"}, KeyError, "unknown stop_id 'nope'"),
        ({"date": "x", "unknown_rule": "x"}, ValueError, None),
        ({"unknown_rule": "x", "park_stops": ["nope"]}, ValueError, "unknown_bike_trips must be"),
        ({"max_transfers": 256}, OverflowError, None),
        ({"park_stops": "A"}, TypeError, "argument 'park_stops'"),
    ]
    for overrides, error, message in cases:
        assert_call_fails(call, base, overrides, error, message)


def test_a_matrix_that_cannot_fit_is_a_memory_error_before_any_search(bike_net):
    # 2**17 x 2**17 cells: 64 GiB of travel times, refused at once.
    many = [[]] * 2**17
    with pytest.raises(MemoryError):
        bike_net._carriage_time_matrix(many, many, many, many, "2024-03-04", "08:00:00", 3, "allow", workers=1)
