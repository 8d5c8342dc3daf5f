"""Priced rows against the time matrices on Porto Alegre (buses and metro, at
13:00, while the bus sample runs) with the footpaths a user installs:
`walking_footpaths(net, seconds)` over the OpenStreetMap walking streets,
whose transitive flag is cleared (a walk A -> B and B -> C need not give
A -> C, so a journey walks at most one footpath between two rides).

From the same origins, travel_cost_matrix's travel times, on RAPTOR and on
TBTR, cell by cell against travel_time_matrix on the same router: the cells
whose times differ, the reached cells without a row and the rows of
unreached cells (all 0 when the priced rows follow the footpath rule of the
time searches). Then least_cost_matrix over an hour on both routers: the
cells reached at the departure that get no row (0: every journey from the
departure is one of the window's). Each call's seconds.

    python3 bench/priced_rows_footpaths_bench.py [data folder] [origins] [footpath seconds]
"""

import pathlib
import random
import sys

import numpy as np

from bench_common import DEFAULT_DATA, crow_fly_distances_and_factors, porto_alegre_with_extract, timed
from tarnio.streets import walking_footpaths, walking_streets

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
ORIGINS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
FOOTPATH_SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 600.0
DATE = "2019-05-13"
DEPARTURE = "13:00:00"
WINDOW = 3600
UNREACHABLE = 4294967295


def cell_differences(times, rows):
    """(cells whose times differ, reached cells without a row, rows of
    unreached cells) of priced rows against a time matrix."""
    reached = times != UNREACHABLE
    priced = np.zeros_like(reached)
    priced[rows["from"], rows["to"]] = True
    differing = int((times[rows["from"], rows["to"]] != rows["travel_time_s"]).sum())
    return differing, int((reached & ~priced).sum()), int((priced & ~reached).sum())


def main():
    found = porto_alegre_with_extract(DATA)
    if found is None:
        return
    net, pbf = found
    distances, factors = crow_fly_distances_and_factors(DATA)
    net.set_trip_distances(distances)
    net.set_street_network(**walking_streets(pbf, net))
    net.set_transfers(walking_footpaths(net, max_walking_time=FOOTPATH_SECONDS))
    stops = [s[0] for s in net.stops]
    origins = random.Random(3).sample(stops, ORIGINS)
    print(f"porto-alegre: {net.stop_count} stops, {net.transfer_count} footpaths of at most {FOOTPATH_SECONDS:.0f} s "
          f"(flag cleared, as installed); {len(origins)} origins at {DEPARTURE}")
    for router in ("raptor", "tbtr"):
        times, time_seconds = timed(lambda: net.travel_time_matrix(origins, DATE, DEPARTURE, router=router))
        rows, cost_seconds = timed(lambda: net.travel_cost_matrix(origins, DATE, DEPARTURE, factors, router=router))
        differing, missing, extra = cell_differences(times, rows)
        print(f"  {router:6} travel_cost_matrix: {len(rows['from'])} rows in {cost_seconds:.2f} s "
              f"(time matrix {time_seconds:.2f} s, {int((times != UNREACHABLE).sum())} reached cells); "
              f"times differing {differing}, reached without a row {missing}, rows of unreached cells {extra}")
        least, least_seconds = timed(lambda: net.least_cost_matrix(origins, DATE, DEPARTURE, WINDOW, factors,
                                                                   router=router))
        reached = times != UNREACHABLE
        priced = np.zeros_like(reached)
        priced[least["from"], least["to"]] = True
        print(f"  {router:6} least_cost_matrix (1 h): {len(least['from'])} rows in {least_seconds:.2f} s; "
              f"cells reached at {DEPARTURE} without a row {int((reached & ~priced).sum())}")


if __name__ == "__main__":
    main()
