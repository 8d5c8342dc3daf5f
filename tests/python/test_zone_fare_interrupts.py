"""Ctrl-C during the zone-fare refinement of least_cost_matrix and
least_cost_matrix_from_points: the refinement runs on a pool of its own
inside the call's pool, each origin's searches on a loop inside the loop
over origins. Whatever that pool's width, KeyboardInterrupt arrives within
about a second, and a later call answers as before. On a generated grid
always, and on Porto Alegre when ../shared/data and osmium are there."""

import json

import pytest

from conftest import shared_data, write_feed_dir
from feeds import stop_grid_feed
from interrupting import interrupt_child
from street_payloads import meters, stop_grid_streets

CHILD = """
import json, signal, sys
import tarnio
from interrupting import report_interruption

signal.signal(signal.SIGINT, signal.default_int_handler)
saved, setup_file, form = sys.argv[1:4]
workers, fare_workers = (None if text == "None" else int(text) for text in sys.argv[4:6])
with open(setup_file) as file:
    setup = json.load(file)
net = tarnio.TransportNetwork.load(saved)
factors = [(trip, 40.0) for trip in net.trip_ids]
points = [tuple(point) for point in setup["points"]]
fares = {"stop_zone": setup["zones"], "products": [tuple(product) for product in setup["products"]]}


def matrix(count):
    options = dict(objective="fare", fares=fares, budget=5400, workers=workers, fare_workers=fare_workers)
    when = setup["date"], setup["departure"], 1800, factors
    if form == "stops":
        return net.least_cost_matrix(setup["stops"][:count], *when, **options)
    return net.least_cost_matrix_from_points(points[:count], points, *when, max_walking_time=600.0, **options)


def answer(result):
    return {name: (column.tobytes() if hasattr(column, "tobytes") else column) for name, column in result.items()}


before = answer(matrix(3))
# The first line once the long call's refinement has started.
refining = False


def dispatch(target, level, message, phase, elapsed, progress):
    if refining and message.startswith("fare refinement on "):
        print("refining", flush=True)


tarnio.install_log_dispatch(dispatch)
tarnio.set_log_level(10)
refining = True
report_interruption(lambda: matrix(setup["origins"][form]))
refining = False
print("again", answer(matrix(3)) == before, flush=True)
"""

# Two zones, a ticket for each and a dearer one for both: a journey that
# crosses zones on the dearer ticket may have a slower one on single-zone
# tickets, which the refinement searches for.
PRODUCTS = [(4.8, 1, 3600.0, 0), (4.8, 2, 3600.0, 0), (7.2, 3, 5400.0, 4294967295)]
GRID_SIDE = 30  # a GRID_SIDE x GRID_SIDE grid of stops


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    """(saved network, setup file) of a grid of stops with lines along every
    row and column, both ways, its lower half one zone and its upper half
    the other, with streets along the rows and columns. Uninterrupted, the
    refinement of the long calls runs for seconds on four workers."""
    from tarnio import TransportNetwork

    folder = tmp_path_factory.mktemp("zone_grid")
    net = TransportNetwork.from_gtfs([str(write_feed_dir(folder / "grid", stop_grid_feed(GRID_SIDE, 6 * 3600,
                                                                                         11 * 3600)))])
    net.set_trip_distances([(trip, [300.0 * k for k in range(GRID_SIDE)], "crow_fly") for trip in net.trip_ids])
    vertices, streets = stop_grid_streets(GRID_SIDE)
    net.set_street_network(*streets)
    stops = [stop for stop, _, _ in net.stops]
    zones = [0 if int(stop[1:].split("_")[0]) < GRID_SIDE // 2 else 1 for stop in stops]
    return saved_setup(net, folder, zones, vertices, "2024-05-06", "08:00:00", {"stops": 300, "points": 150})


@pytest.fixture(scope="module")
def porto_alegre(tmp_path_factory):
    """The same on Porto Alegre with walked footpaths of 600 s: the stops
    within 5 km of the centre one zone, the rest the other."""
    pytest.importorskip("osmium")
    from poa_fares import porto_alegre_network
    from tarnio.streets import walking_footpaths, walking_streets
    from test_walking_integration import install_args
    from trip_geometry import crow_fly_distances

    net, paths = porto_alegre_network()
    net.set_street_network(*install_args(walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), net)))
    net.set_transfers(walking_footpaths(net, 600.0))
    net.set_trip_distances(crow_fly_distances(net, paths))
    centre = (-30.0277, -51.2287)
    zones = [0 if meters(centre, (lat, lon)) <= 5000.0 else 1 for _, lat, lon in net.stops]
    points = [(lat, lon) for _, lat, lon in net.stops[::10]]
    folder = tmp_path_factory.mktemp("zone_poa")
    return saved_setup(net, folder, zones, points, "2019-05-13", "13:00:00", {"stops": 25, "points": 50})


def saved_setup(net, folder, zones, points, date, departure, origins):
    setup = {"zones": zones, "products": PRODUCTS, "stops": [stop for stop, _, _ in net.stops],
             "points": points, "date": date, "departure": departure, "origins": origins}
    net.save(str(folder / "net.tarnio"))
    (folder / "setup.json").write_text(json.dumps(setup))
    return folder / "net.tarnio", folder / "setup.json"


def interrupted_refinement(network, form, workers, fare_workers):
    first, (word, _), answered, rest = interrupt_child(
        CHILD, [*map(str, network), form, str(workers), str(fare_workers)], 0.3, hang=10.0)
    assert (first, word) == (["refining"], "interrupted")
    assert answered < 1.5
    assert rest == "again True\n"


# (form, workers, fare_workers): the refinement's default pool (the call's
# width capped at 4), one worker and four, and wider call pools around it.
CASES = [(form, None, fare_workers) for form in ("stops", "points") for fare_workers in (None, 1, 4)]


@pytest.mark.parametrize("form, workers, fare_workers", CASES + [("stops", 8, 2), ("points", 2, 8)])
def test_ctrl_c_stops_the_zone_fare_refinement(grid, form, workers, fare_workers):
    interrupted_refinement(grid, form, workers, fare_workers)


@pytest.mark.parametrize("form, workers, fare_workers", CASES)
def test_ctrl_c_stops_the_zone_fare_refinement_on_porto_alegre(porto_alegre, form, workers, fare_workers):
    interrupted_refinement(porto_alegre, form, workers, fare_workers)
