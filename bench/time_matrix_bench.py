"""Travel-time matrix benchmark on the Porto Alegre network (buses and
metro): network build time, 1,000 origins at 08:00 on all cores with RAPTOR
and with TBTR, and a percentile run over a one-hour window.

    python3 bench/time_matrix_bench.py [data folder]
"""

import pathlib
import random
import sys
import time

import numpy as np

import tarnio

from bench_common import DEFAULT_DATA, peak_mib, porto_alegre_network
from bench_common import timed as bench_timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
DATE = "2019-05-13"


def timed(label, count, run):
    result, elapsed = bench_timed(run)
    print(f"{label:<44} {elapsed:7.3f} s  {count / elapsed:9.1f} origins/s  peak {peak_mib():7.1f} MiB")
    return result


def main():
    net, seconds = bench_timed(lambda: porto_alegre_network(DATA))
    if net is None:
        return
    print(f"from_gtfs: {net.stop_count} stops, {net.trip_count} trips in {seconds:.3f} s, "
          f"peak {peak_mib():.1f} MiB")
    stops = [s[0] for s in net.stops]
    origins = random.Random(1).choices(stops, k=1000)
    width = tarnio._tarnio._probe_workers()

    raptor = timed(f"travel_time_matrix RAPTOR ({width} workers)", len(origins),
                   lambda: net.travel_time_matrix(origins, DATE, "08:00:00", router="raptor"))
    started = time.perf_counter()
    net.compute_tbtr_transfers(DATE)
    print(f"compute_tbtr_transfers: {net.tbtr_transfer_count} transfers in {time.perf_counter() - started:.3f} s")
    tbtr = timed(f"travel_time_matrix TBTR ({width} workers)", len(origins),
                 lambda: net.travel_time_matrix(origins, DATE, "08:00:00", router="tbtr"))
    assert np.array_equal(raptor, tbtr)
    timed("travel_time_matrix RAPTOR (1 worker)", len(origins),
          lambda: net.travel_time_matrix(origins, DATE, "08:00:00", router="raptor", workers=1))
    subset = origins[:200]
    for router in ("raptor", "tbtr"):
        timed(f"travel_time_percentiles {router} 3600 s window", len(subset),
              lambda: net.travel_time_percentiles(subset, DATE, "08:00:00", 3600, [10, 50, 90], router=router))


if __name__ == "__main__":
    main()
