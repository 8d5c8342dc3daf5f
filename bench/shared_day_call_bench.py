"""Per-call CPU of small arrive-by and multicriteria matrices, where laying
out the service date can be a large share of the call: 10 origins (and 10
destinations, or --destinations) on one worker, on Porto Alegre (2019-05-13, around 13:00,
400 m crow-fly footpaths, crow-fly trip distances). Prints the median
process CPU milliseconds per call (pin the process with taskset for
one-core figures) and a digest of every answer, so that two builds can be
compared.

    python3 bench/shared_day_call_bench.py [data folder] [--calls N] [--destinations N] [--only NAME]
"""

import argparse
import os
import pathlib
import random

from bench_common import DEFAULT_DATA, priced_porto_alegre_network
from tbtr_call_bench import crow_fly_footpaths, per_call

DATE = "2019-05-13"


def call_forms(net, factors):
    """(name, run(origins, destinations)) per call form."""
    one = {"workers": 1}
    return [
        ("arrive-by stop matrix", lambda o, d: net._arrive_by_time_matrix(o, d, DATE, "13:30:00", **one)),
        ("arrive-by percentiles 10 min", lambda o, d: net._arrive_by_time_percentiles(
            o, d, DATE, "13:20:00", 600, [10, 50, 90], **one)),
        ("arrive-by matrix with access", lambda o, d: net._arrive_by_time_matrix_with_access(
            [[(s, 0)] for s in o], [[(s, 0)] for s in d], DATE, "13:30:00", **one)),
        ("arrive-by least cost 10 min", lambda o, d: net._arrive_by_least_cost_matrix(
            o, DATE, "13:20:00", 600, factors, to_stops=d, **one)),
        ("least cost pareto raptor 1 min", lambda o, d: net.least_cost_matrix(
            o, DATE, "13:00:00", 60, factors, to_stops=d, candidates="pareto", router="raptor", **one)),
        ("mc frontier raptor 1 min", lambda o, d: net.mc_frontier_matrix(
            o, d, DATE, "13:00:00", factors, 60, router="raptor")),
        # McTBTR without a precomputed set generates the date's set per call
        # (tens of seconds here), which the kept day does not change.
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data", nargs="?", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--calls", type=int, default=20)
    parser.add_argument("--destinations", type=int, default=10)
    parser.add_argument("--only", default=None, help="run only the call forms whose name contains this")
    args = parser.parse_args()
    priced = priced_porto_alegre_network(args.data)
    if priced is None:
        return
    net, factors = priced
    crow_fly_footpaths(net, 400.0)
    stops = [s[0] for s in net.stops]
    rng = random.Random(7)
    pairs = [(rng.sample(stops, 10), rng.sample(stops, args.destinations)) for _ in range(args.calls)]
    for name, run in call_forms(net, factors):
        if args.only is not None and args.only not in name:
            continue
        run(*pairs[0])  # warm: the first call of a date may lay it out
        ms, digest = per_call(pairs, lambda pair: run(*pair))
        print(f"{name:<34} {ms:9.3f} ms/call  {digest}  load {os.getloadavg()[0]:.1f}", flush=True)


if __name__ == "__main__":
    main()
