"""A dispatch that raises must change nothing. This runs in a fresh
interpreter because the first installed dispatch stays for the process."""

import subprocess
import sys
import textwrap


def test_raising_dispatch_changes_nothing():
    script = textwrap.dedent(
        """
        from tarnio import _tarnio
        calls = []
        def dispatch(*record):
            calls.append(record)
            raise RuntimeError("boom")
        _tarnio.install_log_dispatch(dispatch)
        _tarnio.set_log_level(0)
        assert _tarnio._probe_workers(2) == 2
        assert _tarnio._probe_workers(3) == 3
        assert len(calls) == 2, calls
        print("ok")
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
    assert "boom" not in result.stderr


def test_non_callable_dispatch_is_harmless():
    script = textwrap.dedent(
        """
        from tarnio import _tarnio
        _tarnio.install_log_dispatch(42)
        _tarnio.set_log_level(0)
        assert _tarnio._probe_workers(2) == 2
        print("ok")
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
