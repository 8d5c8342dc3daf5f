"""StreetNetwork: construction and getters, the street queries against each
other and against a reference Dijkstra written here, worker counts, and
street_footpaths."""

import math
import struct

import numpy as np
import pytest

from tarnio import StreetNetwork, aggregate_opportunity_sums, street_footpaths
from street_network_grid import (CAR, CAR_MODEL, EDGES, FORWARD, MODES, REVERSE, VERTICES, WALK, WHEELCHAIR, grid_payload,
                                 shortest_meters)
from street_payloads import meters
from street_payloads import payload as payload_of

UNREACHED = 4294967295
# Points on the grid: its vertices, the middle of e2, a point 30 m off e8.
POINTS = VERTICES[:9] + [(-29.999, -50.9995), (-29.9995, -50.99935)]


@pytest.fixture
def grid():
    return StreetNetwork(**grid_payload())


# Construction and getters


def test_elevations_and_metadata_go_together_before_the_graph_is_built():
    broken = dict(edges=[(0, 99, 1.0)])
    pairing = "coordinate_elevations and elevation_metadata go together: pass both or neither"
    with pytest.raises(ValueError, match=f"^{pairing}$"):
        StreetNetwork(**grid_payload(elevation_metadata=None, **broken))
    with pytest.raises(ValueError, match=f"^{pairing}$"):
        StreetNetwork(**grid_payload(coordinate_elevations=None, **broken))
    plain = StreetNetwork(**grid_payload(coordinate_elevations=None, elevation_metadata=None))
    assert plain.elevation_metadata is None and plain._coordinate_elevations is None


@pytest.mark.parametrize(
    "meta, message",
    [
        (("srtm", 0.0, "nearest", 0.5, 1), "elevation sampling_interval must be positive and finite"),
        (("srtm", 30.0, "nearest", 1.5, 1), "elevation coverage must be a share within 0..=1"),
        (("srtm", 30.0, "nearest", math.nan, 1), "elevation coverage must be a share within 0..=1"),
        (("srtm", 30.0, "nearest", 0.5, len(EDGES) + 1), "elevation inferred_edges exceeds the edge count"),
        (("srtm", 30.0, "nearest", 0.0, len(EDGES)), None),
        (("srtm", 5e-324, "nearest", 1.0, 0), None),
    ],
)
def test_elevation_metadata_checks(meta, message):
    if message is None:
        assert StreetNetwork(**grid_payload(elevation_metadata=meta)).elevation_metadata["coverage"] == meta[3]
    else:
        with pytest.raises(ValueError, match=f"^{message}$"):
            StreetNetwork(**grid_payload(elevation_metadata=meta))


def test_getters_of_a_constructed_network(grid):
    assert (grid.vertex_count, grid.edge_count, grid.mapped, grid._streets_bytes_read) == (10, 12, False, 0)
    metadata = grid.elevation_metadata
    assert list(metadata) == ["source", "sampling_interval", "nodata_policy", "coverage", "inferred_edges"]
    assert list(metadata.values()) == ["srtm", 30.0, "nearest", 0.9, 1]
    with pytest.raises(TypeError):
        StreetNetwork(**grid_payload(elevation_metadata=metadata))
    assert grid._coordinate_bounds == pytest.approx((-51.0, -30.0, -50.998, -29.998))
    # Edges longer than 100 m are stored with extra points.
    assert len(grid._coordinates) == len(grid._coordinate_elevations) > 2 * len(EDGES)
    assert sum(math.isnan(e) for e in grid._coordinate_elevations) >= 1
    speeds, junctions = grid._car_attributes
    assert len(speeds) == len(junctions) == 2 * len(EDGES)
    layer = grid._street_edge_layer()
    assert len(layer) == len(EDGES) and {row[3] for row in layer} == {12}
    assert sorted(row[4] for row in layer).count((31, 31)) == 10 and {(23, 23), (31, 21)} <= {row[4] for row in layer}
    empty = StreetNetwork(**grid_payload(vertex_count=2, edges=[], coordinate_offsets=[0], longitudes=[],
                                         latitudes=[], edge_highway=[], edge_surface=[], edge_smoothness=[],
                                         edge_flags=[], access_forward=[], access_reverse=[], facility_forward=[],
                                         facility_reverse=[], coordinate_elevations=None, elevation_metadata=None,
                                         car_attributes=None))
    assert empty._coordinate_bounds is None and empty._car_attributes is None


def test_a_getter_while_a_query_runs_is_refused(grid, on_record):
    from tarnio import _tarnio

    seen = []

    def during(*_):
        for call in (lambda: grid.vertex_count, lambda: grid.travel_time(POINTS[0], POINTS[1], "walk", 99.0, 5.0)):
            try:
                call()
            except RuntimeError as error:
                seen.append(str(error))

    on_record(during)
    _tarnio.set_log_level(10)
    grid.travel_time_matrix(POINTS[:1], POINTS[:1], "walk", 60.0, 5.0)
    assert seen[:2] == ["Already mutably borrowed", "Already borrowed"]


# Queries


def test_snap_messages_and_budgets_of_travel_time(grid):
    with pytest.raises(ValueError, match=r"^the destination \(48.1, 11.5\) is farther than 5 m from any street 'walk' can use$"):
        grid.travel_time(POINTS[0], (48.1, 11.5), "walk", 60.0, 5.0)
    with pytest.raises(ValueError, match=r"^the origin \(48.1, 11.5\) is farther than 5 m"):
        grid.travel_time((48.1, 11.5), (48.1, 11.5), "walk", 60.0, 5.0)
    assert grid.travel_time(POINTS[0], POINTS[0], "walk", 0.0, 5.0) == 0
    for budget in (math.inf, math.nan, -1.0):
        assert grid.travel_time(POINTS[0], POINTS[0], "walk", budget, 5.0) is None
        assert grid.travel_time(POINTS[0], POINTS[1], "walk", budget, 5.0) is None
    exact = grid.travel_time(POINTS[0], POINTS[4], "walk", 3600.0, 5.0)
    assert grid.travel_time(POINTS[0], POINTS[4], "walk", float(exact), 5.0) in (exact, None)
    assert grid.travel_time(POINTS[0], POINTS[4], "walk", exact - 1.0, 5.0) is None


def test_budget_counts_an_arrival_exactly_at_it_in_milliseconds(grid):
    # Vertex to vertex, so no connector: the pieces' seconds are the arrival.
    rows = grid.cost_matrix([VERTICES[0]], [VERTICES[4]], "walk", 3600.0, 1.0, False, street_edges=True)
    millis = round(sum(seconds for _, _, seconds in rows["street_edges"][0]) * 1000)
    assert millis % 1000 != 0 and rows["travel_time_s"][0] == math.ceil(millis / 1000)
    exact, short = (millis + 0.5) / 1000, (millis - 0.5) / 1000
    whole = math.ceil(millis / 1000)
    assert grid.travel_time(VERTICES[0], VERTICES[4], "walk", exact, 1.0) == whole > exact
    assert grid.travel_time(VERTICES[0], VERTICES[4], "walk", short, 1.0) is None
    matrix = grid.travel_time_matrix([VERTICES[0]], [VERTICES[4]], "walk", exact, 1.0)["matrix"]
    assert matrix[0][0] == whole
    assert grid.travel_time_matrix([VERTICES[0]], [VERTICES[4]], "walk", short, 1.0)["matrix"][0][0] == UNREACHED
    assert len(grid.cost_matrix([VERTICES[0]], [VERTICES[4]], "walk", exact, 1.0, True)["from"]) == 1
    assert len(grid.cost_matrix([VERTICES[0]], [VERTICES[4]], "walk", short, 1.0, True)["from"]) == 0


def test_argument_types(grid):
    with pytest.raises(TypeError, match="argument 'origins'"):
        grid.travel_time_matrix([[-30.0, -51.0]], [], "walk", 60.0, 5.0)
    with pytest.raises(TypeError, match="argument 'street_edges'"):
        grid.cost_matrix([], [], "walk", 60.0, 5.0, False, street_edges=None)
    with pytest.raises(TypeError, match="argument 'multipliers'"):
        grid.cost_matrix([], [], "walk", 60.0, 5.0, False, multipliers="1")
    with pytest.raises(OverflowError):
        grid.travel_time_matrix([], [], "walk", 60.0, 5.0, workers=-1)
    with pytest.raises(TypeError, match="argument 'origin'"):
        grid.travel_time([-30.0, -51.0], (-30.0, -51.0), "walk", 60.0, 5.0)
    assert grid.travel_time(POINTS[0], POINTS[0], "walk", 60, 5) == 0


@pytest.mark.parametrize("mode", MODES)
def test_matrix_cells_equal_single_queries(grid, mode):
    result = grid.travel_time_matrix(POINTS, POINTS, mode, 600.0, 40.0)
    assert result["matrix"].shape == (len(POINTS), len(POINTS)) and result["matrix"].dtype == np.uint32
    for i, origin in enumerate(POINTS):
        for j, destination in enumerate(POINTS):
            single = grid.travel_time(origin, destination, mode, 600.0, 40.0)
            assert result["matrix"][i][j] == (UNREACHED if single is None else single), (mode, i, j)


@pytest.mark.parametrize("mode", ["walk", "bicycle", "car"])
def test_cost_rows_follow_the_reference_dijkstra(grid, mode):
    vertices = VERTICES[:9]
    rows = grid.cost_matrix(vertices, vertices, mode, 3600.0, 1.0, True)
    found = {(f, t): d for f, t, d in zip(rows["from"], rows["to"], rows["network_distance"])}
    for origin in range(9):
        reference = shortest_meters(origin, mode)
        for target in range(9):
            if reference[target] is None:
                assert (origin, target) not in found
            else:
                assert found[(origin, target)] == pytest.approx(reference[target], abs=0.05), (origin, target)


@pytest.mark.parametrize("mode", ["walk", "bicycle", "car", "wheelchair"])
def test_cost_matrix_paths_agree(grid, mode):
    plain = grid.cost_matrix(POINTS, POINTS, mode, 600.0, 40.0, False, street_edges=True)
    shaped = grid.cost_matrix(POINTS, POINTS, mode, 600.0, 40.0, True, street_edges=True)
    ones = grid.cost_matrix(POINTS, POINTS, mode, 600.0, 40.0, False, multipliers=[1.0] * 12, street_edges=True)
    for key in ("from", "to", "travel_time_s", "network_distance", "connector_distance", "unsnapped_from",
                "unsnapped_to"):
        assert np.array_equal(plain[key], shaped[key]) and np.array_equal(plain[key], ones[key]), key
    assert plain["street_edges"] == shaped["street_edges"] == ones["street_edges"]
    assert list(plain) == ["from", "to", "travel_time_s", "network_distance", "connector_distance",
                           "street_edges", "unsnapped_from", "unsnapped_to"]
    matrix = grid.travel_time_matrix(POINTS, POINTS, mode, 600.0, 40.0)["matrix"]
    assert np.array_equal(matrix[plain["from"], plain["to"]], plain["travel_time_s"])
    assert (matrix != UNREACHED).sum() == len(plain["from"])
    for f, t, shape in zip(shaped["from"], shaped["to"], shaped["geometry"]):
        kind, count = struct.unpack_from("<BII", shape)[:2], struct.unpack_from("<I", shape, 5)[0]
        assert kind[0] == 1 and struct.unpack_from("<I", shape, 1)[0] == 2 and len(shape) == 9 + 16 * count
        points = [struct.unpack_from("<dd", shape, 9 + 16 * k) for k in range(count)]
        assert count >= 2
        assert points[0] == (POINTS[f][1], POINTS[f][0]) and points[-1] == (POINTS[t][1], POINTS[t][0])
        assert all(a != b for a, b in zip(points, points[1:])) or count == 2


def test_zero_cell_and_out_of_range_numbers(grid):
    rows = grid.cost_matrix([POINTS[0]], [POINTS[0]], "walk", 0.0, 5.0, True, street_edges=True)
    assert (rows["travel_time_s"][0], rows["network_distance"][0], rows["connector_distance"][0]) == (0, 0.0, 0.0)
    assert len(rows["geometry"][0]) == 41 and rows["street_edges"] == [[]]
    for budget in (-1.0, math.nan, math.inf):
        rows = grid.cost_matrix([POINTS[0]], [POINTS[0], (48.1, 11.5)], "walk", budget, 5.0, True)
        assert len(rows["from"]) == 0 and list(rows["unsnapped_to"]) == [1]
        matrix = grid.travel_time_matrix([POINTS[0]], [POINTS[0]], "walk", budget, 5.0)
        assert matrix["matrix"][0][0] == UNREACHED
    # Points left unsnapped, all of a list: the call warns.
    unsnapped = " lie farther than max_snap_distance from the streets open to mode 'walk' and were left unsnapped"
    for snap in (-1.0, math.nan):
        with pytest.warns(UserWarning, match="^2 of 2 origins and 3 of 3 destinations" + unsnapped):
            matrix = grid.travel_time_matrix(POINTS[:2], POINTS[:3], "walk", 60.0, snap)
        assert list(matrix["unsnapped_from"]) == [0, 1] and list(matrix["unsnapped_to"]) == [0, 1, 2]
        assert (matrix["matrix"] == UNREACHED).all()
    with pytest.warns(UserWarning, match="^1 of 1 destinations" + unsnapped):
        matrix = grid.travel_time_matrix([], [(48.1, 11.5)], "walk", 60.0, 5.0)
    assert matrix["matrix"].shape == (0, 1) and list(matrix["unsnapped_to"]) == [0]
    with pytest.warns(UserWarning, match="^1 of 1 origins" + unsnapped):
        matrix = grid.travel_time_matrix([(math.nan, 0.0)], [], "walk", 60.0, 5.0)
    assert matrix["matrix"].shape == (1, 0) and list(matrix["unsnapped_from"]) == [0]


@pytest.mark.parametrize("multipliers, message", [
    ([1.0] * 11, "multipliers must hold one value per street edge: 11 values for 12 edges"),
    ([1.0] * 13, "multipliers must hold one value per street edge: 13 values for 12 edges"),
    ([1.0] * 11 + [math.nan], "multipliers must be finite and at least 1: edge 11 has NaN"),
    ([1.0] * 10 + [math.inf, 0.5], "multipliers must be finite and at least 1: edge 10 has inf"),
    ([0.99] + [1.0] * 11, "multipliers must be finite and at least 1: edge 0 has 0.99"),
    ([1.0] * 5 + [-1.0] + [1.0] * 6, "multipliers must be finite and at least 1: edge 5 has -1.0"),
])
def test_malformed_multipliers_name_the_rule_they_break(grid, multipliers, message):
    with pytest.raises(ValueError) as raised:
        grid.cost_matrix([(48.1, 11.5)], [], "walk", 60.0, 5.0, False, multipliers=multipliers)
    assert str(raised.value) == message


def test_a_heavy_multiplier_chooses_a_detour_priced_at_its_true_time(grid):
    plain = grid.cost_matrix([VERTICES[3]], [VERTICES[4]], "walk", 3600.0, 1.0, False, street_edges=True)
    (direct,) = [edge for edge, fraction, _ in plain["street_edges"][0] if fraction == 1.0]
    heavy = [1.0] * 12
    heavy[direct] = 50.0
    detour = grid.cost_matrix([VERTICES[3]], [VERTICES[4]], "walk", 3600.0, 1.0, False, multipliers=heavy,
                              street_edges=True)
    assert direct not in [edge for edge, fraction, _ in detour["street_edges"][0] if fraction > 0.0]
    budget = float(plain["travel_time_s"][0] + 1)
    assert len(grid.cost_matrix([VERTICES[3]], [VERTICES[4]], "walk", budget, 1.0, False, multipliers=heavy)["from"]) == 0
    assert detour["travel_time_s"][0] > plain["travel_time_s"][0]
    assert detour["travel_time_s"][0] == pytest.approx(sum(p[2] for p in detour["street_edges"][0]), abs=1.0)


def closed_to(edge, bits):
    """The grid with `edge` closed to the modes of `bits` both ways."""
    forward, reverse = list(FORWARD), list(REVERSE)
    forward[edge] &= ~bits
    reverse[edge] &= ~bits
    return StreetNetwork(**grid_payload(access_forward=forward, access_reverse=reverse))


def same_cells(a, b):
    return all(np.array_equal(a[key], b[key]) for key in ("from", "to", "travel_time_s", "network_distance",
                                                            "unsnapped_from", "unsnapped_to"))


def test_an_arc_past_a_32_bit_millisecond_cost_is_not_taken():
    # e2 as long as an edge may be (4,294,967 m) costs 1.5e10 ms by car at
    # 1 km/h, more than an arc can hold: the car answers as if e2 were
    # closed to it, and the bicycle (1.07e9 ms) still rides it.
    _, rows, *_ = payload_of(VERTICES, EDGES)
    rows[2] = (rows[2][0], rows[2][1], 4294967.0)
    speeds = [30.0] * len(EDGES)
    speeds[2] = 1.0
    crawling = (speeds, speeds, [0] * len(EDGES), [0] * len(EDGES))
    long_e2 = StreetNetwork(**grid_payload(edges=rows, car_attributes=crawling))
    closed = closed_to(2, CAR)
    assert np.array_equal(long_e2.travel_time_matrix(POINTS, POINTS, "car", 600.0, 40.0)["matrix"],
                          closed.travel_time_matrix(POINTS, POINTS, "car", 600.0, 40.0)["matrix"])
    assert same_cells(long_e2.cost_matrix(POINTS, POINTS, "car", 600.0, 40.0, True),
                      closed.cost_matrix(POINTS, POINTS, "car", 600.0, 40.0, True))
    assert 536870 <= long_e2.travel_time(POINTS[9], VERTICES[3], "bicycle", 2e6, 1.0) <= 536872


def test_a_multiplier_past_a_32_bit_millisecond_cost_leaves_its_edge_untaken(grid):
    # 40000 on e6 (v0 to v3, 111 m, 111 s on foot) weights it past what an
    # arc can cost: the weighted search leaves e6 as if it were closed to
    # walking. Multipliers are indexed by the graph's own edge ids.
    plain = grid.cost_matrix([VERTICES[0]], [VERTICES[3]], "walk", 3600.0, 1.0, False, street_edges=True)
    [(direct, fraction, _)] = plain["street_edges"][0]
    assert fraction == 1.0
    heavy = [1.0] * 12
    heavy[direct] = 40000.0
    vertices = VERTICES[:9]
    weighted = grid.cost_matrix(vertices, vertices, "walk", 3600.0, 1.0, False, multipliers=heavy)
    assert same_cells(weighted, closed_to(6, WALK).cost_matrix(vertices, vertices, "walk", 3600.0, 1.0, False))
    assert (0, 3) in zip(weighted["from"], weighted["to"])


def test_profile_errors_come_first(grid):
    with pytest.raises(ValueError, match="^unknown street mode 'walks'"):
        grid.travel_time_matrix([(math.nan, 0.0)], [], "walks", 60.0, 5.0)
    with pytest.raises(ValueError, match="^the intersection-delay model applies to mode='car' only$"):
        grid.cost_matrix([], [], "walk", 60.0, 5.0, False, car_model=CAR_MODEL, multipliers=[0.0])
    with pytest.raises(ValueError, match=r'^axis must be \'time\' or \'distance\', not "Time"$'):
        grid._reached_vertices(POINTS[0], "walks", 60.0, "Time", 5.0)
    junctions = StreetNetwork(**grid_payload(car_attributes=([30.0] * 12, [30.0] * 12, [4] * 12, [4] * 12)))
    with_model = junctions.travel_time_matrix(POINTS, POINTS, "car", 600.0, 40.0, car_model=CAR_MODEL)["matrix"]
    without = junctions.travel_time_matrix(POINTS, POINTS, "car", 600.0, 40.0)["matrix"]
    assert (with_model >= without).all() and (with_model > without).any()


def test_reached_vertices(grid):
    lat, lon, cost = grid._reached_vertices(POINTS[9], "walk", 3600.0, "time", 5.0)
    assert lat.dtype == np.float64 and len(lat) == 9
    assert {(round(a, 6), round(b, 6)) for a, b in zip(lat, lon)} == {(round(a, 6), round(b, 6)) for a, b in VERTICES[:9]}
    assert {(lat[0], lon[0]), (lat[1], lon[1])} == {(VERTICES[3]), (VERTICES[4])}
    assert any(c != round(c) for c in cost)
    lat, lon, metres = grid._reached_vertices(VERTICES[0], "walk", 1e9, "distance", 1.0)
    reference = shortest_meters(0, "walk")
    by_point = {(round(a, 6), round(b, 6)): m for a, b, m in zip(lat, lon, metres)}
    for v in range(9):
        assert by_point[(round(VERTICES[v][0], 6), round(VERTICES[v][1], 6))] == pytest.approx(reference[v], abs=0.05)
    for args in ((POINTS[0], "walk", -1.0, "time", 5.0), (POINTS[0], "walk", -1.0, "distance", 5.0),
                 ((48.1, 11.5), "walk", 60.0, "time", 5.0)):
        assert all(len(column) == 0 and column.dtype == np.float64 for column in grid._reached_vertices(*args))


def test_accessibility_equals_sums_over_the_matrix(grid):
    origins = POINTS + [(48.1, 11.5)]
    destinations = POINTS[::-1] + [(math.nan, 1.0)]
    opportunities = [float(k % 5) for k in range(2 * len(destinations))]
    for decay, param in (("step", None), ("exponential", 60.0)):
        result = grid._accessibility_to_points(origins, destinations, opportunities, 2, [60.0, 300.0], decay, param,
                                               "bicycle", 400.0, 40.0)
        matrix = grid.travel_time_matrix(origins, destinations, "bicycle", 400.0, 40.0)
        expected = aggregate_opportunity_sums(matrix["matrix"], opportunities, 2, [60.0, 300.0], decay, param)
        assert np.array_equal(result["values"], expected)
        assert np.array_equal(result["unsnapped_from"], matrix["unsnapped_from"])
        assert np.array_equal(result["unsnapped_to"], matrix["unsnapped_to"])
    with pytest.raises(ValueError, match="decay"):
        grid._accessibility_to_points([], [], [1.0], 1, [60.0], "square", None, "walks", 60.0, 5.0)
    with pytest.raises(ValueError, match="opportunities"):
        grid._accessibility_to_points([], [], [1.0], 1, [60.0], "step", None, "walks", 60.0, 5.0)
    with pytest.raises(TypeError):
        grid._accessibility_to_points([], [], [], 1, [60.0], "step", mode="walk", max_seconds=1.0,
                                      max_snap_distance=1.0)
    assert grid._accessibility_to_points([], [], [], 1, [60.0], "step", None, "walk", 1.0, 1.0)["values"].shape == (0, 1)


def test_worker_counts_give_identical_results_and_log_once(grid, log_records):
    from tarnio import _tarnio

    origins = [(VERTICES[k % 9][0] + 1e-5 * k, VERTICES[k % 9][1]) for k in range(45)]
    _tarnio.set_log_level(10)
    answers = []
    for workers in (None, 1, 4):
        log_records.clear()
        matrix = grid.travel_time_matrix(origins, POINTS, "walk", 600.0, 40.0, workers=workers)
        rows = grid.cost_matrix(origins, POINTS, "walk", 600.0, 40.0, True, street_edges=True, workers=workers)
        answers.append((matrix["matrix"].tobytes(), rows["travel_time_s"].tobytes(),
                        rows["network_distance"].tobytes(), rows["geometry"], rows["street_edges"]))
        messages = [record[2] for record in log_records]
        assert sum("travel_time_matrix on " in m for m in messages) == 1
        assert sum("cost_matrix on " in m for m in messages) == 1
        assert sum(m.startswith("street matrix ") for m in messages) >= 2
    assert answers[0] == answers[1] == answers[2]
    log_records.clear()
    grid._accessibility_to_points(origins, POINTS, [1.0] * len(POINTS), 1, [60.0], "step", None, "walk", 60.0, 40.0)
    messages = [record[2] for record in log_records]
    assert not any(" on " in m and "workers" in m for m in messages)
    assert any(m.startswith("street matrix ") for m in messages)


# street_footpaths

LINE = [(-30.0, -51.0), (-30.0, -50.999), (-30.0, -50.998)]


def footpath_payload(links):
    vertex_count, rows, offsets, longitudes, latitudes, _ = payload_of(LINE, [(0, 1), (1, 2)])
    return dict(vertex_count=vertex_count, edges=rows, coordinate_offsets=offsets, longitudes=longitudes,
                latitudes=latitudes, stop_links=links)


def test_footpaths_use_the_callers_positions_and_round_up():
    length = meters(LINE[0], LINE[1])
    links = [(7, 0, 0.0, 0.0), (0, 0, 10.1 / length, 0.0)]
    from_, to, seconds, metres = street_footpaths(**footpath_payload(links), walking_speed=1.0, max_seconds=600.0)
    assert list(from_) == [0, 7] and list(to) == [7, 0]
    assert list(seconds) == [11, 11] and metres == pytest.approx([10.1, 10.1])
    exact = street_footpaths(**footpath_payload([(1, 0, 0.0, 0.0), (0, 0, 0.0, 10.0)]), walking_speed=1.0,
                             max_seconds=600.0)
    assert list(exact[2]) == [10, 10]
    far = [(4294967294, 0, 0.0, 0.0), (3, 1, 1.0, 2.0)]
    from_, to, _, metres = street_footpaths(**footpath_payload(far), walking_speed=1.0, max_seconds=600.0)
    assert list(from_) == [3, 4294967294] and metres[0] == pytest.approx(length * 2 + 2.0)


def test_footpaths_equal_a_reference_and_come_sorted():
    length = meters(LINE[0], LINE[1]), meters(LINE[1], LINE[2])
    along = lambda edge, fraction: (0.0 if edge == 0 else length[0]) + fraction * length[edge]
    links = [(5, 1, 0.25, 3.0), (2, 0, 0.5, 1.0), (2, 1, 0.9, 0.5), (0, 0, 0.1, 0.0), (9, 0, 0.6, 2.0)]
    result = street_footpaths(**footpath_payload(links), walking_speed=1.3, max_seconds=120.0)
    expected = {}
    for a, ea, fa, ca in links:
        for b, eb, fb, cb in links:
            if a == b:
                continue
            d = abs(along(ea, fa) - along(eb, fb)) + ca + cb
            if d <= 120.0 * 1.3 + 1e-9 and d < expected.get((a, b), math.inf):
                expected[(a, b)] = d
    got = {(f, t): m for f, t, m in zip(*result[:2], result[3])}
    assert list(got) == sorted(expected)
    for key, d in expected.items():
        assert got[key] == pytest.approx(d, abs=1e-6)
    assert all(s == math.ceil(m / 1.3 - 1e-6) for s, m in zip(result[2], result[3]))
    assert all(len(column) == 0 for column in street_footpaths(**footpath_payload([]), walking_speed=1.0,
                                                                max_seconds=60.0))
    zero = street_footpaths(**footpath_payload([(0, 0, 0.5, 0.0), (1, 0, 0.5, 0.0), (2, 1, 0.5, 0.0)]),
                            walking_speed=1.0, max_seconds=0.0)
    assert list(zero[0]) == [0, 1] and list(zero[3]) == [0.0, 0.0]


@pytest.mark.parametrize(
    "speed, budget, links, message",
    [
        (0.0, 60.0, [(0, 99, 0.0, 0.0)], "walking_speed must be a positive, finite number"),
        (math.nan, 60.0, [], "walking_speed must be a positive, finite number"),
        (1.0, -1.0, [(0, 99, 0.0, 0.0)], "max_seconds must be a non-negative, finite number"),
        (1.0, math.inf, [], "max_seconds must be a non-negative, finite number"),
        (1.0, 4294967296.0, [], "max_seconds overflows the router clock; narrow it"),
        (1.0, 60.0, [(4294967295, 0, 0.0, 0.0)], "stop link position out of range"),
    ],
)
def test_footpath_argument_checks(speed, budget, links, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        street_footpaths(**footpath_payload(links), walking_speed=speed, max_seconds=budget)
    street_footpaths(**footpath_payload([]), walking_speed=1.0, max_seconds=4294967295.0)


def test_a_matrix_past_memory_fails_before_any_search(grid):
    many = [POINTS[0]] * 200_000
    for call in (lambda: grid.travel_time_matrix(many, many, "walk", 60.0, 5.0),
                 lambda: grid.cost_matrix(many, many, "walk", 60.0, 5.0, False),
                 lambda: grid._accessibility_to_points(many, many, [1.0] * len(many), 1, [60.0], "step", None, "walk",
                                                       60.0, 5.0)):
        with pytest.raises(MemoryError):
            call()
