"""Worker scaling of travel_time_matrix on the Porto Alegre network (buses
and metro, 2019-05-13 at 13:00, inside the bus sample's 11:00-17:00 span):
the same matrix with 1, 2, 4 and 8 workers, RAPTOR and TBTR, each checked
equal to the one-worker matrix. Scaling only shows on a job of a second or
more on one worker: 4,010 origins over 4 departure slots is one. Each line
gives the load average beside it; run it on a quiet machine.

    python3 bench/matrix_scaling_bench.py [data folder] [origins] [slots]
"""

import os
import pathlib
import random
import sys
import time

import numpy as np

from bench_common import DEFAULT_DATA, porto_alegre_network

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
ORIGINS = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
SLOTS = int(sys.argv[3]) if len(sys.argv) > 3 else 1
DATE = "2019-05-13"
# Slots a quarter of an hour apart from 13:00.
DEPARTURES = [f"13:{15 * slot:02d}:00" for slot in range(SLOTS)]


def best_of(runs, call):
    best = float("inf")
    result = None
    for _ in range(runs):
        started = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - started)
    return best, result


def main():
    net = porto_alegre_network(DATA)
    if net is None:
        return
    net.compute_tbtr_transfers(DATE)
    stops = [s[0] for s in net.stops]
    origins = random.Random(1).choices(stops, k=ORIGINS)
    departure = DEPARTURES if SLOTS > 1 else DEPARTURES[0]
    for router in ("raptor", "tbtr"):
        one, reference = best_of(5, lambda: net.travel_time_matrix(origins, DATE, departure, router=router, workers=1))
        line = [f"{router:<6} 1 worker {one:6.3f} s"]
        for workers in (2, 4, 8):
            seconds, matrix = best_of(
                5, lambda: net.travel_time_matrix(origins, DATE, departure, router=router, workers=workers))
            assert np.array_equal(matrix, reference)
            line.append(f"{workers}: {one / seconds:4.2f}x")
        load = os.getloadavg()[0]
        print(f"travel_time_matrix, {len(origins)} origins x {SLOTS} slots: " + "  ".join(line) + f"  (load {load:.1f})")


if __name__ == "__main__":
    main()
