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


ACCEPTED_CHILD = r"""
import os, sys
from tarnio._tarnio import TransportNetwork
folder, again = sys.argv[1], sys.argv[2]
S1, S2, DATE = (-30.0, -51.0), (-29.99, -50.99), "2024-05-06"
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    for mmap, verify in (("off", None), ("require", False)):
        try:
            net = TransportNetwork.load(path, mmap=mmap, verify=verify)
        except ValueError:
            continue
        # A query may refuse what the damaged data says (a point now far
        # from the streets), never fail inside; the save must load again.
        for query, refusals in (
            (lambda: net.travel_time_matrix(["S1", "S2"], DATE, "07:55:00"), ValueError),
            (lambda: net.route_between_coordinates(S1, S2, DATE, "07:55:00"), ValueError),
            (lambda: net.route_between_coordinates(S1, S2, DATE, "08:40:00", arrive_by=True), ValueError),
            (lambda: net.route_between_stops("S1", "S3", DATE, "07:55:00"), ValueError),
            (lambda: net._walk_matrix([S1, S2], [S2, S1]), ValueError),
            (lambda: net.save(again), ()),
            (lambda: TransportNetwork.load(again, verify=True), ()),
        ):
            try:
                query()
            except refusals:
                pass
            except BaseException as error:
                print(name, mmap, type(error).__name__, str(error)[:120], flush=True)
                break
print("done", flush=True)
"""


def test_a_network_a_load_accepts_answers_and_saves_a_loadable_file(tmp_path):
    # Damage a load's checks must catch or survive: a trip's route index
    # past the routes (its trip id just before it, checksums made good),
    # every bit 0 of the street section (left with its stale checksum, which
    # an unverified mapped load does not read, and made good), and of the
    # record's tail.
    net = build(tmp_path)
    path = tmp_path / "net.tarnio"
    net.save(str(path))
    data = path.read_bytes()
    _, (ro, rl), (so, sl) = sections(data)
    folder = tmp_path / "damaged"
    folder.mkdir()
    record = data[ro : ro + rl]
    for trip in (b"\x02\x00\x00\x00\x00\x00\x00\x00T1", b"\x02\x00\x00\x00\x00\x00\x00\x00T2"):
        at = ro + record.index(trip) + len(trip)
        for route in (1, 2**32 - 1):
            damaged = data[:at] + route.to_bytes(4, "little") + data[at + 4 :]
            (folder / f"route-{at}-{route}").write_bytes(with_good_crcs(damaged))
    for at in range(so, so + sl):
        (folder / f"street-{at}").write_bytes(flip(data, at, 1))
        (folder / f"fixed-{at}").write_bytes(with_good_crcs(flip(data, at, 1)))
    # The record's tail holds the walking hierarchy with the fingerprint of
    # the graph it was built over, which a mapped, unverified load must check
    # as well, or its own save writes a file that no load accepts.
    for at in range(ro + rl - 256, ro + rl):
        (folder / f"record-{at}").write_bytes(with_good_crcs(flip(data, at, 1)))
    env = dict(os.environ)
    env.pop("DIRARU_ZADAVID_OVUD", None)
    child = subprocess.run([sys.executable, "-c", ACCEPTED_CHILD, str(folder), str(tmp_path / "again.tarnio")],
                           capture_output=True, text=True, env=env, timeout=600)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.splitlines() == ["done"]


CORRUPTION_CHILD = r"""
import os, re, sys
from tarnio._tarnio import StreetNetwork, TransportNetwork
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    load = StreetNetwork.load if name.startswith("street") else TransportNetwork.load
    template = "^" + re.escape(f"'{path}' is corrupted (") + ".+" + re.escape(
        "); rebuild the network from its inputs and save it again") + "$"
    for mmap in ("off", "require"):
        try:
            load(path, mmap=mmap)
        except ValueError as error:
            if not re.match(template, str(error), re.S):
                print(name, mmap, str(error)[:160], flush=True)
        except BaseException as error:
            print(name, mmap, type(error).__name__, str(error)[:160], flush=True)
print("done", flush=True)
"""


def test_every_record_damage_is_reported_as_corruption(tmp_path):
    # Damage the record section of both artifact kinds, byte by byte with
    # several masks, and make both checksums good again, so that only the
    # record decoder and the checks behind it can notice: whatever they
    # find, the caller is told the file is corrupted and what to do.
    from tarnio._tarnio import StreetNetwork
    from street_network_grid import grid_payload

    folder = tmp_path / "damaged"
    folder.mkdir()
    net = build(tmp_path, multimodal=True)
    factors = [("T1", 50.0), ("T2", 80.0)]
    net.compute_mctbtr_transfers("2024-05-06", factors)
    net.compute_mcultra_shortcuts(3.6, 600.0, factors, 0, 86400)
    net.save(str(tmp_path / "network.tarnio"))
    StreetNetwork(**grid_payload()).save(str(tmp_path / "street.tarnio"))
    rng = random.Random(5)
    for kind in ("network", "street"):
        data = (tmp_path / f"{kind}.tarnio").read_bytes()
        _, (ro, rl), _ = sections(data)
        offsets = range(ro, ro + rl) if rl <= 800 else sorted(rng.sample(range(ro, ro + rl), 800))
        for at in offsets:
            for mask in (0x01, 0x08, 0x80, 0xFF):
                (folder / f"{kind}-{at}-{mask}").write_bytes(with_good_crcs(flip(data, at, mask)))
    env = dict(os.environ)
    env.pop("DIRARU_ZADAVID_OVUD", None)
    child = subprocess.run([sys.executable, "-c", CORRUPTION_CHILD, str(folder)], capture_output=True, text=True,
                           env=env, timeout=600)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.splitlines() == ["done"]
