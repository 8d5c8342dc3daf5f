"""least_cost_matrix under zone fares on Porto Alegre (buses and metro, no
footpaths, 2019-05-13 from 13:00): one origin stop against 1,000 stops
over a window of departures (an hour unless told), objective="fare"
beside objective="emissions" on the same call otherwise. The zone
structure is the fare frontier bench's: eight longitude bands of equal
stop counts, a west ticket, an east ticket and one for every band, each
valid an hour. Under "fare" the rows are refined to the exact cheapest
zone fare, which is what this bench times.

With --band K the destinations are instead the stops of longitude band K
(0 west to 7 east, about 500), as an analyst asking about one district
would: there the cheapest fold drops most of the ridings no destination
can gain from.

Seconds per call, the process's peak memory, the fare/emissions ratio and
a fingerprint of each result that a faster refinement must leave
unchanged (with any --fare-workers).

    python3 bench/zone_least_cost_bench.py [data folder] [--window S] [--origins N] [--fare-workers N]
                                           [--fare-only] [--band K]
"""

import argparse
import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE)]

from bench_common import DEFAULT_DATA, peak_mib, priced_porto_alegre_network, timed  # noqa: E402
from fare_frontier_bench import zone_structure  # noqa: E402
from point_cost_bench import fingerprint  # noqa: E402

DATE = "2019-05-13"
DEPARTURE = "13:00:00"
DESTINATIONS = 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data", nargs="?", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--window", type=int, default=3600, help="seconds of departures from 13:00")
    parser.add_argument("--origins", type=int, default=1, help="origin stops, each timed against the same stops")
    parser.add_argument("--fare-workers", type=int, default=None)
    parser.add_argument("--fare-only", action="store_true", help="skip the emissions call")
    parser.add_argument("--band", type=int, default=None, help="destinations: every stop of this longitude band")
    args = parser.parse_args()

    priced = priced_porto_alegre_network(args.data)
    if priced is None:
        return
    net, factors = priced
    zones = zone_structure(net)
    stops = [stop for stop, _, _ in net.stops]
    rng = random.Random(75)
    destinations = rng.sample(stops, DESTINATIONS)
    origins = rng.sample(stops, args.origins)
    if args.band is not None:
        destinations = [stop for stop, zone in zip(stops, zones["stop_zone"]) if zone == args.band]
    print(f"porto-alegre: {net.stop_count} stops; {len(origins)} origin(s) x {len(destinations)} destinations, "
          f"{args.window} s from {DEPARTURE}, 8 zone bands, 3 products", flush=True)

    def run(origin, objective):
        return net.least_cost_matrix([origin], DATE, DEPARTURE, args.window, factors, objective=objective,
                                     fares=zones, to_stops=destinations, fare_workers=args.fare_workers)

    fare_total = emissions_total = 0.0
    for origin in origins:
        fare, fare_seconds = timed(lambda: run(origin, "fare"))
        fare_total += fare_seconds
        print(f"{origin:>12} fare      {fare_seconds:9.2f} s  {len(fare['from']):5d} rows  "
              f"fingerprint {fingerprint(fare)}  peak {peak_mib():7.1f} MiB", flush=True)
        if args.fare_only:
            continue
        emissions, emissions_seconds = timed(lambda: run(origin, "emissions"))
        emissions_total += emissions_seconds
        print(f"{origin:>12} emissions {emissions_seconds:9.2f} s  {len(emissions['from']):5d} rows  "
              f"fingerprint {fingerprint(emissions)}  peak {peak_mib():7.1f} MiB", flush=True)
    if not args.fare_only:
        print(f"fare / emissions: {fare_total / emissions_total:.2f}x (aim at most 2x)")


if __name__ == "__main__":
    main()
