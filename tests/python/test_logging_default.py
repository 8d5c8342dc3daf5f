"""Without a dispatch of the caller's, `import tarnio` routes log records to
Python's logging; a caller's own dispatch takes over and starts silent. Each
case runs in a fresh interpreter because the first dispatch stays for the
process."""

import subprocess
import sys
import textwrap

import pytest

from conftest import write_feed_dir
from feeds import line_feed

PREAMBLE = """
import logging, sys
import tarnio

class Keep(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []
    def emit(self, record):
        self.records.append(record)

kept = Keep()
logging.getLogger("tarnio").addHandler(kept)
net = tarnio.TransportNetwork.from_gtfs([sys.argv[1]])
"""


def run(tmp_path, body):
    feed = write_feed_dir(tmp_path / "feed", line_feed())
    script = PREAMBLE + textwrap.dedent(body) + "\nprint('ok')\n"
    result = subprocess.run([sys.executable, "-c", script, str(feed)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().endswith("ok")
    return result


def test_records_reach_a_logging_handler_after_basic_config(tmp_path):
    result = run(tmp_path, """
        logging.basicConfig(level=logging.INFO)
        net.compute_tbtr_transfers("2024-05-06")
        built = [r for r in kept.records if r.name == "tarnio.build"]
        assert [r.levelno for r in built] == [logging.INFO], [(r.levelno, r.getMessage()) for r in kept.records]
        assert built[0].getMessage().startswith("precomputed the TBTR transfer set")
        assert built[0].tarnio_phase == "build.tbtr" and built[0].tarnio_elapsed >= 0.0
        assert built[0].tarnio_progress is None
    """)
    assert "INFO:tarnio.build:precomputed the TBTR transfer set" in result.stderr


@pytest.mark.parametrize("body", [
    # logging's own default level (WARNING) shows nothing of an INFO record.
    """
    net.compute_tbtr_transfers("2024-05-06")
    assert [r.levelno for r in kept.records if r.levelno < logging.WARNING] == []
    """,
    # A caller's dispatch takes over, silent until the caller sets a level.
    """
    mine = []
    tarnio.install_log_dispatch(lambda *record: mine.append(record))
    logging.getLogger().setLevel(logging.DEBUG)
    net.compute_tbtr_transfers("2024-05-06")
    assert mine == [] and kept.records == []
    tarnio.set_log_level(logging.INFO)
    net.compute_tbtr_transfers("2024-05-06")
    assert [record[0] for record in mine] == ["tarnio.build"] and kept.records == []
    """,
    # A level the caller sets holds for the logging route too.
    """
    logging.getLogger().setLevel(logging.DEBUG)
    tarnio.set_log_level(logging.DEBUG)
    net.compute_tbtr_transfers("2024-05-06")
    assert [r.levelno for r in kept.records if r.name == "tarnio.build"] == [logging.DEBUG, logging.INFO]
    """,
], ids=["logging-default-level", "own-dispatch", "caller-level"])
def test_the_route_to_logging_yields_to_the_caller(tmp_path, body):
    run(tmp_path, body)
