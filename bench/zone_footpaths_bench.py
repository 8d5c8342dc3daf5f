"""The zone-fare frontier table on Porto Alegre (buses and metro) with and
without the footpaths users install (tarnio.streets.walking_footpaths at
600 s; not transitively closed), from the same origins to the same
destinations at 13:00, on the eight longitude bands and three products of
bench/fare_frontier_bench.py.

Prints the seconds of each table, a sha256 over each table's arrays (equal
before and after a change that must not alter an answer) and the ratio of
the two.

    python3 bench/zone_footpaths_bench.py [data folder] [origins] [window s] [destinations]
"""

import hashlib
import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent / "tests"), str(HERE.parent / "tests" / "python")]

from bench_common import DEFAULT_DATA, peak_mib, porto_alegre_network, timed  # noqa: E402
from fare_frontier_bench import CUTOFFS, DATE, DEPARTURE, zone_structure  # noqa: E402
from mc_footpaths_bench import walking_footpaths_600  # noqa: E402

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
ORIGINS = int(sys.argv[2]) if len(sys.argv) > 2 else 4
WINDOW = int(sys.argv[3]) if len(sys.argv) > 3 else 600
DESTINATIONS = int(sys.argv[4]) if len(sys.argv) > 4 else 1000


def fingerprint(table):
    digest = hashlib.sha256()
    for key in sorted(table):
        digest.update(key.encode())
        digest.update(repr(list(table[key])).encode())
    return digest.hexdigest()[:16]


def run(net, origins, destinations, zones, label):
    table, seconds = timed(lambda: net._zone_fare_frontier_table(origins, destinations, DATE, DEPARTURE, WINDOW,
                                                                 zones, CUTOFFS))
    print(f"{label:<28} {seconds:8.2f} s  {seconds / len(origins) * 1000:9.1f} ms/origin  "
          f"{len(table['from_index']):8d} rows  sha256 {fingerprint(table)}  peak {peak_mib():7.1f} MiB")
    return seconds


def main():
    net = porto_alegre_network(DATA)
    if net is None:
        return
    footpaths = walking_footpaths_600(net)
    stops = [stop for stop, _, _ in net.stops]
    rng = random.Random(47)
    origins, destinations = rng.sample(stops, ORIGINS), rng.sample(stops, DESTINATIONS)
    zones = zone_structure(net)
    print(f"porto-alegre: {net.stop_count} stops; {len(origins)} origins x {len(destinations)} destinations, "
          f"{WINDOW} s from {DEPARTURE}, cutoffs {CUTOFFS}")
    without = run(net, origins, destinations, zones, "zone table, no footpaths")
    net.set_transfers(footpaths)
    print(f"{net.transfer_count} walking footpaths (600 s)")
    with_walks = run(net, origins, destinations, zones, "zone table, footpaths")
    print(f"ratio with / without footpaths: {with_walks / without:6.1f}x")


if __name__ == "__main__":
    main()
