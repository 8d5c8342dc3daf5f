"""travel_cost_matrix between stops: the long-format columns, the check
order, router choice (RAPTOR against TBTR, pieces, installed footpaths) and
worker-count independence."""

import math

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork

from conftest import (IGNORE_UNPRICED_TRIPS, assert_call_fails, assert_workers_agree, cascaded_faults,
                      write_feed_dir)
from feeds import grid_feed, runs_feed
from trip_geometry import crow_fly_distances, install_stop_geometry

DATE = "2024-05-06"
KEYS = ["from", "to", "travel_time_s", "rides", "transit_distance", "walk_distance", "emissions", "fare"]
PIECE_KEYS = ["access_stop", "piece_offsets", "piece_kind", "piece_stop", "piece_other", "piece_seconds"]
DTYPES = {"from": np.uint32, "to": np.uint32, "travel_time_s": np.uint32, "rides": np.uint32,
          "transit_distance": np.float64, "walk_distance": np.float64, "emissions": np.float64,
          "fare": np.float64, "access_stop": np.uint32, "piece_offsets": np.uint64, "piece_kind": np.uint8,
          "piece_stop": np.uint32, "piece_other": np.uint32, "piece_seconds": np.uint32}
R1_FACTORS = [(f"R1-{k}", 10.0) for k in range(12)]
GRID_FARES = {
    "route_type": [0, 0], "route_fare": [2.0, 3.0], "unlimited_transfers": [False],
    "allow_same_route": [False], "pair_fare": [4.0], "max_discounted_transfers": 1,
    "transfer_allowance": 3600.0, "fare_cap": math.nan,
}


def grid_network(folder, distances=True, legs=True):
    """A network of the feed folder with crow-fly trip distances and, with
    legs, leg geometries."""
    net = TransportNetwork.from_gtfs([str(folder)])
    if distances and legs:
        install_stop_geometry(net, [folder])
    elif distances:
        net.set_trip_distances(crow_fly_distances(net, [folder]))
    return net


@pytest.fixture(scope="module")
def grid_folder(tmp_path_factory):
    return write_feed_dir(tmp_path_factory.mktemp("grid") / "feed", grid_feed())


@pytest.fixture(scope="module")
def grid(grid_folder):
    return grid_network(grid_folder)


def stop_ids(net):
    return [stop for stop, _, _ in net.stops]


def test_columns_keys_and_dtypes(grid):
    result = grid.travel_cost_matrix(["A", "D", "B"], DATE, ["07:00:00", "08:00:00"], R1_FACTORS,
                                     geometries=True, pieces=True, workers=1)
    assert list(result) == KEYS + ["geometry"] + PIECE_KEYS
    rows = len(result["from"])
    for key, dtype in DTYPES.items():
        assert result[key].dtype == dtype and result[key].ndim == 1, key
        # the arrays take the row buffers over rather than copying them
        assert not result[key].flags.owndata, key
    assert all(len(result[key]) == rows for key in KEYS + ["geometry", "access_stop"])
    assert set(result["from"].tolist()) == set(range(6))  # 2 slots x 3 origins, slot-major
    assert np.all(np.diff(result["from"].astype(np.int64)) >= 0)
    assert all(g is None or g.startswith(b"\x01\x05\x00\x00\x00") for g in result["geometry"])
    offsets = result["piece_offsets"]
    assert len(offsets) == rows + 1 and offsets[0] == 0 and offsets[-1] == len(result["piece_kind"])
    kinds = result["piece_kind"]
    assert np.all(result["piece_other"][kinds != 2] == 0)
    assert np.isnan(result["fare"]).all()  # no fares given


def test_rows_of_the_grid(grid):
    """From A at 07:00: A itself at 0 with nothing ridden, B and C on R1,
    E over B on R1 then R2; D is never reached from A."""
    ids = stop_ids(grid)
    result = grid.travel_cost_matrix(["A"], DATE, "07:00:00", R1_FACTORS, fares=GRID_FARES, workers=1)
    rows = {ids[to]: i for i, to in enumerate(result["to"].tolist())}
    assert sorted(rows) == ["A", "B", "C", "E"]
    a, b, e = rows["A"], rows["B"], rows["E"]
    assert (result["travel_time_s"][a], result["rides"][a], result["transit_distance"][a]) == (0, 0, 0.0)
    assert result["emissions"][a] == 0.0 and result["fare"][a] == 0.0
    assert result["rides"][b] == 1 and result["fare"][b] == 2.0
    assert result["emissions"][b] == pytest.approx(10.0 * result["transit_distance"][b] / 1000.0)
    # the R2 trip has no factor: NaN emissions, the row stays; R1 then R2 is a pair fare
    assert result["rides"][e] == 2 and math.isnan(result["emissions"][e]) and result["fare"][e] == 4.0
    time_matrix = grid.travel_time_matrix(["A"], DATE, "07:00:00", router="raptor", workers=1)
    for stop, i in rows.items():
        assert result["travel_time_s"][i] == time_matrix[0, ids.index(stop)]


@IGNORE_UNPRICED_TRIPS
def test_to_stops_keeps_duplicates_and_reports_stop_indexes(grid):
    ids = stop_ids(grid)
    result = grid.travel_cost_matrix(["A"], DATE, "07:00:00", [], to_stops=["C", "B", "C", "D"], workers=1)
    assert [ids[to] for to in result["to"].tolist()] == ["C", "B", "C"]
    assert result["from"].tolist() == [0, 0, 0]


@IGNORE_UNPRICED_TRIPS
@pytest.mark.parametrize("pieces", [False, True])
def test_no_origins_gives_every_key_empty(grid, pieces):
    result = grid.travel_cost_matrix([], DATE, "07:00:00", [], pieces=pieces)
    assert list(result) == KEYS + (PIECE_KEYS if pieces else [])
    for key, value in result.items():
        assert value.dtype == DTYPES[key]
        assert value.tolist() == ([0] if key == "piece_offsets" else [])


@IGNORE_UNPRICED_TRIPS
def test_pieces_run_on_raptor_whatever_the_router(grid):
    plain = grid.travel_cost_matrix(["A"], DATE, "07:00:00", [], router="raptor", exclude_routes=["R2"],
                                    pieces=True, workers=1)
    tbtr = grid.travel_cost_matrix(["A"], DATE, "07:00:00", [], router="tbtr", exclude_routes=["R2"],
                                   pieces=True, workers=1)
    assert all(np.array_equal(plain[k], tbtr[k], equal_nan=True) for k in plain)
    with pytest.raises(ValueError, match=r"^route/trip/stop exclusions require router='raptor'$"):
        grid.travel_cost_matrix(["A"], DATE, "07:00:00", [], router="tbtr", exclude_routes=["R2"])


def compare_routers(raptor, tbtr):
    """The same (from, to) rows with equal times and rides; the number of
    rows whose other columns differ (TBTR may keep another journey among
    equally early ones on the same rides)."""
    for key in ("from", "to", "travel_time_s", "rides"):
        assert np.array_equal(raptor[key], tbtr[key]), key
    same = np.ones(len(raptor["from"]), dtype=bool)
    for key in ("transit_distance", "walk_distance", "emissions", "fare"):
        same &= (raptor[key] == tbtr[key]) | (np.isnan(raptor[key]) & np.isnan(tbtr[key]))
    return int((~same).sum())


def test_raptor_equals_tbtr_without_footpaths(grid):
    origins = stop_ids(grid)
    args = (origins, DATE, ["07:00:00", "07:40:00", "23:50:00"], R1_FACTORS)
    raptor = grid.travel_cost_matrix(*args, router="raptor", fares=GRID_FARES)
    tbtr = grid.travel_cost_matrix(*args, router="tbtr", fares=GRID_FARES)
    assert len(raptor["from"]) > 20
    assert compare_routers(raptor, tbtr) == 0


def test_one_and_eight_workers_agree(grid, log_records):
    origins = stop_ids(grid) * 8
    progress = assert_workers_agree({
        "travel_cost_matrix": lambda workers: grid.travel_cost_matrix(
            origins, DATE, ["07:00:00", "07:30:00"], R1_FACTORS, fares=GRID_FARES, pieces=True, workers=workers),
    }, log_records)
    assert progress and all(label == "travel_cost_matrix" for label, _, _ in progress)


@pytest.mark.parametrize("router", ["raptor", "tbtr"])
def test_plain_columns_equal_the_rows_with_pieces(grid, log_records, router):
    """Without geometries and pieces the rows leave as columns, a few
    hundred requests at a time: a call of more requests than that gives,
    on any number of workers, the columns the same call gives with pieces
    (drawn by RAPTOR, which finds the same journeys on this feed)."""
    origins = stop_ids(grid) * 60
    slots = ["07:00:00", "07:40:00"]
    assert len(origins) * len(slots) > 600
    with_pieces = grid.travel_cost_matrix(origins, DATE, slots, R1_FACTORS, fares=GRID_FARES, pieces=True)
    plain = {}
    assert_workers_agree({
        "travel_cost_matrix": lambda workers: plain.setdefault(workers, grid.travel_cost_matrix(
            origins, DATE, slots, R1_FACTORS, router=router, fares=GRID_FARES, workers=workers)),
    }, log_records)
    assert list(plain[1]) == KEYS
    for key in KEYS:
        assert plain[1][key].dtype == DTYPES[key] and not plain[1][key].flags.owndata, key
        assert plain[1][key].tobytes() == with_pieces[key].tobytes(), key


@pytest.fixture(scope="module")
def check_networks(grid_folder, grid):
    return {"bare": grid_network(grid_folder, distances=False),
            "distances": grid_network(grid_folder, legs=False), "full": grid}


# Each fault in check order; a case applies its own fault and every later
# one, so only the earliest may be reported.
FAULTS = [
    ("bare", {"router": "fast"}, ValueError, "router must be 'auto', 'raptor', or 'tbtr', not \"fast\""),
    ("bare", {}, ValueError, "no trip distances installed; build the network with trip distances enabled"),
    ("distances", {"geometries": True}, ValueError,
     "no leg geometries installed; build the network with leg geometries enabled"),
    ("full", {"fares": {}}, ValueError, 'fare tables are missing "route_type"'),
    ("full", {"from_stops": ["A", "nowhere"]}, KeyError, None),
    ("full", {"to_stops": ["nowhere"]}, KeyError, None),
    ("full", {"departure": "7 o'clock"}, ValueError, "invalid time '7 o'clock'"),
    ("full", {"date": "2024-13-01"}, ValueError, "invalid date '2024-13-01'"),
    ("full", {"exclude_stops": ["nowhere"]}, KeyError, None),
    ("full", {"router": "tbtr", "exclude_routes": ["R1"]}, ValueError,
     "route/trip/stop exclusions require router='raptor'"),
]


@IGNORE_UNPRICED_TRIPS
@pytest.mark.parametrize("first", range(len(FAULTS)), ids=[f[3] or f[2].__name__ for f in FAULTS])
def test_check_order(check_networks, first):
    network_name, _, error, message = FAULTS[first]
    overrides = cascaded_faults(FAULTS, first)
    if first > 0 and overrides.get("router") == "fast":
        overrides["router"] = "tbtr"
    defaults = {"from_stops": ["A"], "date": DATE, "departure": "07:00:00", "factors": []}
    assert_call_fails(check_networks[network_name].travel_cost_matrix, defaults, overrides, error, message)


@pytest.mark.parametrize(
    "overrides, error",
    [
        ({"factors": "R1-0"}, TypeError),
        ({"factors": [("R1-0", 1.0, 2.0)]}, TypeError),
        ({"factors": [(1, 1.0)]}, TypeError),
        ({"fares": []}, TypeError),
        ({"to_stops": "A"}, TypeError),
        ({"geometries": 1}, TypeError),
        ({"max_transfers": 256}, OverflowError),
    ],
)
def test_argument_conversion(grid, overrides, error):
    defaults = {"from_stops": ["A"], "date": DATE, "departure": "07:00:00", "factors": []}
    assert_call_fails(grid.travel_cost_matrix, defaults, overrides, error, None)


@pytest.fixture(scope="module")
def footpath_network(tmp_path_factory):
    """From O at 08:00: R1 reaches P at 08:05, R2 reaches S at 08:10. S is
    reached first on foot from P (08:07), so the ride into S does not improve
    it; U is reached only by the walk from S after that ride."""
    stops = {"O": (0.0, 0.0), "P": (0.0, 0.01), "S": (0.001, 0.011), "U": (0.002, 0.012)}
    runs = [("R1", "R1-0", 8 * 3600, "OP", 300), ("R2", "R2-0", 8 * 3600, "OS", 600)]
    folder = write_feed_dir(tmp_path_factory.mktemp("walks") / "feed",
                            runs_feed(stops, runs, "route_id,route_short_name,route_type\nR1,1,3\nR2,2,3\n"))
    net = grid_network(folder)
    net.set_transfers([("P", "S", 120, 150.0), ("S", "U", 120, 150.0)])
    net.compute_tbtr_transfers(DATE)
    return net


@IGNORE_UNPRICED_TRIPS
def test_installed_footpaths_keep_auto_on_raptor(footpath_network):
    net = footpath_network
    ids = stop_ids(net)
    u = ids.index("U")
    times = net.travel_time_matrix(["O"], DATE, "08:00:00", router="raptor", workers=1)
    assert times[0, u] == 720
    auto = net.travel_cost_matrix(["O"], DATE, "08:00:00", [], workers=1)
    raptor = net.travel_cost_matrix(["O"], DATE, "08:00:00", [], router="raptor", workers=1)
    assert all(np.array_equal(auto[k], raptor[k], equal_nan=True) for k in auto)
    row = auto["to"].tolist().index(u)
    assert auto["travel_time_s"][row] == times[0, u] and auto["rides"][row] == 1
    assert auto["walk_distance"][row] == 150.0
    # TBTR walks on from S after the ride into it too, as its own time
    # search does: the same row.
    tbtr = net.travel_cost_matrix(["O"], DATE, "08:00:00", [], router="tbtr", workers=1)
    assert all(np.array_equal(tbtr[k], raptor[k], equal_nan=True) for k in raptor)
    assert net.travel_time_matrix(["O"], DATE, "08:00:00", router="tbtr", workers=1)[0, u] == 720
    assert "even with a TBTR set cached" in TransportNetwork.travel_cost_matrix.__doc__


@IGNORE_UNPRICED_TRIPS
def test_no_row_for_a_stop_reached_only_on_foot(footpath_network):
    """No footpath is walked before the first ride: from P, S (a walk away)
    gets no row, though P itself does."""
    ids = stop_ids(footpath_network)
    result = footpath_network.travel_cost_matrix(["P"], DATE, "08:00:00", [], router="raptor", workers=1)
    assert [ids[to] for to in result["to"].tolist()] == ["P"]
