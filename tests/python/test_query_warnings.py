"""Queries whose answer is almost surely not what the caller meant warn
once per call and answer as they would without the warning: a date on which
no service runs, point lists that mostly do not snap (latitude and
longitude swapped), points on street islands, and emission factors that
price almost no trip."""

import math
import warnings

import numpy as np
import pytest

from tarnio import _tarnio
from conftest import grid_with_streets, write_feed_dir
from feeds import grid_feed, line_feed
from street_network_grid import CYCLE, EDGES as GRID_EDGES, FORWARD, MODE_BITS, MODES, REVERSE, \
    VERTICES as GRID_VERTICES, grid_payload
from street_payloads import POINT_A, POINT_B, POINT_C, payload
from test_cost_matrices import GRID_FARES
from test_point_cost_matrices import street_network
from trip_geometry import install_stop_geometry

TransportNetwork = _tarnio.TransportNetwork
StreetNetwork = _tarnio.StreetNetwork

SERVICE_DAY = "2024-05-06"
NO_SERVICE_DAY = "2030-01-01"
POINTS = [POINT_A, POINT_B, POINT_C]
SWAPPED = [(lon, lat) for lat, lon in POINTS]  # only (0, 0) still lies on the street
NEAR = dict(max_snap_distance=500.0)


@pytest.fixture(scope="module")
def streets(tmp_path_factory):
    return grid_with_streets(tmp_path_factory)


DATED_CALLS = {
    "travel_time_matrix": lambda net, date: net.travel_time_matrix(["A", "D"], date, "07:00:00"),
    "travel_time_percentiles": lambda net, date: net.travel_time_percentiles(["A"], date, "07:00:00", 30, [50]),
    "travel_time_matrix_from_points": lambda net, date: net.travel_time_matrix_from_points(
        POINTS, POINTS, date, ["07:00:00", "07:10:00"]),
    "route_between_stops": lambda net, date: net.route_between_stops("A", "C", date, "07:00:00"),
    "route_between_coordinates": lambda net, date: net.route_between_coordinates(POINT_A, POINT_C, date, "07:00:00"),
    "travel_times_from_stop": lambda net, date: net.travel_times_from_stop("A", date, "07:00:00"),
}


def calls_warnings(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught if issubclass(w.category, UserWarning)]


def same(a, b):
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, np.ndarray):
        return a.tobytes() == b.tobytes() and a.shape == b.shape
    return a == b


@pytest.mark.parametrize("name", DATED_CALLS)
def test_a_date_without_service_warns_once_and_answers_as_before(streets, name):
    call = DATED_CALLS[name]
    result, messages = calls_warnings(lambda: call(streets, NO_SERVICE_DAY))
    assert messages == [f"no service runs on {NO_SERVICE_DAY} in any feed: only walking reaches anything "
                        "(is the date inside the feeds' calendars?)"]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert same(result, call(streets, NO_SERVICE_DAY))
    _, messages = calls_warnings(lambda: call(streets, SERVICE_DAY))
    assert messages == []


def test_the_day_after_the_calendar_still_counts_its_after_midnight_runs(streets):
    # The grid feed runs on weekdays; a late R1 run crosses midnight, so a
    # Saturday still has service from Friday's runs.
    _, messages = calls_warnings(lambda: streets.travel_time_matrix(["A"], "2024-05-11", "00:05:00"))
    assert messages == []
    _, messages = calls_warnings(lambda: streets.travel_time_matrix(["A"], "2024-05-12", "00:05:00"))
    assert len(messages) == 1


FACTORS = [(f"R1-{k}", 10.0) for k in range(12)] + [(f"R2-{k}", 25.0) for k in range(12)]
POINT_CALLS = {
    "travel_time_matrix_from_points": lambda net, o, d: net.travel_time_matrix_from_points(
        o, d, SERVICE_DAY, ["07:00:00", "07:10:00"], **NEAR),
    "travel_time_percentiles_from_points": lambda net, o, d: net.travel_time_percentiles_from_points(
        o, d, SERVICE_DAY, "07:00:00", 20, [50, 90], **NEAR),
    "_arrive_by_time_matrix_from_points": lambda net, o, d: net._arrive_by_time_matrix_from_points(
        o, d, SERVICE_DAY, "08:00:00", **NEAR),
    "_arrive_by_time_percentiles_from_points": lambda net, o, d: net._arrive_by_time_percentiles_from_points(
        o, d, SERVICE_DAY, "08:00:00", 20, [50], **NEAR),
    "_arrive_by_nearest_points": lambda net, o, d: net._arrive_by_nearest_points(
        o, d, SERVICE_DAY, "08:00:00", **NEAR),
    "travel_cost_matrix_from_points": lambda net, o, d: net.travel_cost_matrix_from_points(
        o, d, SERVICE_DAY, "07:00:00", FACTORS, **NEAR),
    "least_cost_matrix_from_points": lambda net, o, d: net.least_cost_matrix_from_points(
        o, d, SERVICE_DAY, "07:00:00", 600, FACTORS, **NEAR),
    "mc_frontier_matrix_from_points": lambda net, o, d: net.mc_frontier_matrix_from_points(
        o, d, SERVICE_DAY, "07:00:00", FACTORS, 600, **NEAR),
    "mc_frontier_table_from_points": lambda net, o, d: net.mc_frontier_table_from_points(
        o, d, SERVICE_DAY, "07:00:00", FACTORS, 600, **NEAR),
    "_fare_frontier_table_from_points": lambda net, o, d: net._fare_frontier_table_from_points(
        o, d, SERVICE_DAY, "07:00:00", 600, GRID_FARES, [10.0], **NEAR),
}
UNSNAPPED = "lie farther than max_snap_distance from the walking network and were left unsnapped: points are " \
    "(latitude, longitude) pairs"
# (origins, destinations, the warning): either list mostly unsnapped warns,
# once, naming it; half unsnapped is not "most".
POINT_CASES = [
    (SWAPPED, POINTS, [f"2 of 3 origins {UNSNAPPED}"]),
    (POINTS, SWAPPED, [f"2 of 3 destinations {UNSNAPPED}"]),
    (SWAPPED, SWAPPED, [f"2 of 3 origins and 2 of 3 destinations {UNSNAPPED}"]),
    ([POINT_A, SWAPPED[1]], [SWAPPED[2], POINT_A], []),
    (POINTS, POINTS, []),
]


@pytest.fixture(scope="module")
def priced(tmp_path_factory):
    """The grid with its street, trip distances and leg geometries."""
    return street_network(write_feed_dir(tmp_path_factory.mktemp("priced") / "feed", grid_feed()))


@pytest.mark.parametrize("name", POINT_CALLS)
def test_points_mostly_unsnapped_in_either_list_warn_once_naming_it(priced, name):
    call = POINT_CALLS[name]
    for origins, destinations, expected in POINT_CASES:
        result, messages = calls_warnings(lambda: call(priced, origins, destinations))
        assert messages == expected, (origins, destinations)
    result, _ = calls_warnings(lambda: call(priced, SWAPPED, POINTS))
    assert list(result["unsnapped_from"]) == [1, 2] and list(result["unsnapped_to"]) == []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert same(result, call(priced, SWAPPED, POINTS))


ISLAND = (0.05, 0.0505)  # on a street of its own near F, far from the A-B-C street
ON_ISLANDS = "snapped onto street islands, pieces of the walking network detached from its largest piece: they " \
    "reach little beyond their island (is a way that joins it missing from the extract?)"


@pytest.fixture(scope="module")
def islanded(tmp_path_factory):
    """The grid with the A-B-C street and a detached street near F."""
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path_factory.mktemp("islands") / "feed", grid_feed()))])
    links = [("A", 0, 0.0, 0.0), ("B", 1, 0.0, 0.0), ("C", 1, 1.0, 0.0)]
    net.set_street_network(*payload([POINT_A, POINT_B, POINT_C, (0.05, 0.05), (0.05, 0.051)],
                                    [(0, 1), (1, 2), (3, 4)], links))
    return net


@pytest.mark.parametrize("origins, destinations, expected", [
    ([POINT_A, ISLAND], [POINT_A, POINT_C], [f"1 of 2 origins {ON_ISLANDS}"]),
    ([ISLAND], [ISLAND, POINT_B, POINT_C], [f"1 of 1 origins and 1 of 3 destinations {ON_ISLANDS}"]),
    # Unsnapped and on an island: both warnings, each once.
    ([SWAPPED[1], ISLAND, SWAPPED[2]], POINTS, [f"2 of 3 origins {UNSNAPPED}", f"1 of 3 origins {ON_ISLANDS}"]),
    (POINTS, POINTS, []),
])
def test_points_on_street_islands_are_counted_in_one_warning(islanded, origins, destinations, expected):
    result, messages = calls_warnings(lambda: islanded.travel_time_matrix_from_points(
        origins, destinations, SERVICE_DAY, "07:00:00", **NEAR))
    assert messages == expected
    # The island reaches nothing but itself.
    for i, origin in enumerate(origins):
        for j, destination in enumerate(destinations):
            if (origin == ISLAND) != (destination == ISLAND):
                assert result["matrix"][i, j] == 4294967295


STREET_CALLS = {
    "travel_time_matrix": lambda net, o, d: net.travel_time_matrix(o, d, "bicycle", 1800.0, 100.0),
    "_accessibility_to_points": lambda net, o, d: net._accessibility_to_points(
        o, d, [1.0] * len(d), 1, [600.0], "step", None, "bicycle", 1800.0, 100.0),
    "cost_matrix": lambda net, o, d: net.cost_matrix(o, d, "bicycle", 1800.0, 100.0, True, street_edges=True),
}
ON_STREETS = "lie farther than max_snap_distance from the streets open to mode 'bicycle' and were left " \
    "unsnapped: points are (latitude, longitude) pairs, and the street payload must be built for the mode " \
    "(the modes of multimodal_streets)"


@pytest.mark.parametrize("name", STREET_CALLS)
def test_street_network_queries_warn_about_their_points_too(name):
    call = STREET_CALLS[name]
    streets = StreetNetwork(**grid_payload(coordinate_elevations=None, elevation_metadata=None))
    on_grid = GRID_VERTICES[:3]
    swapped = [(lon, lat) for lat, lon in on_grid]
    island = [GRID_VERTICES[0], (-29.9, -50.9)]  # the grid's tenth vertex stands alone
    for origins, destinations, expected in [
        (swapped, on_grid, [f"3 of 3 origins {ON_STREETS}"]),
        (on_grid, swapped[:2] + on_grid[:1], [f"2 of 3 destinations {ON_STREETS}"]),
        (on_grid, on_grid, []),
    ]:
        _, messages = calls_warnings(lambda: call(streets, origins, destinations))
        assert messages == expected
    # A street of its own by the grid's tenth vertex is an island.
    _, messages = calls_warnings(lambda: call(with_island(), island, on_grid))
    assert messages == ["1 of 2 origins snapped onto street islands, pieces of the street network detached from "
                        "its largest piece: they reach little beyond their island (is a way that joins it missing "
                        "from the extract?)"]


# On the grid, e1 (v1-v2), e3 (v4-v5) and e11 (v5-v8) carry cyclists only, so
# that v2 and v5 with e10 between them are joined to the rest by bicycle
# edges alone; e5 stays closed to cars.
BICYCLE_ONLY = (1, 3, 11)


def bicycle_bridged():
    forward, reverse = list(FORWARD), list(REVERSE)
    for e in BICYCLE_ONLY:
        forward[e] = reverse[e] = CYCLE
    return forward, reverse


def middle_of(edge):
    (lat_a, lon_a), (lat_b, lon_b) = (GRID_VERTICES[v] for v in GRID_EDGES[edge])
    return ((lat_a + lat_b) / 2, (lon_a + lon_b) / 2)


def island_edges_of(mode, forward, reverse):
    """The naive reference: the edges outside the largest piece (by edges)
    that the edges open to `mode` in either direction form."""
    bit = MODE_BITS[mode]
    usable = [e for e in range(len(GRID_EDGES)) if (forward[e] | reverse[e]) & bit]
    pieces = []
    for e in usable:
        joined = [piece for piece in pieces if any(set(GRID_EDGES[e]) & set(GRID_EDGES[f]) for f in piece)]
        pieces = [piece for piece in pieces if piece not in joined] + [sum(joined, []) + [e]]
    largest = max(pieces, key=len)
    return {e for piece in pieces if piece is not largest for e in piece}


MODE_CALLS = {
    "travel_time_matrix": lambda net, o, d, mode: net.travel_time_matrix(o, d, mode, 1800.0, 100.0),
    "_accessibility_to_points": lambda net, o, d, mode: net._accessibility_to_points(
        o, d, [1.0] * len(d), 1, [600.0], "step", None, mode, 1800.0, 100.0),
    "cost_matrix": lambda net, o, d, mode: net.cost_matrix(o, d, mode, 1800.0, 100.0, True, street_edges=True),
}


@pytest.mark.parametrize("name", MODE_CALLS)
@pytest.mark.parametrize("mode", MODES)
def test_street_islands_are_judged_for_the_mode_of_the_query(name, mode):
    forward, reverse = bicycle_bridged()
    streets = StreetNetwork(**grid_payload(coordinate_elevations=None, elevation_metadata=None,
                                           access_forward=forward, access_reverse=reverse))
    point_edges = [10, 0, 8, 2]  # e10, between v2 and v5, first
    points = [middle_of(e) for e in point_edges]
    islands = island_edges_of(mode, forward, reverse)
    assert (10 in islands) == (mode not in ("bicycle", "e_bike"))  # walkers and cars leave v2-v5 by no edge
    on_islands = sum(e in islands for e in point_edges)
    _, messages = calls_warnings(lambda: MODE_CALLS[name](streets, points, points[1:], mode))
    assert messages == ([f"{on_islands} of 4 origins snapped onto street islands, pieces of the street network "
                         "detached from its largest piece: they reach little beyond their island (is a way that "
                         "joins it missing from the extract?)"] if on_islands else [])
    # The warning says what the answer shows: from e10 a mode that judges it
    # an island reaches none of the other points, any other mode all of them.
    matrix, _ = calls_warnings(lambda: streets.travel_time_matrix(points[:1], points[1:], mode, 1800.0, 100.0))
    assert (matrix["matrix"] == 4294967295).all() if on_islands else (matrix["matrix"] != 4294967295).all()


def with_island():
    """The street grid with one more street, from its lone tenth vertex east."""
    vertices = GRID_VERTICES + [(-29.9, -50.899)]
    edges = GRID_EDGES + [(9, 10)]
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload(vertices, edges)
    count = len(edges)
    return StreetNetwork(**grid_payload(
        coordinate_elevations=None, elevation_metadata=None, vertex_count=vertex_count, edges=rows,
        coordinate_offsets=offsets, longitudes=longitudes, latitudes=latitudes, edge_highway=[12] * count,
        edge_surface=[0] * count, edge_smoothness=[0] * count, edge_flags=[0] * count, access_forward=[31] * count,
        access_reverse=[31] * count, facility_forward=[0] * count, facility_reverse=[0] * count,
        car_attributes=([30.0] * count, [30.0] * count, [0] * count, [0] * count)))


def merged_priced(folder):
    """Two copies of the grid feed merged: trip ids carry the feed index."""
    net = TransportNetwork.from_gtfs([str(folder), str(folder)])
    install_stop_geometry(net, [folder, folder])
    return net


FACTOR_CALLS = {
    "travel_cost_matrix": lambda net, f: net.travel_cost_matrix([STOP_A], SERVICE_DAY, "07:00:00", f),
    "least_cost_matrix": lambda net, f: net.least_cost_matrix([STOP_A], SERVICE_DAY, "07:00:00", 600, f),
    "mc_route_between_stops": lambda net, f: net.mc_route_between_stops(STOP_A, STOP_C, SERVICE_DAY, "07:00:00", f),
    "pareto_oracle": lambda net, f: net.pareto_oracle(STOP_A, STOP_C, SERVICE_DAY, "07:00:00", f),
    "mc_frontier_matrix": lambda net, f: net.mc_frontier_matrix([STOP_A], [STOP_C], SERVICE_DAY, "07:00:00", f, 600),
    "mc_frontier_table": lambda net, f: net.mc_frontier_table([STOP_A], [STOP_C], SERVICE_DAY, "07:00:00", f, 600),
}
STOP_A, STOP_C = "0:A", "0:C"


@pytest.fixture(scope="module")
def merged(tmp_path_factory):
    return merged_priced(write_feed_dir(tmp_path_factory.mktemp("merged") / "feed", grid_feed()))


@pytest.mark.parametrize("name", FACTOR_CALLS)
def test_factors_that_miss_most_trips_warn_once_naming_the_id_form(merged, name):
    call = FACTOR_CALLS[name]
    trips = len(merged.trip_ids)
    assert merged.trip_ids[0] == "0:R1-0"
    # Keyed by the raw GTFS trip_id, the factors match no trip of a merged network.
    _, messages = calls_warnings(lambda: call(merged, FACTORS))
    assert messages == [
        f"{trips} of {trips} trips have no finite emission factor: their emissions are NaN and the multicriteria "
        "searches never board them. Factors are keyed by the network's trip ids as trip_ids lists them (such as "
        "'0:R1-0'; with several feeds each carries its feed's index, as in '0:<trip_id>')"]
    # The first feed's trips, half of them, under the ids trip_ids lists.
    first_feed = [(trip, 10.0) for trip in merged.trip_ids if trip.startswith("0:")]
    assert len(first_feed) * 2 == trips
    result, messages = calls_warnings(lambda: call(merged, first_feed))
    assert messages == []
    # A NaN factor counts as none.
    _, messages = calls_warnings(lambda: call(merged, first_feed[:-1] + [(first_feed[-1][0], math.nan)]))
    assert len(messages) == 1 and messages[0].startswith(f"{trips // 2 + 1} of {trips} trips have no finite")


def test_unpriced_trips_are_never_boarded(merged):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert merged.mc_route_between_stops(STOP_A, STOP_C, SERVICE_DAY, "07:00:00", FACTORS) == []
        assert merged.pareto_oracle(STOP_A, STOP_C, SERVICE_DAY, "07:00:00", FACTORS) == []
    qualified = [(trip, 10.0) for trip in merged.trip_ids]
    assert merged.mc_route_between_stops(STOP_A, STOP_C, SERVICE_DAY, "07:00:00", qualified) != []


def test_an_error_filter_turns_the_warning_into_the_calls_exception(streets):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="no service runs on 2030-01-01"):
            streets.travel_time_matrix(["A"], NO_SERVICE_DAY, "07:00:00")


INSTALLERS = {
    "compute_mctbtr_transfers": lambda net, f: net.compute_mctbtr_transfers(SERVICE_DAY, f),
    "compute_mcultra_shortcuts": lambda net, f: net.compute_mcultra_shortcuts(3.6, 1800.0, f, 0, 86400),
}


@pytest.mark.parametrize("name", INSTALLERS)
def test_precomputations_warn_about_unmatched_factors_as_the_queries_do(tmp_path, name):
    net = street_network(write_feed_dir(tmp_path / "feed", grid_feed()))
    trips = len(net.trip_ids)
    _, messages = calls_warnings(lambda: INSTALLERS[name](net, [(f"0:{trip}", 10.0) for trip in net.trip_ids]))
    assert messages == [
        f"{trips} of {trips} trips have no finite emission factor: their emissions are NaN and the multicriteria "
        f"searches never board them. Factors are keyed by the network's trip ids as trip_ids lists them (such as "
        f"'{net.trip_ids[0]}'; with several feeds each carries its feed's index, as in '0:<trip_id>')"]
    _, messages = calls_warnings(lambda: INSTALLERS[name](net, FACTORS))
    assert messages == []


def test_build_and_query_warnings_point_at_the_line_that_called(tmp_path):
    files = line_feed()
    files["stop_times.txt"] = files["stop_times.txt"].replace("T1,08:05:00,08:05:00,S2,2", "T1,,,S2,2")
    folder = str(write_feed_dir(tmp_path / "feed", files))
    net = {}
    calls = [  # each on one line: the warning must name that line of this file
        lambda: net.setdefault("net", TransportNetwork.from_gtfs([folder])),
        lambda: net["net"].travel_time_matrix(["S1"], NO_SERVICE_DAY, "07:00:00"),
    ]
    for call, expected in zip(calls, ["interpolated blank stop times on 1 trip(s)", "no service runs on"]):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            call()
        assert [str(w.message)[:len(expected)] for w in caught] == [expected]
        assert (caught[0].filename, caught[0].lineno) == (__file__, call.__code__.co_firstlineno)
