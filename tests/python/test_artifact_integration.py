"""A Porto Alegre network with its walking graph from poa_osm.pbf (street
attributes, elevations and the walking hierarchy), walking footpaths, crow-fly
trip distances, leg geometries and a cached TBTR set, saved and loaded under
every mmap and verify choice: the same matrices, walk matrices and getters,
the same bytes when saved again. Skips without ../shared/data or osmium."""

import pathlib
import random
import warnings

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork
from conftest import shared_data
from trip_geometry import install_stop_geometry

pytest.importorskip("osmium")

DATE = "2019-05-13"
FEEDS = ("poa_eptc.zip", "poa_trensurb.zip")


def install_args(payload):
    return [payload["vertex_count"], payload["edges"].tolist(), payload["coordinate_offsets"].tolist(),
            payload["longitudes"].tolist(), payload["latitudes"].tolist(), payload["stop_links"].tolist()]


def porto_alegre():
    from tarnio.streets import walking_footpaths, walking_streets

    paths = [str(shared_data("porto-alegre", name)) for name in FEEDS]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = TransportNetwork.from_gtfs(paths)
    install_stop_geometry(net, paths)
    net.set_street_network(*install_args(walking_streets(shared_data("porto-alegre", "poa_osm.pbf"), net)))
    slots, edges, coordinates = net._street_attribute_shape()
    rng = random.Random(3)
    net._install_street_attributes([rng.randrange(4) for _ in range(slots)], [0] * slots,
                                   [rng.randrange(5) for _ in range(edges)], [0] * edges, [0] * edges, [1] * edges)
    net._install_elevations([rng.uniform(0.0, 300.0) for _ in range(coordinates)])
    net.install_walking_hierarchy()
    net.set_transfers(walking_footpaths(net, max_walking_time=300.0))
    net.compute_tbtr_transfers(DATE)
    return net


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    net = porto_alegre()
    path = str(tmp_path_factory.mktemp("poa") / "poa.tarnio")
    net.save(path)
    return net, path


def answers(net):
    origins = [s[0] for s in net.stops][::97][:30]
    points = [(s[1], s[2]) for s in net.stops[::211][:20] if s[1] is not None]
    return (
        net.travel_time_matrix(origins, DATE, "08:00:00", router="raptor"),
        net.travel_time_matrix(origins, DATE, "08:00:00", router="tbtr"),
        net._walk_matrix(points, points, max_walking_time=1200.0),
        net.stops,
        net._transfer_edges(),
        net._street_attributes(),
        net._street_elevations(),
        net.has_walking_hierarchy,
        net.distance_provenance_counts,
        net._route_geometries(),
    )


@pytest.mark.parametrize("mmap", ["off", "auto", "require"])
@pytest.mark.parametrize("verify", [None, True, False])
def test_porto_alegre_round_trip(saved, tmp_path, mmap, verify):
    net, path = saved
    assert net.distance_provenance_counts == {"crow_fly": net.trip_count}
    loaded = TransportNetwork.load(path, mmap=mmap, verify=verify)
    assert loaded.mapped == (mmap != "off")
    for expected, got in zip(answers(net), answers(loaded)):
        if isinstance(expected, np.ndarray):
            np.testing.assert_array_equal(expected, got)
        else:
            assert expected == got
    again = tmp_path / "again.tarnio"
    loaded.save(str(again))
    assert again.read_bytes() == pathlib.Path(path).read_bytes()
