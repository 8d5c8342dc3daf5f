"""Shared fixtures: one recording log dispatch for the whole session (the
first installation wins for the process), and writers for tiny GTFS feeds."""

import io
import pathlib
import threading
import zipfile

import pytest

from tarnio import _tarnio

SHARED_DATA = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "data"


class RecordingDispatch:
    def __init__(self):
        self._lock = threading.Lock()
        self.records = []
        # Called after each record, for tests that act while one is delivered.
        self.on_record = None

    def __call__(self, *record):
        with self._lock:
            self.records.append(record)
        if self.on_record is not None:
            self.on_record()

    def clear(self):
        with self._lock:
            self.records.clear()


_DISPATCH = RecordingDispatch()
_tarnio.install_log_dispatch(_DISPATCH)


@pytest.fixture
def log_records():
    """Records delivered while the test runs, at the level the test sets;
    the bridge is silenced again afterwards."""
    _DISPATCH.clear()
    yield _DISPATCH.records
    _tarnio.set_log_level(2**32 - 1)
    _DISPATCH.on_record = None
    _DISPATCH.clear()


@pytest.fixture
def on_record(log_records):
    """Sets a callable run after every delivered record."""
    def install(callback):
        _DISPATCH.on_record = callback
    return install


def write_feed_dir(folder, files):
    """Writes {file name: text or bytes} into a feed folder and returns its
    path."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for name, content in files.items():
        data = content if isinstance(content, bytes) else content.encode("utf-8")
        (folder / name).write_bytes(data)
    return folder


def write_feed_zip(path, files, prefix=""):
    """Writes {file name: text or bytes} into a ZIP archive (optionally inside a
    folder) and returns its path."""
    path = pathlib.Path(path)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in files.items():
            archive.writestr(prefix + name, text)
    path.write_bytes(buffer.getvalue())
    return path


# The suite fails on any warning it does not expect (pyproject.toml). A
# test that checks a warning asserts it with pytest.warns; a test whose
# inputs cause one of the library's warnings only as a side effect (no
# emission factors where emissions do not matter, points of random or real
# street graphs that fall on islands) takes the mark that ignores exactly
# that warning.
IGNORE_UNPRICED_TRIPS = pytest.mark.filterwarnings(
    r"ignore:\d+ of \d+ trips have no finite emission factor:UserWarning")
IGNORE_STREET_ISLANDS = pytest.mark.filterwarnings(
    r"ignore:\d+ of \d+ (origins|destinations)( and \d+ of \d+ destinations)? snapped onto street islands"
    ":UserWarning")


MISSING_DATA_REASON = "shared data not available"


def shared_data(*parts):
    """A path under ../shared/data, skipping the test when it is absent."""
    path = SHARED_DATA.joinpath(*parts)
    if not path.exists():
        pytest.skip(f"{MISSING_DATA_REASON}: {path}")
    return path


def pytest_terminal_summary(terminalreporter):
    """One line for the tests skipped because the real feeds are absent (a
    user's machine), so that they do not read as failures or go unnoticed."""
    def reason(report):
        return report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
    missing = [r for r in terminalreporter.stats.get("skipped", []) if MISSING_DATA_REASON in reason(r)]
    if missing:
        terminalreporter.write_line(
            f"{len(missing)} tests skipped: they run on the real feeds and extracts of {SHARED_DATA}, "
            "which this machine does not have")


def cascaded_faults(faults, first):
    """The overrides of faults[first] and of every later fault, an earlier
    one winning where two set the same argument: a call that applies them
    may report only the first fault. Each fault is (network name,
    overrides, error, message)."""
    overrides = {}
    for _, fault, _, _ in reversed(faults[first:]):
        overrides.update(fault)
    return overrides


def assert_call_fails(call, defaults, overrides, error, message):
    """Calls call(**defaults updated by overrides) and checks that it raises
    `error` whose text (a KeyError's argument) starts with `message` (any
    text when `message` is None)."""
    args = dict(defaults)
    args.update(overrides)
    with pytest.raises(error) as raised:
        call(**args)
    if message is not None:
        text = raised.value.args[0] if error is KeyError else str(raised.value)
        assert text.startswith(message), text


def assert_workers_agree(calls, log_records):
    """Runs each labelled call(workers) on 1 and on 8 workers: the results
    (dicts of arrays) are byte for byte the same and each run on 8 logs its
    "<label> on 8 workers" record. Returns the progress triples logged."""
    _tarnio.set_log_level(10)
    for label, call in calls.items():
        one, eight = call(1), call(8)
        assert all(one[k].tobytes() == eight[k].tobytes() for k in one)
        assert ("tarnio.matrix", 10, f"{label} on 8 workers", None, None, None) in log_records
    return [r[5] for r in log_records if r[1] == 20 and r[5] is not None]


def grid_with_streets(tmp_path_factory):
    """The grid feed (feeds.grid_feed) with a C-E footpath and a street
    along A-B-C."""
    from feeds import grid_feed
    from street_payloads import POINT_A, POINT_B, POINT_C, payload

    folder = write_feed_dir(tmp_path_factory.mktemp("grid_streets") / "feed", grid_feed())
    net = _tarnio.TransportNetwork.from_gtfs([str(folder)])
    net.set_transfers([("C", "E", 120, 150.0), ("E", "C", 120, 150.0)])
    links = [("A", 0, 0.0, 0.0), ("B", 1, 0.0, 0.0), ("C", 1, 1.0, 0.0)]
    net.set_street_network(*payload([POINT_A, POINT_B, POINT_C], [(0, 1), (1, 2)], links))
    return net
