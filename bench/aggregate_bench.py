"""Accessibility aggregates on the Porto Alegre all-stops matrix (buses and
metro, about 4,000 x 4,000 cells at 13:00): opportunity sums with four
fields and three budgets under each decay, and the ten nearest
destinations, at one worker and at all.

The copy of the matrix (with the argument checks) and the parallel pass are
timed apart through the "... on N workers" record, which is delivered just
before the pass starts.

    python3 bench/aggregate_bench.py [data folder]
"""

import pathlib
import sys
import time

import numpy as np

from tarnio import _tarnio

from bench_common import DEFAULT_DATA, peak_mib, porto_alegre_network

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
DATE = "2019-05-13"
DECAYS = {"step": None, "linear": 600.0, "linear_cutoff": None, "exponential": 900.0, "logistic": 300.0}
BUDGETS = [900.0, 1800.0, 3600.0]
REPEATS = 3

pass_started = []


def on_record(target, level, message, phase, elapsed, progress):
    if message.endswith(" workers"):
        pass_started.append(time.perf_counter())


def timed(label, run):
    """Best of a few runs: (copy and checks, pass and result) in seconds."""
    best = None
    for _ in range(REPEATS):
        pass_started.clear()
        started = time.perf_counter()
        run()
        ended = time.perf_counter()
        split = (pass_started[0] - started, ended - pass_started[0])
        best = split if best is None or sum(split) < sum(best) else best
    print(f"{label:<46} copy {best[0] * 1000:7.1f} ms   pass {best[1] * 1000:7.1f} ms   peak {peak_mib():7.1f} MiB")


def main():
    net = porto_alegre_network(DATA)
    if net is None:
        return
    stops = [s[0] for s in net.stops]
    started = time.perf_counter()
    matrix = net.travel_time_matrix(stops, DATE, "13:00:00")
    print(f"travel_time_matrix {matrix.shape[0]} x {matrix.shape[1]}: {time.perf_counter() - started:.3f} s, "
          f"{(matrix != 4294967295).mean():.0%} reached, peak {peak_mib():.1f} MiB")
    opportunities = np.random.default_rng(1).random(matrix.shape[1] * 4) * 100

    _tarnio.install_log_dispatch(on_record)
    _tarnio.set_log_level(10)
    width = _tarnio._probe_workers()
    for workers in (1, None):
        shown = 1 if workers == 1 else width
        for decay, param in DECAYS.items():
            timed(f"opportunity sums {decay} ({shown} workers)",
                  lambda: _tarnio.aggregate_opportunity_sums(matrix, opportunities, 4, BUDGETS, decay, param,
                                                             workers))
        timed(f"nearest k=10 ({shown} workers)", lambda: _tarnio.aggregate_nearest(matrix, 10, None, workers))


if __name__ == "__main__":
    main()
