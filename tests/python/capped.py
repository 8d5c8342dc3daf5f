"""Running a snippet in a fresh interpreter whose address space is capped,
so that a call that asks for too much memory fails there (and the test with
it) instead of exhausting the machine, and one that blocks is killed."""

import os
import subprocess
import sys
import textwrap

CAP_BYTES = 3 << 30
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def under_sanitizer():
    """AddressSanitizer reserves terabytes of shadow memory, so it cannot run
    under an address-space cap; the sizes checked against the machine's
    memory still hold there."""
    return "libasan" in os.environ.get("LD_PRELOAD", "")


PRELUDE = """
import resource, sys
if {capped!r}:
    resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
sys.path[:0] = [{tests!r}, {python_tests!r}]
import warnings
warnings.simplefilter("ignore")
from tarnio import _tarnio


def peak_mib():
    # The most resident memory this program has used so far, in MiB. The
    # high-water mark of its own address space, not ru_maxrss: that one
    # survives exec and would report the size of the test process that
    # started this one.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024


def outcome(call):
    try:
        call()
    except BaseException as error:
        return type(error).__name__ + ": " + str(error)
    return "ok"
"""


def run_capped(body, timeout=60, cap=CAP_BYTES):
    """Runs `body` after the prelude and returns its standard output lines;
    the snippet reports through print(outcome(lambda: ...))."""
    prelude = PRELUDE.format(capped=not under_sanitizer(), cap=cap, tests=TESTS,
                             python_tests=os.path.join(TESTS, "python"))
    script = prelude + textwrap.dedent(body)
    # The interpreter's own flags are passed on (-S under the sanitizer
    # script), so the child imports the same extension as the tests.
    command = [sys.executable, *subprocess._args_from_interpreter_flags(), "-c", script]
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout.splitlines()
