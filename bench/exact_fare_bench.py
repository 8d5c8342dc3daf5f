"""The rule-fare frontier table, exact and fast, on the São Paulo sample
(metro, CPTM rail and a few bus lines, frequency-based trips) at 07:30 over
a 600 s window to 20 destinations: seconds per origin for each discipline
and a fingerprint (sha256 over the result columns) of each, so that a run
before and a run after a change can be compared cell for cell.

The fares are a simple model of the city's: one fare type for the rail
network (metro and CPTM, transfers inside it free), one for buses (bus to
bus free), 4.40 a ride, and bus to rail or rail to bus 7.48 for both rides
within three hours, once a journey. The feed has no transfers.txt and its
lines meet only on foot: footpaths are walked over the OpenStreetMap
extract within --walk seconds (600 by default; needs osmium).

    python3 bench/exact_fare_bench.py [data folder] [--origins N] [--window S] [--walk S]
                                      [--departure HH:MM:SS] [--fast-only] [--each]

The origins and destinations are drawn with a fixed seed from the feed's
stops, the destinations first, so that the first N origins are the same
whatever N is.
"""

import argparse
import hashlib
import math
import pathlib
import random
import sys
import warnings

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE)]

from bench_common import DEFAULT_DATA, install_walking_streets, peak_mib, timed  # noqa: E402

import tarnio  # noqa: E402

DATE = "2019-05-13"  # a Monday inside the feed's calendar
CUTOFFS = [4.4, 7.48, 8.8, 12.0]
DESTINATIONS = 20
RAIL, BUS = 0, 1
RIDE, INTEGRATED = 4.40, 7.48


def sao_paulo_fares(net):
    """The rule tables above, in the order of net.routes (GTFS route types 1
    and 2 are rail, the others buses)."""
    types = [RAIL if route_type in (1, 2) else BUS for _, _, route_type in net.routes]
    return {"route_type": types, "route_fare": [RIDE] * len(types), "unlimited_transfers": [True, True],
            "allow_same_route": [False, False], "pair_fare": [math.nan, INTEGRATED, INTEGRATED, math.nan],
            "max_discounted_transfers": 1, "transfer_allowance": 10800.0, "fare_cap": math.nan}


def install_footpaths(net, pbf, seconds):
    """Footpaths walked over the extract's streets within `seconds`: the
    feed has no transfers, and its lines meet only on foot."""
    try:
        from tarnio.streets import walking_footpaths, walking_streets
    except ImportError:
        print("no osmium: the bench needs the footpaths")
        return False
    install_walking_streets(net, walking_streets(pbf, net))
    net.set_transfers(walking_footpaths(net, seconds))
    return True


def fingerprint(result):
    """A short digest of every column of a long-format result, in column order."""
    digest = hashlib.sha256()
    for name in sorted(result):
        digest.update(name.encode())
        column = result[name]
        digest.update(repr(column).encode() if isinstance(column, list) else column.tobytes())
    return digest.hexdigest()[:16]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data", nargs="?", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--origins", type=int, default=20)
    parser.add_argument("--window", type=int, default=600)
    parser.add_argument("--departure", default="07:30:00")
    parser.add_argument("--walk", type=float, default=600.0)
    parser.add_argument("--fast-only", action="store_true")
    parser.add_argument("--each", action="store_true", help="print every origin's seconds")
    args = parser.parse_args()
    feed = args.data / "sao-paulo" / "spo_gtfs.zip"
    if not feed.exists():
        print(f"no São Paulo feed under {args.data}")
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = tarnio.TransportNetwork.from_gtfs([str(feed)])
    if not install_footpaths(net, args.data / "sao-paulo" / "spo_osm.pbf", args.walk):
        return
    fares = sao_paulo_fares(net)
    stops = [stop for stop, _, _ in net.stops]
    rng = random.Random(75)
    destinations = rng.sample(stops, DESTINATIONS)
    origins = rng.sample(stops, len(stops))[:args.origins]
    print(f"sao-paulo: {net.stop_count} stops, {net.trip_count} trips; {len(origins)} origins x "
          f"{len(destinations)} destinations, {args.window} s from {args.departure}, cutoffs {CUTOFFS}")
    disciplines = [False] if args.fast_only else [False, True]
    for exact in disciplines:
        # Origin by origin, so that each one's time shows; the fingerprint
        # covers every origin's columns in order.
        digest = hashlib.sha256()
        seconds = []
        for origin in origins:
            result, took = timed(lambda: net._fare_frontier_table([origin], destinations, DATE, args.departure,
                                                                  args.window, fares, CUTOFFS, exact=exact))
            seconds.append(took)
            digest.update(fingerprint(result).encode())
        name = "exact" if exact else "fast (exact=False)"
        ordered = sorted(seconds)
        print(f"{name:<20} per origin: median {ordered[len(ordered) // 2]:7.3f} s  max {ordered[-1]:7.3f} s  "
              f"total {sum(seconds):8.2f} s  fingerprint {digest.hexdigest()[:16]}  peak {peak_mib():7.1f} MiB",
              flush=True)
        if args.each:
            print("  " + " ".join(f"{took:.3f}" for took in seconds))

if __name__ == "__main__":
    main()
