"""Ctrl-C sent to a child interpreter in the middle of a long call."""

import os
import signal
import subprocess
import sys
import threading
import time

TESTS_FOLDER = os.path.dirname(os.path.abspath(__file__))


def interrupt_child(script, args, delay, hang=None):
    """Runs `script` in a child interpreter, waits for its first line of
    output, sends SIGINT `delay` seconds later and reads the line the child
    prints once the call ended (report_interruption prints it). Returns
    (first line's words, that line's words, seconds from the signal to that
    line, the rest of the output); the child must exit cleanly. The child
    imports the test helpers as the tests do. With `hang` (seconds), a
    child that has not answered that long after the signal is killed and
    the test fails: a call that never ends fails instead of stalling the
    run."""
    [(first, answer, answered)], rest = interrupt_child_rounds(script, args, [delay], hang)
    return first, answer, answered, rest


def interrupt_child_rounds(script, args, delays, hang=None):
    """interrupt_child for a child that runs one interrupted call per entry
    of `delays`, each announced by a line of its own and ended by the line
    report_interruption prints, nothing between them. The signal follows an
    announcement by its delay, or by delay(the announcement's words) seconds
    for a child that measures where to aim; `hang` as for interrupt_child.
    Returns a list of (announcement's words, answer's words, seconds from
    the signal to the answer) and the rest of the output."""
    path = os.pathsep.join(filter(None, [TESTS_FOLDER, os.environ.get("PYTHONPATH")]))
    rounds = []
    with subprocess.Popen([sys.executable, *subprocess._args_from_interpreter_flags(), "-c", script, *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          env={**os.environ, "PYTHONPATH": path}) as child:
        try:
            for delay in delays:
                first = child.stdout.readline().split()
                assert first, child.stderr.read()
                time.sleep(delay(first) if callable(delay) else delay)
                sent = time.monotonic()
                child.send_signal(signal.SIGINT)
                watchdog = threading.Timer(hang, child.kill) if hang is not None else None
                if watchdog is not None:
                    watchdog.start()
                answer = child.stdout.readline().split()
                answered = time.monotonic() - sent
                if watchdog is not None:
                    watchdog.cancel()
                    assert answer or answered < hang, f"no answer {hang} s after the signal: the call hung"
                rounds.append((first, answer, answered))
            rest = child.stdout.read()
            assert child.wait(timeout=60) == 0, child.stderr.read()
        finally:
            child.kill()
    return rounds, rest


def report_interruption(call):
    """For a child interpreter: runs call() and prints "finished" or
    "interrupted", each with the call's seconds, the line interrupt_child
    reads once the call ended."""
    start = time.monotonic()
    try:
        call()
        print("finished", time.monotonic() - start, flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic() - start, flush=True)


class AssemblyWatch:
    """For a child interpreter: the end of a batched call's searches (its last
    progress record), from where on the call turns its results into Python
    objects with the interpreter lock held. Once armed, it prints "assembling"
    and the projected length of that assembly there."""

    def __init__(self):
        from tarnio import install_log_dispatch, set_log_level

        self.searched = []
        self.projected = None
        install_log_dispatch(self.dispatch)
        set_log_level(20)

    def dispatch(self, target, level, message, phase, elapsed, progress):
        if progress is not None and progress[1] == progress[2]:
            self.searched.append(time.monotonic())
            if self.projected is not None:
                print("assembling", self.projected, flush=True)

    def arm(self, scale):
        """Projects the next call's assembly from the one of the call that
        just ended, the next being `scale` times as large."""
        self.projected = (time.monotonic() - self.searched[-1]) * scale
