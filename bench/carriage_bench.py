"""The carriage time matrix against the plain travel-time matrix on the same
stops and clock: Porto Alegre (2019-05-13, 13:00:00) and Canton Zug
(2021-05-04, 08:00:00; a one-year calendar, so most trips of a pattern do
not run and boarding goes through the day timetable). No footpaths, unknown
bikes_allowed taken as allowed; each origin seeds the carrying plane at its
stop and every destination stop is a walking egress, so both planes run.
Up to 1,000 origins to 1,000 destinations, on one worker and on all; then
one _carriage_route per call and the process's peak memory.

    python3 bench/carriage_bench.py [data folder]
"""

import os
import pathlib
import random
import sys
import warnings

import tarnio

from bench_common import DEFAULT_DATA, peak_mib, timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
FEEDS = {
    "Porto Alegre": (["porto-alegre/poa_eptc.zip", "porto-alegre/poa_trensurb.zip"], "2019-05-13", "13:00:00"),
    "Canton Zug": (["canton-zug/gtfs_ch_zg.zip"], "2021-05-04", "08:00:00"),
}
SIZE = 1000


def best_of(times, run):
    results = [timed(run) for _ in range(times)]
    return results[0][0], min(seconds for _, seconds in results)


def bench(name, paths, date, departure):
    if not all((DATA / p).exists() for p in paths):
        print(f"{name}: no data under {DATA}")
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(DATA / p) for p in paths])
    ids = [s[0] for s in net.stops]
    stops = random.Random(7).sample(ids, min(SIZE, len(ids)))
    carrying = [[(s, 0, False)] for s in stops]
    free = [[] for _ in stops]
    no_egress = [[] for _ in stops]
    walk_egress = [[(s, 0)] for s in stops]
    cores = len(os.sched_getaffinity(0))
    print(f"{name}: {len(stops)} origins x {len(stops)} destinations, {date} {departure}")
    for workers in (1, cores):
        _, raptor = best_of(3, lambda: net.travel_time_matrix(stops, date, departure, 7, router="raptor",
                                                                 workers=workers))
        _, carriage = best_of(3, lambda: net._carriage_time_matrix(carrying, free, no_egress, walk_egress, date,
                                                                     departure, 7, "allow", workers=workers))
        per = 1000 / len(stops)
        print(f"  {workers:2d} workers: travel_time_matrix {raptor * per:7.3f} ms/origin   "
              f"_carriage_time_matrix {carriage * per:7.3f} ms/origin   ratio {carriage / raptor:5.2f}")
    _, single = best_of(5, lambda: [net._carriage_route([(s, 0, False)], [], [], [(t, 0)], date, departure, 7,
                                                        "allow", False) for s, t in zip(stops[:50], stops[50:100])])
    print(f"  _carriage_route {single * 1000 / 50:7.3f} ms/call   peak {peak_mib():7.1f} MiB")


def main():
    for name, (paths, date, departure) in FEEDS.items():
        bench(name, paths, date, departure)


if __name__ == "__main__":
    main()
