"""The zone-fare frontier table's cost against the number of zone products,
on a three-stop line (A-B-C every five minutes, one zone) over an hour of
departures: one origin, every stop a destination, up to seven transfers.

Three product lists of each size:
- "one class": the same validity and ride allowance, the prices all
  different; one product serves every journey the others serve, so the
  search should cost about what a single product costs;
- "8 classes": validities of 15 to 120 minutes and two ride allowances,
  prices drawn at random: eight (validity, legs) classes however many
  products there are;
- "distinct": price and validity rising together, no product serving what
  another does: every product a class of its own (the sizes here are
  smaller, since every class really is a different ticket).

Seconds per call and the ratio to the previous size.

    python3 bench/zone_products_bench.py [largest size] [largest distinct size]
"""

import pathlib
import random
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent / "tests"), str(HERE.parent / "tests" / "python")]

from bench_common import peak_mib, timed  # noqa: E402
from conftest import write_feed_dir  # noqa: E402
from feeds import line_feed  # noqa: E402

import tarnio  # noqa: E402

LARGEST = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
LARGEST_DISTINCT = int(sys.argv[2]) if len(sys.argv) > 2 else 400
UNLIMITED = 4294967295
ALL_ZONES = 0b1


def network(folder):
    trips = [(f"T{k}", f"{7 + k * 5 // 60:02d}:{k * 5 % 60:02d}:00") for k in range(36)]
    feed = write_feed_dir(folder / "feed", line_feed(stops=("A", "B", "C"), trips=trips, step=300))
    return tarnio.TransportNetwork.from_gtfs([str(feed)])


def one_class(count, rng):
    return [(1.0 + rng.random(), ALL_ZONES, 3600.0, UNLIMITED) for _ in range(count)]


def eight_classes(count, rng):
    return [(1.0 + rng.random(), ALL_ZONES, 900.0 * (1 + k % 4), (2, UNLIMITED)[k // 4 % 2]) for k in range(count)]


def distinct(count, rng):
    return [(1.0 + k / count, ALL_ZONES, 600.0 + k, UNLIMITED) for k in range(count)]


def run(net, products):
    fares = {"stop_zone": [0, 0, 0], "products": products}
    return net._zone_fare_frontier_table(["A"], ["A", "B", "C"], "2024-05-06", "07:00:00", 3600, fares,
                                         [2.0, 4.0, 8.0])


def main():
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as folder:
        net = network(pathlib.Path(folder))
        for label, make, sizes in [("one class", one_class, [250, 1000, 4000, 16000, 200000]),
                                   ("8 classes", eight_classes, [250, 1000, 4000, 16000, 200000]),
                                   ("distinct", distinct, [50, 100, 200, 400])]:
            previous = None
            for size in sizes:
                if size > (LARGEST_DISTINCT if label == "distinct" else LARGEST):
                    break
                result, seconds = timed(lambda: run(net, make(size, rng)))
                ratio = f"{seconds / previous:6.1f}x" if previous else "       "
                print(f"{label:<10} {size:7d} products {seconds:9.3f} s {ratio}  {len(result['fare']):4d} cells  "
                      f"peak {peak_mib():7.1f} MiB", flush=True)
                previous = seconds


if __name__ == "__main__":
    main()
