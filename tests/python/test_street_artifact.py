"""The street artifact: save and load round trips (owned and mapped give the
answers of the constructed object), damaged files fail with the documented
errors and never crash, and the checksum follows the file or the content."""

import hashlib
import os
import pathlib
import random
import subprocess
import sys

import numpy as np
import pytest

from tarnio import StreetNetwork, TransportNetwork
import test_artifact_fuzz as fuzz
from conftest import write_feed_dir
from feeds import line_feed
from street_network_grid import VERTICES, grid_payload

POINTS = VERTICES[:9] + [(-29.999, -50.9995)]


def answers(net):
    matrix = net.travel_time_matrix(POINTS, POINTS, "bicycle", 600.0, 40.0)["matrix"]
    rows = net.cost_matrix(POINTS, POINTS, "car", 600.0, 40.0, True, street_edges=True)
    elevations = np.array(net._coordinate_elevations).tobytes()
    return (net.vertex_count, net.edge_count, net._coordinates, elevations, net.elevation_metadata,
            net._car_attributes, net._street_edge_layer(), matrix.tobytes(), rows["geometry"], rows["street_edges"])


@pytest.fixture
def saved(tmp_path, monkeypatch):
    monkeypatch.delenv("DIRARU_ZADAVID_OVUD", raising=False)
    net = StreetNetwork(**grid_payload())
    path = tmp_path / "streets.tarnio"
    net.save(str(path))
    return net, str(path)


def sections(data):
    """((record offset, length), (streets offset, length)) of an artifact."""
    return fuzz.sections(data)[1:]


@pytest.mark.parametrize("mmap, verify", [("off", None), ("auto", None), ("require", None), ("require", True),
                                          ("off", False)])
def test_round_trip_answers_as_the_constructed_object(saved, mmap, verify):
    net, path = saved
    loaded = StreetNetwork.load(path, mmap=mmap, verify=verify)
    assert loaded.mapped == (mmap != "off")
    assert answers(loaded) == answers(net)
    (_, _), (_, streets_length) = sections(pathlib.Path(path).read_bytes())
    read = loaded._streets_bytes_read
    if mmap == "off" or verify:
        assert read == streets_length
    else:
        assert 0 < read < streets_length


def test_mapping_switch_and_mmap_words(saved, monkeypatch, tmp_path):
    _, path = saved
    monkeypatch.setenv("DIRARU_ZADAVID_OVUD", "1")
    assert StreetNetwork.load(path, mmap="auto").mapped is False
    with pytest.raises(ValueError, match=r"cannot be memory-mapped \(disabled by DIRARU_ZADAVID_OVUD\) and "
                                         r"mmap='require' forbids the owned fallback$"):
        StreetNetwork.load(path, mmap="require")
    monkeypatch.delenv("DIRARU_ZADAVID_OVUD")
    missing = str(tmp_path / "missing.tarnio")
    for word in ("OFF", "Auto"):
        with pytest.raises(ValueError, match=f"^mmap must be 'off', 'auto', or 'require', not '{word}'$"):
            StreetNetwork.load(missing, mmap=word)
    with pytest.raises(ValueError, match=r"No such file"):
        StreetNetwork.load(missing)
    with pytest.raises(ValueError, match=r"No such file"):
        StreetNetwork.load(missing, mmap="auto")
    with pytest.raises(ValueError, match=r"cannot be memory-mapped \(.*No such file"):
        StreetNetwork.load(missing, mmap="require")
    with pytest.raises(TypeError):
        StreetNetwork.load(path, mmap=None)


def test_damaged_sections_and_other_kinds(saved, tmp_path):
    _, path = saved
    data = pathlib.Path(path).read_bytes()
    (record_offset, _), (streets_offset, streets_length) = sections(data)
    damaged = tmp_path / "damaged.tarnio"
    flipped = bytearray(data)
    flipped[streets_offset + streets_length // 2] ^= 0x40
    damaged.write_bytes(bytes(flipped))
    with pytest.raises(ValueError, match=r"is corrupted \(checksum mismatch\); rebuild the network"):
        StreetNetwork.load(str(damaged))
    try:
        StreetNetwork.load(str(damaged), verify=False)
    except ValueError as error:
        assert "corrupted" in str(error)
    flipped = bytearray(data)
    flipped[record_offset] ^= 0x01
    damaged.write_bytes(bytes(flipped))
    for mmap, verify in (("off", None), ("off", False), ("require", None), ("require", False)):
        with pytest.raises(ValueError, match=r"\(checksum mismatch\)"):
            StreetNetwork.load(str(damaged), mmap=mmap, verify=verify)
    network = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path, line_feed()))])
    network.save(str(tmp_path / "network.tarnio"))
    with pytest.raises(ValueError, match=r"is not a tarnio street artifact$"):
        StreetNetwork.load(str(tmp_path / "network.tarnio"))


def test_a_mapped_file_rewritten_in_place_is_refused(saved):
    _, path = saved
    loaded = StreetNetwork.load(path, mmap="require")
    with open(path, "r+b") as file:
        file.truncate(100)
    with pytest.raises(ValueError):
        loaded.vertex_count
    with pytest.raises(ValueError):
        loaded.travel_time_matrix(POINTS, POINTS, "walk", 60.0, 40.0)


def test_checksum_follows_the_file_then_the_content(saved, tmp_path):
    net, path = saved
    content = net._artifact_checksum()
    assert len(content) == 64 and content == StreetNetwork(**grid_payload())._artifact_checksum()
    loaded = StreetNetwork.load(path, mmap="auto")
    from_file = loaded._artifact_checksum()
    assert from_file != content and len(from_file) == 64
    # The file's digest is that of "FILE", a zero byte and the file, not
    # what sha256sum prints for the file.
    data = pathlib.Path(path).read_bytes()
    assert from_file == hashlib.sha256(b"FILE\0" + data).hexdigest() != hashlib.sha256(data).hexdigest()
    other = StreetNetwork(**grid_payload(elevation_metadata=("srtm", 10.0, "nearest", 0.9, 1)))
    other.save(path + ".new")
    os.replace(path + ".new", path)
    assert loaded._artifact_checksum() == content
    assert other._artifact_checksum() != content


CHILD = r"""
import os, sys
from tarnio import StreetNetwork
folder = sys.argv[1]
P = [(-30.0, -51.0), (-29.999, -50.9995)]
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    for mmap in ("off", "require"):
        for verify in (None, False):
            try:
                net = StreetNetwork.load(path, mmap=mmap, verify=verify)
            except ValueError:
                continue
            for mode in ("walk", "car"):
                try:
                    net.travel_time_matrix(P, P, mode, 600.0, 40.0)
                    net.cost_matrix(P, P, mode, 600.0, 40.0, True, street_edges=True)
                    net._reached_vertices(P[0], mode, 600.0, "distance", 40.0)
                except ValueError:
                    pass
            net._artifact_checksum()
print("done", flush=True)
"""


def test_damaged_street_artifacts_fail_cleanly(saved, tmp_path):
    _, path = saved
    data = pathlib.Path(path).read_bytes()
    (ro, rl), (so, sl) = sections(data)
    rng = random.Random(11)
    folder = tmp_path / "damaged"
    folder.mkdir()
    points = sorted(rng.sample(range(ro, ro + rl), min(rl, 24))) + sorted(rng.sample(range(so, so + sl), 40))
    for at in points:
        (folder / f"cut-{at}").write_bytes(data[:at])
        for bit in (0x01, 0x80):
            flipped = bytearray(data)
            flipped[at] ^= bit
            (folder / f"fixed-{at}-{bit}").write_bytes(fuzz.with_good_crcs(bytes(flipped)))
    env = dict(os.environ)
    env.pop("DIRARU_ZADAVID_OVUD", None)
    child = subprocess.run([sys.executable, "-c", CHILD, str(folder)], capture_output=True, text=True, env=env,
                           timeout=600)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.strip() == "done"
