"""Artifact paths given carelessly or by an attacker: names with a null byte,
special files, path objects, names that are not UTF-8, names at the file
system's length limit and staged names left behind by an earlier process."""

import errno
import os
import pathlib
import stat

import pytest

from tarnio._tarnio import TransportNetwork
from capped import run_capped
from conftest import write_feed_dir
from feeds import line_feed

MMAPS = ["off", "auto", "require"]


@pytest.fixture(autouse=True)
def mapping_allowed(monkeypatch):
    monkeypatch.delenv("DIRARU_ZADAVID_OVUD", raising=False)


@pytest.fixture
def net(tmp_path):
    return TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "feed", line_feed()))])


def staged_leftovers(folder):
    return [name for name in os.listdir(folder) if ".tmp-" in name]


def test_a_null_byte_is_refused_not_cut(net, tmp_path):
    net.save(str(tmp_path / "a.tarnio"))
    for path in [str(tmp_path / "a.tarnio") + "\0/x", os.fsencode(tmp_path / "a.tarnio") + b"\0"]:
        for mmap in MMAPS:
            with pytest.raises(ValueError, match=r"^embedded null byte$"):
                TransportNetwork.load(path, mmap=mmap)
    with pytest.raises(ValueError, match=r"^embedded null byte$"):
        net.save(str(tmp_path / "out") + "\0.tarnio")
    with pytest.raises(ValueError, match=r"^embedded null byte$"):
        TransportNetwork.from_gtfs([str(tmp_path / "feed") + "\0"])
    assert sorted(os.listdir(tmp_path)) == ["a.tarnio", "feed"]


def test_path_objects_and_names_that_are_not_utf8(net, tmp_path):
    by_object = tmp_path / "object.tarnio"
    net.save(by_object)
    assert TransportNetwork.load(by_object, mmap="auto").stops == net.stops
    assert TransportNetwork.from_gtfs([tmp_path / "feed"]).stops == net.stops
    # A name with a byte that is not UTF-8, given as bytes and as the str
    # the file system encoding decodes it to: the same file either way.
    raw = os.fsencode(tmp_path) + b"/net-\xff.tarnio"
    net.save(raw)
    assert os.listdir(os.fsencode(tmp_path)).count(b"net-\xff.tarnio") == 1
    for path in [raw, os.fsdecode(raw), pathlib.Path(os.fsdecode(raw))]:
        for mmap in MMAPS:
            assert TransportNetwork.load(path, mmap=mmap).stops == net.stops
    # Messages show such a name with replacement characters.
    with open(raw, "r+b") as f:
        f.write(b"\0")
    with pytest.raises(ValueError, match=r"net-\ufffd\.tarnio' is not a tarnio network artifact"):
        TransportNetwork.load(raw)
    for wrong in [1, None, ["x"]]:
        with pytest.raises(TypeError, match=r"^argument 'path': "):
            TransportNetwork.load(wrong)
        with pytest.raises(TypeError, match=r"^argument 'path': "):
            net.save(wrong)
    assert staged_leftovers(tmp_path) == []


def test_special_files_are_not_read(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)  # no writer: a plain open would block for ever
    folder = tmp_path / "folder"
    folder.mkdir()
    paths = [str(fifo), "/dev/zero", str(folder)]
    lines = run_capped(f"""
        for path in {paths!r}:
            for mmap in ("off", "auto"):
                print(outcome(lambda: _tarnio.TransportNetwork.load(path, mmap=mmap)))
    """, timeout=60)
    assert lines == [f"ValueError: '{path}' is not a regular file" for path in paths for _ in range(2)]


def test_a_save_onto_a_special_file_is_refused_before_anything_is_written(net, tmp_path):
    # Renaming the staged file over a FIFO, a directory or a link to one
    # would replace it (or fail only after the whole file was written).
    from tarnio._tarnio import StreetNetwork
    from street_network_grid import grid_payload

    streets = StreetNetwork(**grid_payload())
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    folder = tmp_path / "folder"
    folder.mkdir()
    link = tmp_path / "link"
    link.symlink_to(fifo)
    before = sorted(os.listdir(tmp_path))
    for path in [fifo, folder, link]:
        for save in [net.save, streets.save]:
            with pytest.raises(ValueError) as raised:
                save(str(path))
            assert str(raised.value) == f"'{path}' is not a regular file"
    assert sorted(os.listdir(tmp_path)) == before
    assert stat.S_ISFIFO(os.stat(fifo).st_mode) and os.path.islink(link) and os.listdir(folder) == []


def test_a_save_onto_a_symbolic_link_replaces_the_link_and_leaves_its_target(net, tmp_path):
    # The staged file is renamed over the link itself: the link, to a file or
    # to nothing, becomes the saved file, and what it pointed to is untouched.
    from tarnio._tarnio import StreetNetwork
    from street_network_grid import grid_payload

    streets = StreetNetwork(**grid_payload())
    target = tmp_path / "target"
    target.write_bytes(b"kept")
    for save, load in [(net.save, TransportNetwork.load), (streets.save, StreetNetwork.load)]:
        for name, points_to in [("to_file", target), ("dangling", tmp_path / "nowhere")]:
            link = tmp_path / name
            link.symlink_to(points_to)
            save(link)
            assert not link.is_symlink() and link.is_file()
            load(link)
            link.unlink()
    assert target.read_bytes() == b"kept" and not (tmp_path / "nowhere").exists()


def test_a_symbolic_link_loop_gives_the_operating_systems_error(tmp_path):
    from tarnio._tarnio import StreetNetwork

    (tmp_path / "a").symlink_to("b")
    (tmp_path / "b").symlink_to("a")
    (tmp_path / "self").symlink_to("self")
    for path in [tmp_path / "a", tmp_path / "self", tmp_path / "a" / "inside.tarnio"]:
        for load in [TransportNetwork.load, StreetNetwork.load]:
            for mmap in MMAPS:
                with pytest.raises(ValueError) as raised:
                    load(str(path), mmap=mmap)
                message = f"{os.strerror(errno.ELOOP)} (os error {errno.ELOOP})"
                if mmap == "require":
                    message = f"'{path}' cannot be memory-mapped ({message}) and mmap='require' forbids the owned " \
                              "fallback"
                assert str(raised.value) == message


def test_staged_names_left_behind_and_long_names(net, tmp_path):
    # A fresh process numbers its staged files from 0; files of a killed
    # earlier process with the same id hold the first names.
    target = tmp_path / "target.tarnio"
    lines = run_capped(f"""
        import os
        from conftest import write_feed_dir
        from feeds import line_feed
        target = {str(target)!r}
        for sequence in range(50):
            open(f"{{target}}.tmp-{{os.getpid()}}-{{sequence}}", "w").close()
        net = _tarnio.TransportNetwork.from_gtfs([{str(tmp_path / "feed")!r}])
        print(outcome(lambda: net.save(target)))
        print(_tarnio.TransportNetwork.load(target).stops == net.stops)
    """)
    assert lines == ["ok", "True"]
    assert len(staged_leftovers(tmp_path)) == 50  # other processes' files stay untouched
    limit = os.pathconf(tmp_path, "PC_NAME_MAX")
    for length in [limit - 4, limit]:
        folder = tmp_path / f"long{length}"
        folder.mkdir()
        path = folder / ("n" * length)
        net.save(path)
        net.save(path)  # over an existing file as well
        assert TransportNetwork.load(path, mmap="auto").stops == net.stops
        assert os.listdir(folder) == [path.name]


def test_street_network_paths_take_the_same_kinds_and_refuse_a_null_byte(tmp_path):
    from tarnio._tarnio import StreetNetwork
    from street_network_grid import grid_payload

    streets = StreetNetwork(**grid_payload())
    for path in [str(tmp_path / "s.tarnio"), tmp_path / "p.tarnio", os.fsencode(tmp_path) + b"/b-\xff.tarnio"]:
        streets.save(path)
        for mmap in MMAPS:
            assert StreetNetwork.load(path, mmap=mmap).edge_count == streets.edge_count
    saved = sorted(os.listdir(tmp_path))
    for path in [str(tmp_path / "streets") + "\0.tarnio", os.fsencode(tmp_path / "streets") + b"\0.tarnio"]:
        with pytest.raises(ValueError, match=r"^embedded null byte$"):
            streets.save(path)
        for mmap in MMAPS:
            with pytest.raises(ValueError, match=r"^embedded null byte$"):
                StreetNetwork.load(path, mmap=mmap)
    for wrong in [1, None, ["x"]]:
        with pytest.raises(TypeError, match=r"^argument 'path': "):
            StreetNetwork.load(wrong)
        with pytest.raises(TypeError, match=r"^argument 'path': "):
            streets.save(wrong)
    assert sorted(os.listdir(tmp_path)) == saved
    assert staged_leftovers(tmp_path) == []
