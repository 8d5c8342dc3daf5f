"""Travel-cost matrix benchmark on the Porto Alegre network (buses and
metro, no footpaths) at 13:00 (the bus sample runs from 11:00 to 17:00):
crow-fly trip distances and one emission factor per route type, 1,000
origins; travel_cost_matrix beside travel_time_matrix from the same origins,
on RAPTOR and on TBTR (the date's transfer set cached first), on 1 worker
and on all; rows/s and peak memory, and the ratios the two aims are about.

    python3 bench/cost_matrix_bench.py [data folder]
"""

import pathlib
import random
import sys

import tarnio

from bench_common import DEFAULT_DATA, crow_fly_distances_and_factors, porto_alegre_network, rate_line, timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
DATE = "2019-05-13"
DEPARTURE = "13:00:00"


def measured(label, run, rows_of):
    result, seconds = timed(run)
    print(rate_line(label, seconds, rows_of(result), "rows"))
    return seconds


def main():
    net = porto_alegre_network(DATA)
    if net is None:
        return
    distances, factors = crow_fly_distances_and_factors(DATA)
    net.set_trip_distances(distances)
    _, tbtr_seconds = timed(lambda: net.compute_tbtr_transfers(DATE))
    stops = [s[0] for s in net.stops]
    origins = random.Random(1).choices(stops, k=1000)
    width = tarnio._tarnio._probe_workers()
    print(f"porto-alegre: {net.stop_count} stops, {net.trip_count} trips, TBTR set for {DATE} in "
          f"{tbtr_seconds:.1f} s; {len(origins)} origins at {DEPARTURE}")

    cells = len(origins) * net.stop_count
    seconds = {}
    for router in ("raptor", "tbtr"):
        for workers in (1, width):
            seconds[router, workers, "time"] = measured(
                f"travel_time_matrix {router} ({workers} workers)",
                lambda: net.travel_time_matrix(origins, DATE, DEPARTURE, router=router, workers=workers),
                lambda matrix: cells)
            seconds[router, workers, "cost"] = measured(
                f"travel_cost_matrix {router} ({workers} workers)",
                lambda: net.travel_cost_matrix(origins, DATE, DEPARTURE, factors, router=router, workers=workers),
                lambda result: len(result["from"]))
    print("ratios (time matrix rows/s counts every cell, reached or not):")
    for router in ("raptor", "tbtr"):
        for workers in (1, width):
            ratio = seconds[router, workers, "cost"] / seconds[router, workers, "time"]
            print(f"  cost / time, {router}, {workers} workers: {ratio:5.2f}x")
    for workers in (1, width):
        ratio = seconds["tbtr", workers, "cost"] / seconds["raptor", workers, "cost"]
        print(f"  TBTR cost / RAPTOR cost, {workers} workers: {ratio:5.2f}x")


if __name__ == "__main__":
    main()
