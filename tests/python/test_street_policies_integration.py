"""Street policies of Porto Alegre: the multimodal payload of
tarnio.streets.multimodal_streets, footpaths from
tarnio.streets.walking_footpaths at 600 s and a ("bicycle", 600) rental
set. The reductions against a composition of the single-mode rows and the
footpaths, the frontier's shape, the rental set against the closure, and
the legs rebuilt from row cells against the rows' seconds. Skips without
../shared/data or osmium."""

import math
import random
import struct

import pytest

from conftest import shared_data
from poa_fares import porto_alegre_network
from test_street_policies import TOO_FAR, naive_offsets
from test_walking_integration import install_args

pytest.importorskip("osmium")

MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]


@pytest.fixture(scope="module")
def porto_alegre():
    from tarnio.streets import multimodal_streets, walking_footpaths, walking_streets

    net, _ = porto_alegre_network()
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    net.set_street_network(*install_args(walking_streets(pbf, net, min_component_edges=0)))
    net.set_transfers(walking_footpaths(net, 600.0))
    net.set_multimodal_streets(**multimodal_streets(pbf, MODES))
    net._compute_mode_transfers("bicycle", 600.0)
    return net


def random_points(net, count, seed):
    rng = random.Random(seed)
    west, south, east, north = net._street_coordinate_bounds
    return [(rng.uniform(south, north), rng.uniform(west, east)) for _ in range(count)]


def policies(net):
    stops = [s for s, *_ in net.stops]
    eligible = random.Random(1).sample(stops, len(stops) // 3)
    return [[("walk", 900.0, False, None)],
            [("walk", 600.0, False, None), ("bicycle", 900.0, False, None)],
            [("walk", 600.0, False, None), ("e_scooter", 600.0, True, None),
             ("wheelchair", 900.0, False, eligible)]]


def grams_key(g):
    return math.inf if math.isnan(g) else g


@pytest.mark.parametrize("egress", [False, True])
def test_reductions_against_the_rows_and_footpaths(porto_alegre, egress):
    net = porto_alegre
    stop_order = [s for s, *_ in net.stops]
    edges = net._transfer_edges()
    compared = 0
    for k, policy in enumerate(policies(net)):
        for lat, lon in random_points(net, 100, 10 + k):
            try:
                expected = naive_offsets(net, lat, lon, egress, policy, stop_order=stop_order, edges=edges)
            except ValueError as e:
                assert str(e) == TOO_FAR
                with pytest.raises(ValueError, match=TOO_FAR):
                    net._reduced_street_offsets(lat, lon, egress, policy)
                continue
            got = net._reduced_street_offsets(lat, lon, egress, policy)
            assert got == expected
            rows = net._reduced_street_rows(lat, lon, egress, policy)
            assert [r[:3] for r in rows] == [r[:3] for r in got]
            zero = net._pareto_street_rows(lat, lon, egress, [m + (0.0,) for m in policy])
            assert [(p[0], p[1], p[3], p[4], p[5], p[6], p[10]) for p in zero] == got
            priced = net._pareto_street_rows(lat, lon, egress, [m + (f,) for m, f in zip(policy, (0, 21, 35))])
            by_stop = {}
            for p in priced:
                by_stop.setdefault(p[0], []).append((p[1], grams_key(p[2])))
            for points in by_stop.values():
                assert all(a[0] < b[0] and a[1] > b[1] for a, b in zip(points, points[1:]))
            # The fastest point of each stop is the time-only winner's time.
            assert {s: pts[0][0] for s, pts in by_stop.items()} == {r[0]: r[1] for r in got}
            merged = {r[0]: r[1] for r in net._reduced_street_offsets(lat, lon, egress, policy,
                                                                       transfer_mode=("bicycle", 600.0))}
            assert all(r[0] in merged and merged[r[0]] <= r[1] for r in got)
            compared += 1
    assert compared > 150


def line_points(wkb):
    (count,) = struct.unpack_from("<I", wkb, 5)
    return [struct.unpack_from("<2d", wkb, 9 + 16 * i) for i in range(count)]


def test_legs_rebuild_the_rows_cells(porto_alegre):
    net = porto_alegre
    coordinates = {s: (lat, lon) for s, lat, lon in net.stops}
    rng = random.Random(4)
    cells = []
    for lat, lon in random_points(net, 60, 20):
        for egress in (False, True):
            for mode in ("walk", "bicycle", "e_scooter", "wheelchair"):
                try:
                    rows = net._reduced_street_offsets(lat, lon, egress, [(mode, 600.0, False, None)])
                except ValueError:
                    continue
                cells += [(lat, lon, egress, r) for r in rows if r[6] is None]
    assert len(cells) > 500
    for lat, lon, egress, (stop, seconds, mode, edge, fraction, connector, _) in rng.sample(cells, 500):
        found = net._multimodal_leg(lat, lon, mode, stop, edge, fraction, connector, egress, 600.0, True)
        assert found is not None and found[0] == seconds, (lat, lon, egress, stop, mode)
        line = line_points(found[3])
        ends = [(lon, lat), (coordinates[stop][1], coordinates[stop][0])]
        assert [line[0], line[-1]] == (ends[::-1] if egress else ends)
