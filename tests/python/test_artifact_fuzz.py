"""Damaged artifacts: truncations and byte flips (plain, and with both
section checksums made good again) of a saved network, loaded in a child
process under every mmap and verify choice. Each load must raise ValueError
or give a network that answers a matrix, a walk matrix and its checksum; a
crash of the child fails the test."""

import os
import random
import subprocess
import sys
import zlib

from test_artifact import build

CHILD = r"""
import os, sys
from tarnio._tarnio import TransportNetwork
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    for mmap in ("off", "auto", "require"):
        for verify in (None, True, False):
            try:
                net = TransportNetwork.load(path, mmap=mmap, verify=verify)
            except ValueError:
                continue
            net.travel_time_matrix(["S1"], "2024-05-06", "07:55:00")
            net._walk_matrix([(-30.0, -51.0)], [(-29.99, -50.99)])
            net._artifact_checksum()
print("done", flush=True)
"""


def sections(data):
    l = int.from_bytes(data[12:14], "little")
    e1, e2 = 18 + l, 40 + l
    field = lambda at, n: int.from_bytes(data[at : at + n], "little")
    return l, (field(e1 + 2, 8), field(e1 + 10, 8)), (field(e2 + 2, 8), field(e2 + 10, 8))


def with_good_crcs(data):
    data = bytearray(data)
    l, (ro, rl), (so, sl) = sections(data)
    data[18 + l + 18 : 18 + l + 22] = zlib.crc32(data[ro : ro + rl]).to_bytes(4, "little")
    data[40 + l + 18 : 40 + l + 22] = zlib.crc32(data[so : so + sl]).to_bytes(4, "little")
    return bytes(data)


def damaged_files(data, rng):
    l, (ro, rl), (so, sl) = sections(data)
    header = 62 + l
    record_points = sorted(rng.sample(range(ro, ro + rl), 24))
    street_points = sorted(rng.sample(range(so, so + sl), 24))
    for cut in list(range(header + 1)) + record_points + street_points:
        yield f"cut-{cut}", data[:cut]
    for at in range(header):
        yield f"flip-{at}", flip(data, at, 0xFF)
    for at in record_points + street_points:
        bit = 1 << rng.randrange(8)
        yield f"flip-{at}", flip(data, at, bit)
        yield f"fixed-{at}", with_good_crcs(flip(data, at, bit))


def flip(data, at, mask):
    damaged = bytearray(data)
    damaged[at] ^= mask
    return bytes(damaged)


def test_damaged_artifacts_fail_cleanly(tmp_path):
    net = build(tmp_path)
    path = tmp_path / "net.tarnio"
    net.save(str(path))
    data = path.read_bytes()
    folder = tmp_path / "damaged"
    folder.mkdir()
    for name, content in damaged_files(data, random.Random(7)):
        (folder / name).write_bytes(content)
    env = dict(os.environ)
    env.pop("DIRARU_ZADAVID_OVUD", None)
    child = subprocess.run([sys.executable, "-c", CHILD, str(folder)], capture_output=True, text=True, env=env,
                           timeout=600)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.strip() == "done"
