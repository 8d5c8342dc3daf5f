"""The rental and carriage transfer sets of Porto Alegre: the multimodal
payload of tarnio.streets.multimodal_streets with footpaths from
tarnio.streets.walking_footpaths at 600 s. The installs give the same
bindings and saved bytes on one core and on all of them. Skips without
../shared/data or osmium."""

import subprocess
import sys
import textwrap

import pytest

from poa_fares import porto_alegre_network
from conftest import shared_data
from test_walking_integration import install_args

pytest.importorskip("osmium")

MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]

CHILD = textwrap.dedent(
    """
    import os, sys
    if sys.argv[3] == "pinned":
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    from tarnio import TransportNetwork

    net = TransportNetwork.load(sys.argv[1])
    counts = [net._compute_mode_transfers("bicycle", 600.0), net._compute_mode_transfers("e_scooter", 600.0)]
    bindings = [net._mode_transfer_binding]
    counts.append(net._compute_mode_transfers("wheelchair", 900.0))
    bindings.append(net._mode_transfer_binding)
    counts.append(net._compute_carriage_transfers("bicycle", 900.0))
    bindings.append(net._carriage_transfer_binding)
    net.save(sys.argv[2])
    print(repr((counts, bindings)))
    """
)


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    from tarnio.streets import multimodal_streets, walking_footpaths, walking_streets

    net, _ = porto_alegre_network()
    pbf = shared_data("porto-alegre", "poa_osm.pbf")
    net.set_street_network(*install_args(walking_streets(pbf, net, min_component_edges=0)))
    net.set_transfers(walking_footpaths(net, 600.0))
    net.set_multimodal_streets(**multimodal_streets(pbf, MODES))
    path = tmp_path_factory.mktemp("rentals") / "poa.tarnio"
    net.save(str(path))
    return net, path


def installs_in_a_child(saved_path, out_path, pinned):
    child = subprocess.run([sys.executable, "-c", CHILD, str(saved_path), str(out_path),
                            "pinned" if pinned else "all"], capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    return eval(child.stdout)


def test_installs_are_the_same_on_one_core_and_on_all(saved, tmp_path):
    _, path = saved
    pinned = installs_in_a_child(path, tmp_path / "pinned.tarnio", True)
    everywhere = installs_in_a_child(path, tmp_path / "all.tarnio", False)
    assert pinned == everywhere
    assert (tmp_path / "pinned.tarnio").read_bytes() == (tmp_path / "all.tarnio").read_bytes()
    counts, (e_scooter, wheelchair, carriage) = everywhere
    bicycle, scooter_counts, wheelchair_counts, carriage_counts = counts
    assert e_scooter == ("e_scooter", 600.0, *scooter_counts)
    assert wheelchair == ("wheelchair", 900.0, *wheelchair_counts)
    assert carriage == ("bicycle", 900.0, *carriage_counts)
    # Rentals add edges and carry tokens; a wheelchair set is all rides.
    footpaths = saved[0].transfer_count
    assert bicycle[0] > footpaths and bicycle[1] > 0
    assert wheelchair_counts[0] == wheelchair_counts[1] > 0
    assert carriage_counts[0] >= footpaths and carriage_counts[1] > 0
