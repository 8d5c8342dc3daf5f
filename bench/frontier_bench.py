"""Multicriteria routes and frontiers on Porto Alegre at 13:00 with crow-fly
trip distances and emission factors per route type: milliseconds per query
of mc_route_between_stops on McRAPTOR and McTBTR (with the date's McTBTR set
cached) beside route_between_stops on the same pairs, at one departure and
over one hour; mc_frontier_table 200 x 200 over one hour on both engines
beside travel_time_matrix from the same origins; pareto_oracle on 20 pairs;
and the process's peak memory. The ratios the multicriteria searches are
held to come last.

    python3 bench/frontier_bench.py [data folder] [pairs]
"""

import pathlib
import random
import sys
import time

from bench_common import DEFAULT_DATA, peak_mib, priced_porto_alegre_network, timed

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
PAIRS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
DATE, DEPARTURE, HOUR = "2019-05-13", "13:00:00", 3600


def per_query_ms(calls):
    started = time.perf_counter()
    for call in calls:
        call()
    return 1000 * (time.perf_counter() - started) / len(calls)


def main():
    priced = priced_porto_alegre_network(DATA)
    if priced is None:
        return
    net, factors = priced
    _, set_seconds = timed(lambda: net.compute_mctbtr_transfers(DATE, factors))
    print(f"compute_mctbtr_transfers: {set_seconds:.1f} s")
    rng = random.Random(46)
    ids = [stop for stop, _, _ in net.stops]
    pairs = [tuple(rng.sample(ids, 2)) for _ in range(PAIRS)]

    times = {}
    for label, window in (("one departure", None), ("one hour", HOUR)):
        def mc(router, window=window):
            return per_query_ms([lambda a=a, b=b: net.mc_route_between_stops(a, b, DATE, DEPARTURE, factors,
                                                                                window=window, router=router,
                                                                                geometries=False)
                                 for a, b in pairs])
        plain = per_query_ms([lambda a=a, b=b: net.route_between_stops(a, b, DATE, DEPARTURE, window=window,
                                                                        geometries=False) for a, b in pairs])
        raptor, tbtr = mc("raptor"), mc("tbtr")
        times[label] = (plain, raptor, tbtr)
        print(f"{label}: route_between_stops {plain:.2f} ms, mc_route_between_stops McRAPTOR {raptor:.2f} ms, "
              f"McTBTR {tbtr:.2f} ms per query ({len(pairs)} pairs)")

    origins = [a for a, _ in pairs]
    destinations = [b for _, b in pairs]
    _, matrix_seconds = timed(lambda: net.travel_time_matrix(origins, DATE, DEPARTURE))
    print(f"travel_time_matrix {len(origins)} origins: {matrix_seconds:.2f} s")
    tables = {}
    for router in ("raptor", "tbtr"):
        table, seconds = timed(lambda router=router: net.mc_frontier_table(origins, destinations, DATE, DEPARTURE,
                                                                           factors, HOUR, router=router))
        tables[router] = seconds
        print(f"mc_frontier_table {len(origins)} x {len(destinations)} over one hour ({router}): {seconds:.2f} s, "
              f"{len(table['from_index'])} rows, {int(table['frontier'].sum())} on frontiers")

    oracle_pairs = pairs[:20]
    _, oracle_seconds = timed(lambda: [net.pareto_oracle(a, b, DATE, DEPARTURE, factors) for a, b in oracle_pairs])
    print(f"pareto_oracle: {1000 * oracle_seconds / len(oracle_pairs):.1f} ms per pair ({len(oracle_pairs)} pairs)")
    print(f"peak memory {peak_mib():.1f} MiB")

    for label, (plain, raptor, tbtr) in times.items():
        print(f"ratio {label}: McRAPTOR / route_between_stops {raptor / plain:.1f}x (aim <= 15x), "
              f"McTBTR / McRAPTOR {tbtr / raptor:.2f} (aim < 1)")
    print(f"ratio frontier table: McTBTR / McRAPTOR {tables['tbtr'] / tables['raptor']:.2f} (aim < 1), "
          f"McRAPTOR / travel_time_matrix {tables['raptor'] / matrix_seconds:.1f}x")


if __name__ == "__main__":
    main()
