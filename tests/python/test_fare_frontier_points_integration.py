"""The rule-fare frontier tables from points on Porto Alegre: hexagon
centroids with walks of up to 15 minutes, the exact and the fast
discipline, without and with the city's walked footpaths: one core gives
the same columns as all of them. Skips without ../shared/data or osmium."""

import csv
import json
import random
import subprocess
import sys
import textwrap

import pytest

from conftest import shared_data
from poa_fares import porto_alegre_fares, porto_alegre_network
from test_walking_integration import install_args

pytest.importorskip("osmium")

DATE, DEPARTURE, WINDOW = "2019-05-13", "13:00:00", 3600
CUTOFFS = [4.8, 7.2, 8.37, 9.6, 12.0]

CHILD = textwrap.dedent(
    """
    import json, os, sys
    if sys.argv[2] == "pinned":
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    from tarnio import TransportNetwork

    net = TransportNetwork.load(sys.argv[1])
    calls = json.loads(sys.stdin.read())
    tables = []
    for (origins, destinations, *rest), options in calls:
        points = [tuple(p) for p in origins], [tuple(p) for p in destinations]
        tables.append(net._fare_frontier_table_from_points(*points, *rest, **options))
    print(repr(tables))
    """
)


@pytest.fixture(scope="module")
def porto_alegre(tmp_path_factory):
    """(saved network without footpaths, saved with walked footpaths of
    600 s, fares, centroids)."""
    from tarnio.streets import walking_footpaths, walking_streets

    net, _ = porto_alegre_network()
    net.set_street_network(*install_args(walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), net)))
    folder = tmp_path_factory.mktemp("fare_points")
    bare, walked = folder / "bare.tarnio", folder / "walked.tarnio"
    net.save(str(bare))
    net.set_transfers(walking_footpaths(net, 600.0))
    net.save(str(walked))
    with open(shared_data("porto-alegre", "poa_hexgrid.csv")) as file:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    return bare, walked, porto_alegre_fares(net), random.Random(75).sample(cells, 8)


def tables_in_a_child(saved, calls, pinned):
    child = subprocess.run([sys.executable, "-c", CHILD, str(saved), "pinned" if pinned else "all"],
                           input=json.dumps(calls), capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    return child.stdout


def test_one_core_gives_the_columns_of_all(porto_alegre):
    bare, walked, fares, points = porto_alegre
    table = [points, points, DATE, DEPARTURE, WINDOW, fares, CUTOFFS]
    short, long = {"max_walking_time": 300.0}, {"max_walking_time": 900.0}
    cases = [
        (bare, [table, short], [table, dict(long, exact=False)],
         [table, dict(long, departure_step=300, max_duration=2400, max_transfers=2)]),
        (walked, [table, dict(short, exact=False)], [[points[:2], *table[1:]], short]),
    ]
    for saved, *calls in cases:
        pinned = tables_in_a_child(saved, calls, True)
        assert pinned == tables_in_a_child(saved, calls, False)
        tables = eval(pinned)
        assert all(table["travel_time_s"] for table in tables)
        # Cells are in origin, destination and cutoff order.
        for table in tables:
            keys = list(zip(table["from_index"], table["to_index"], table["cutoff"]))
            assert keys == sorted(keys)
