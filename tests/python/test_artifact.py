"""Saving and loading a network: round trips under every mmap and verify
choice, the load's argument and file errors, the identity digests, and the
crash safety of the staged save."""

import hashlib
import os
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest

from tarnio._tarnio import TransportNetwork
from conftest import write_feed_dir
from feeds import line_feed
from street_payloads import two_components
from multimodal_payloads import P, multimodal_payload
from capped import run_capped

DATE = "2024-05-06"
MMAPS = ["off", "auto", "require"]
VERIFIES = [None, True, False]
S1 = (-30.0, -51.0)
S2 = (-29.99, -50.99)


def corrupted(path, reason):
    return f"'{path}' is corrupted ({reason}); rebuild the network from its inputs and save it again"


@pytest.fixture(autouse=True)
def mapping_allowed(monkeypatch):
    monkeypatch.delenv("DIRARU_ZADAVID_OVUD", raising=False)


def build(tmp_path, multimodal=False):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed(trips=(("T1", "08:00:00"), ("T2", "08:20:00")))))])
    net.set_transfers([("S1", "S2", 120, 150.0), ("S2", "S3", 90, 100.0)])
    net.set_trip_distances([("T1", [0, 1400, 2800], "crow_fly"), ("T2", [0, 1400, 2800], "crow_fly")])
    chain = ([-51.0, -50.99, -50.98], [-30.0, -29.99, -29.98], [0.0, 1.0, 2.0])
    net.set_leg_geometries([chain], [("T1", 0, [0.0, 1.0, 2.0]), ("T2", 0, [0.0, 1.0, 2.0])])
    net.set_street_network(*two_components())
    slots, edges, coordinates = net._street_attribute_shape()
    net._install_street_attributes([1] * slots, [0] * slots, [1] * edges, [0] * edges, [0] * edges, [2] * edges)
    net._install_elevations([10.0 + i for i in range(coordinates)])
    net.install_walking_hierarchy()
    if multimodal:
        net.set_multimodal_streets(**multimodal_payload())
        net._compute_mode_transfers("bicycle", 600.5)
        net._compute_carriage_transfers("e_scooter", 900)
    net.compute_ultra_shortcuts()
    net.compute_tbtr_transfers(DATE)
    return net


def built_and_saved(tmp_path, multimodal):
    net = build(tmp_path, multimodal)
    path = str(tmp_path / "net.tarnio")
    net.save(path)
    return net, path


@pytest.fixture
def saved(tmp_path):
    return built_and_saved(tmp_path, multimodal=False)


@pytest.fixture
def saved_multimodal(tmp_path):
    """The same network with a multimodal street graph, synthetic elevations
    and their metadata."""
    return built_and_saved(tmp_path, multimodal=True)


def answers(net):
    return (
        net.travel_time_matrix(["S1", "S2"], DATE, "07:55:00", router="raptor").tolist(),
        net.travel_time_matrix(["S1", "S2"], DATE, "07:55:00", router="tbtr").tolist(),
        net._walk_matrix([S1, S2], [S2, S1]),
        net.stops,
        net.trip_ids,
        net.has_tbtr_transfers,
        net.has_walking_hierarchy,
        net._transfer_edges(),
        net._street_attributes(),
        net._street_elevations(),
        net.ultra_shortcuts(),
    ) + (multimodal_answers(net) if net.has_multimodal_streets else ())


def multimodal_answers(net):
    return (
        net.street_modes,
        net._multimodal_checksum,
        net._multimodal_car_attributes,
        net.multimodal_elevation_metadata,
        net._street_edge_layer(),
        net._street_access_seconds(*P, "walk", 900.0),
        net._street_egress_seconds(*P, "wheelchair", 900.0),
        net._multimodal_direct_matrix([S1, P], [P, S1], "bicycle", 900.0),
        net._mode_transfer_binding,
        net._carriage_transfer_binding,
    )


@pytest.mark.parametrize("mmap", MMAPS)
@pytest.mark.parametrize("verify", VERIFIES)
@pytest.mark.parametrize("network", ["saved", "saved_multimodal"])
def test_round_trip_answers_and_bytes(request, network, tmp_path, mmap, verify):
    net, path = request.getfixturevalue(network)
    loaded = TransportNetwork.load(path, mmap=mmap, verify=verify)
    assert answers(loaded) == answers(net)
    assert loaded.mapped == (mmap != "off")
    again = str(tmp_path / "again.tarnio")
    loaded.save(again)
    assert pathlib.Path(again).read_bytes() == pathlib.Path(path).read_bytes()


def streets_length(path):
    data = pathlib.Path(path).read_bytes()
    version_length = int.from_bytes(data[12:14], "little")
    entry = 40 + version_length
    return int.from_bytes(data[entry + 10 : entry + 18], "little")


def test_bytes_read_and_mapping_switch(saved, monkeypatch):
    net, path = saved
    length = streets_length(path)
    assert length > 0
    # Unverified, a mapped load reads only the optional arrays it copies:
    # two u8 per slot, three u8 and a u16 per edge, an f32 per coordinate.
    slots, edges, coordinates = net._street_attribute_shape()
    optional = 2 * slots + 5 * edges + 4 * coordinates
    assert TransportNetwork.load(path, mmap="auto")._streets_bytes_read == optional
    assert TransportNetwork.load(path, mmap="auto", verify=True)._streets_bytes_read == length
    assert TransportNetwork.load(path)._streets_bytes_read == length
    monkeypatch.setenv("DIRARU_ZADAVID_OVUD", "1")
    fallback = TransportNetwork.load(path, mmap="auto")
    assert not fallback.mapped and fallback._streets_bytes_read == length
    with pytest.raises(ValueError, match=r"cannot be memory-mapped \(disabled by DIRARU_ZADAVID_OVUD\) and "
                                         r"mmap='require' forbids the owned fallback"):
        TransportNetwork.load(path, mmap="require")
    for allowed in ["0", ""]:
        monkeypatch.setenv("DIRARU_ZADAVID_OVUD", allowed)
        assert TransportNetwork.load(path, mmap="require").mapped


def test_argument_and_file_errors(tmp_path):
    missing = str(tmp_path / "missing")
    with pytest.raises(ValueError, match=r"^mmap must be 'off', 'auto', or 'require', not 'Auto'$"):
        TransportNetwork.load(missing, mmap="Auto")
    with pytest.raises(ValueError, match=r"^No such file or directory \(os error 2\)$"):
        TransportNetwork.load(missing, mmap="auto")
    with pytest.raises(ValueError, match=r"cannot be memory-mapped \(No such file or directory \(os error 2\)\)"):
        TransportNetwork.load(missing, mmap="require")
    for kwargs, name in [({"path": 1}, "path"), ({"path": missing, "mmap": None}, "mmap"),
                         ({"path": missing, "verify": 1}, "verify")]:
        with pytest.raises(TypeError, match=name):
            TransportNetwork.load(**kwargs)
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    for mmap in MMAPS:
        with pytest.raises(ValueError) as error:
            TransportNetwork.load(str(empty), mmap=mmap)
        assert str(error.value) == corrupted(str(empty), "truncated header")


def test_save_failures_leave_nothing_behind(saved, tmp_path):
    net, _ = saved
    with pytest.raises(ValueError, match=r"^No such file or directory \(os error 2\)$"):
        net.save(str(tmp_path / "nowhere" / "x"))
    (tmp_path / "dir").mkdir()
    (tmp_path / "dir" / "inside").write_bytes(b"1")
    with pytest.raises(ValueError):
        net.save(str(tmp_path / "dir"))
    assert not [p for p in os.listdir(tmp_path) if ".tmp-" in p]


def file_identity(path):
    return hashlib.sha256(b"FILE\0" + pathlib.Path(path).read_bytes()).hexdigest()


def test_checksums(saved, tmp_path):
    net, path = saved
    content = net._artifact_checksum()
    assert content == net._artifact_checksum() and len(content) == 64 and content == content.lower()
    loaded = TransportNetwork.load(path, mmap="auto")
    assert loaded._artifact_checksum() == file_identity(path)
    script = f"from tarnio._tarnio import TransportNetwork as T; print(T.load({path!r})._artifact_checksum())"
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert child.stdout.strip() == file_identity(path)
    # Appending keeps a file digest (the CRCs still match) of the new bytes.
    with open(path, "ab") as f:
        f.write(b"tail")
    assert loaded._artifact_checksum() == file_identity(path)
    # An installer clears the source: the content digest takes over.
    cleared = TransportNetwork.load(path)
    cleared.compute_tbtr_transfers(DATE)
    assert cleared._artifact_checksum() != file_identity(path)
    # A replaced or deleted source falls back to the content digest, which
    # is the built network's: the record is canonical.
    other = TransportNetwork.load(path)
    TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "b", line_feed()))]).save(path)
    assert other._artifact_checksum() == content
    os.remove(path)
    assert other._artifact_checksum() == content


def test_failed_multimodal_install_after_a_load_clears_only_the_source(saved_multimodal):
    net, path = saved_multimodal
    loaded = TransportNetwork.load(path)
    assert loaded._artifact_checksum() == file_identity(path)
    before = (loaded._multimodal_checksum, loaded.street_modes, loaded.multimodal_elevation_metadata)
    with pytest.raises(ValueError):
        loaded.set_multimodal_streets(**multimodal_payload(modes=["walk"], edge_highway=[27, 0, 0]))
    assert (loaded._multimodal_checksum, loaded.street_modes, loaded.multimodal_elevation_metadata) == before
    assert loaded._artifact_checksum() == net._artifact_checksum() != file_identity(path)


# Every installer, refusing a call whose arguments converted, on a network
# loaded from a file that carries only its timetable.
UNKNOWN_STOP = "unknown stop_id 'NOPE'"
NO_STREETS = "no street network is installed"
SPEED = "walking_speed_kmph must be a positive, finite number"
REFUSED_INSTALLS = {
    "set_transfers": (KeyError, UNKNOWN_STOP, lambda n: n.set_transfers([("S1", "NOPE", 60, 80.0)])),
    "set_transfer_arrays": (KeyError, UNKNOWN_STOP, lambda n: n.set_transfer_arrays(
        ["S1", "NOPE"], np.array([0], np.uint32), np.array([1], np.uint32), np.array([60], np.uint32),
        np.array([80.0]))),
    "set_trip_distances": (ValueError, "unknown distance provenance 'guessed'",
                           lambda n: n.set_trip_distances([("T1", [0, 1400, 2800], "guessed")])),
    "set_leg_geometries": (ValueError, "trip index 0 references a polyline out of range (0 polylines)",
                           lambda n: n.set_leg_geometries([], [("T1", 0, [0.0, 1.0, 2.0])])),
    "set_street_network": (KeyError, UNKNOWN_STOP,
                           lambda n: n.set_street_network(*two_components(links=[("NOPE", 0, 0.5, 0.0)]))),
    "set_multimodal_streets": (ValueError, "a multimodal attribute or elevation array does not match the graph "
                               "shape, or a class code is outside its table", lambda n: n.set_multimodal_streets(
                                   **multimodal_payload(modes=["walk"], edge_highway=[27, 0, 0]))),
    "_install_elevations": (ValueError, NO_STREETS, lambda n: n._install_elevations([])),
    "_install_street_attributes": (ValueError, NO_STREETS,
                                   lambda n: n._install_street_attributes([], [], [], [], [], [])),
    "install_walking_hierarchy": (ValueError, NO_STREETS, lambda n: n.install_walking_hierarchy()),
    "compute_tbtr_transfers": (ValueError, "invalid date '2024-13-01': input is out of range",
                               lambda n: n.compute_tbtr_transfers("2024-13-01")),
    "compute_mctbtr_transfers": (ValueError, "no trip distances installed; build the network with trip distances "
                                 "enabled", lambda n: n.compute_mctbtr_transfers(DATE, [("T1", 30.0)])),
    "compute_ultra_shortcuts": (ValueError, SPEED, lambda n: n.compute_ultra_shortcuts(walking_speed_kmph=0)),
    "compute_mcultra_shortcuts": (ValueError, SPEED, lambda n: n.compute_mcultra_shortcuts(0, 1800.0, [], 0, 86400)),
    "_compute_mode_transfers": (ValueError, "no multimodal street graph is installed; build with street_modes=",
                                lambda n: n._compute_mode_transfers("car", 600)),
    "_compute_carriage_transfers": (ValueError, "max_seconds must be a positive, finite transfer budget",
                                    lambda n: n._compute_carriage_transfers("bicycle", 0.0)),
}


@pytest.fixture
def saved_timetable(tmp_path):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    path = str(tmp_path / "timetable.tarnio")
    net.save(path)
    return net, path


@pytest.mark.parametrize("error, message, install", REFUSED_INSTALLS.values(), ids=REFUSED_INSTALLS.keys())
def test_a_refused_install_still_forgets_the_file_it_was_loaded_from(saved_timetable, error, message, install):
    net, path = saved_timetable
    loaded = TransportNetwork.load(path)
    assert loaded._artifact_checksum() == file_identity(path)
    with pytest.raises(error) as raised:
        install(loaded)
    assert raised.value.args == (message,)
    # The content digest takes over, and it is the saved network's: the
    # refusal changed nothing else.
    assert loaded._artifact_checksum() == net._artifact_checksum() != file_identity(path)


@pytest.mark.parametrize("error, install", [
    (TypeError, lambda n: n.set_transfers([("S1", "S2", "60", 80.0)])),
    (TypeError, lambda n: n.compute_tbtr_transfers(20240506)),
    (OverflowError, lambda n: n.compute_ultra_shortcuts(min_departure=-1)),
], ids=["row", "date", "window"])
def test_an_install_whose_arguments_do_not_convert_keeps_the_record(saved_timetable, error, install):
    _, path = saved_timetable
    loaded = TransportNetwork.load(path)
    with pytest.raises(error):
        install(loaded)
    assert loaded._artifact_checksum() == file_identity(path)


def test_mapped_network_answers_after_another_save_over_its_file(saved):
    net, path = saved
    mapped = TransportNetwork.load(path, mmap="require")
    before = answers(mapped)
    changed = TransportNetwork.load(path)
    changed.set_transfers([])
    changed.save(path)
    assert answers(mapped) == before


def test_concurrent_saves_and_loads(tmp_path):
    first = build(tmp_path)
    second = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "b", line_feed()))])
    path = str(tmp_path / "shared.tarnio")
    first.save(path)
    sizes = set()
    for net in (first, second):
        net.save(str(tmp_path / "probe"))
        sizes.add(os.path.getsize(tmp_path / "probe"))
    stop = threading.Event()
    errors = []
    seen = set()

    def saver(net):
        while not stop.is_set():
            net.save(path)

    def loader():
        for _ in range(40):
            try:
                loaded = TransportNetwork.load(path, mmap="auto")
                seen.add((len(loaded.trip_ids), loaded.has_walking_hierarchy))
            except Exception as error:  # noqa: BLE001 - collected for the assertion
                errors.append(error)
        stop.set()

    threads = [threading.Thread(target=saver, args=(n,)) for n in (first, second)] + [threading.Thread(target=loader)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert seen <= {(2, True), (1, False)}
    assert os.path.getsize(path) in sizes
    assert not [p for p in os.listdir(tmp_path) if ".tmp-" in p]


def test_killed_saver_leaves_a_loadable_file(saved, tmp_path):
    _, path = saved
    script = (
        "import sys; from tarnio._tarnio import TransportNetwork as T\n"
        f"n = T.load({path!r})\n"
        "print('ready', flush=True)\n"
        "while True: n.save(sys.argv[1])\n"
    )
    target = str(tmp_path / "target.tarnio")
    TransportNetwork.load(path).save(target)
    expected = pathlib.Path(target).read_bytes()
    for _ in range(10):
        with subprocess.Popen([sys.executable, "-c", script, target], stdout=subprocess.PIPE) as child:
            child.stdout.readline()
            child.kill()
        assert pathlib.Path(target).read_bytes() == expected
        TransportNetwork.load(target)


def test_phase_records(saved, tmp_path):
    # The start records carry no phase name, as every phase of the build.
    _, path = saved
    script = (
        "import sys\n"
        "from tarnio import _tarnio\n"
        "records = []\n"
        "_tarnio.install_log_dispatch(lambda t, l, m, p, e, g: records.append((t, l, p, m.split(' in ')[0])))\n"
        "_tarnio.set_log_level(10)\n"
        f"net = _tarnio.TransportNetwork.load({path!r}, mmap='auto')\n"
        f"net.save({str(tmp_path / 'copy')!r})\n"
        "try:\n"
        f"    _tarnio.TransportNetwork.load({str(tmp_path / 'missing')!r})\n"
        "except ValueError:\n"
        "    pass\n"
        "for record in records:\n"
        "    if record[0] == 'tarnio.artifact': print(*record[1:], sep='|')\n"
    )
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert child.stdout.splitlines() == [
        "10|None|decoding the artifact payload",
        "20|artifact.load.decode|decoded the artifact payload",
        "10|None|rebuilding the derived structures",
        "20|artifact.load.rebuild|rebuilt the derived structures",
        "10|None|encoding the artifact payload",
        "20|artifact.save.encode|encoded the artifact payload",
        "10|None|decoding the artifact payload",
    ]


def test_walk_only_mapped_load_reads_no_street_bytes(tmp_path):
    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])
    net.set_street_network(*two_components())
    path = str(tmp_path / "walk.tarnio")
    net.save(path)
    mapped = TransportNetwork.load(path, mmap="auto")
    assert mapped.mapped and mapped._streets_bytes_read == 0
    assert TransportNetwork.load(path, mmap="auto", verify=True)._streets_bytes_read == streets_length(path)
    # Replacing the walking graph leaves an owned one.
    mapped.set_street_network(*two_components())
    assert not mapped.mapped


def test_a_mapped_file_changed_in_place_is_refused_before_any_read(saved, tmp_path):
    # Truncating or rewriting the file under a map would make the next read
    # of the mapped street arrays fault (the process dies of SIGBUS) or see
    # other bytes; every call refuses instead, and reads nothing.
    _, path = saved
    lines = run_capped(f"""
        import os, shutil, time
        from tarnio._tarnio import TransportNetwork
        S1, S2 = {S1!r}, {S2!r}
        calls = [
            lambda net: net._walk_matrix([S1, S2], [S2, S1]),
            lambda net: net._walking_edge_layer(),
            lambda net: net.access_stops(*S1),
            lambda net: net.route_between_coordinates(S1, S2, {DATE!r}, "07:55:00"),
            lambda net: net.travel_time_matrix_from_points([S1], [S2], {DATE!r}, "07:55:00"),
            lambda net: net.travel_time_matrix(["S1"], {DATE!r}, "07:55:00"),
            lambda net: net.save({str(tmp_path / "copy.tarnio")!r}),
            lambda net: net._artifact_checksum(),
            lambda net: net.set_transfers([]),
        ]
        original = open({path!r}, "rb").read()

        def changes(edit):
            # A fresh copy per case, mapped, then changed as `edit` says.
            target = {str(tmp_path / "mapped.tarnio")!r}
            shutil.copyfile({path!r}, target)
            net = TransportNetwork.load(target, mmap="require")
            time.sleep(0.05)  # past the clock tick of the copy's modification time
            edit(target)
            return net

        def truncate(target):
            os.truncate(target, len(original) - 1)

        def rewrite(target):
            with open(target, "r+b") as f:
                f.seek(len(original) - 4096)
                f.write(bytes(4096))

        def unlink(target):
            os.remove(target)

        for edit in (truncate, rewrite):
            for call in calls:
                print(edit.__name__, outcome(lambda: call(changes(edit))))
        print(os.path.exists({str(tmp_path / "copy.tarnio")!r}))
        # Removing the file leaves its mapped bytes in place.
        net = changes(unlink)
        print(all(outcome(lambda: call(net)) == "ok" for call in calls))
    """)
    mapped = str(tmp_path / "mapped.tarnio")
    refusal = (f"ValueError: '{mapped}' changed on disk while it was memory-mapped; replace a mapped artifact by "
               "renaming a new file over it, never rewrite it in place, and load it again")
    assert lines == [f"{edit} {refusal}" for edit in ("truncate", "rewrite") for _ in range(9)] + ["False", "True"]
