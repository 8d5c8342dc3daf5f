"""Fare frontier tables on Porto Alegre (buses and metro, no footpaths),
over one hour of departures from 13:00, with the city's fares converted
from fares_poa.zip (the tests' converter) and the cutoffs 4.8, 7.2, 8.37,
9.6 and 12.0:

- the rule table, exact and fast, 100 origins x 1,000 destinations, beside
  least_cost_matrix(objective="fare") from the same origins over the same
  hour (when this build has no least_cost_matrix, travel_cost_matrix at the
  hour's 60 minute marks stands in: one single-criterion search per
  departure, as the least-cost fold runs one per candidate departure);
- the zone table on a synthetic structure, eight zones by longitude band
  and three products, from the same origins (fewer with the second
  argument);
- the point form on 300 hexagon centroids, beside the stop form for 300
  origins; the linking and the direct walks are timed apart. Walks are held
  to 15 minutes: with the default two hours a point links to most of the
  city's stops, and every boarding at any of them, less its walk, becomes
  a departure the frontier runs a pass at.

Seconds per origin and the process's peak memory, then the ratios the aims
are about.

    python3 bench/fare_frontier_bench.py [data folder] [zone origins]
"""

import csv
import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent / "tests"), str(HERE.parent / "tests" / "python")]

from bench_common import (DEFAULT_DATA, install_walking_streets,  # noqa: E402
                          peak_mib, priced_porto_alegre_network, timed)
from poa_fares import rule_fares  # noqa: E402

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
DATE = "2019-05-13"
DEPARTURE = "13:00:00"
WINDOW = 3600
CUTOFFS = [4.8, 7.2, 8.37, 9.6, 12.0]
ALL_ZONES = 0xFF
POINT_WALKS = dict(max_walking_time=900.0)


def per_origin(label, seconds, origins, cells=None):
    extra = f"  {cells:9d} cells" if cells is not None else ""
    print(f"{label:<52} {seconds:8.2f} s  {seconds / origins * 1000:9.1f} ms/origin{extra}  "
          f"peak {peak_mib():7.1f} MiB")
    return seconds / origins


def zone_structure(net):
    """Eight longitude bands of equal stop counts; a west ticket (bands 0-3),
    an east ticket (bands 4-7) and one for all bands, each valid an hour."""
    longitudes = sorted(lon for _, _, lon in net.stops if lon is not None)
    bounds = [longitudes[len(longitudes) * k // 8] for k in range(1, 8)]
    stop_zone = [4294967295 if lon is None else sum(lon >= bound for bound in bounds) for _, _, lon in net.stops]
    products = [(4.8, 0x0F, 3600.0, 4294967295), (4.8, 0xF0, 3600.0, 4294967295),
                (8.37, ALL_ZONES, 3600.0, 4294967295)]
    return {"stop_zone": stop_zone, "products": products}


def comparison(net, origins, destinations, fares):
    """The least-cost matrix over the hour, or its stand-in."""
    if hasattr(net, "least_cost_matrix"):
        return "least_cost_matrix(objective=\"fare\")", lambda: net.least_cost_matrix(
            origins, DATE, DEPARTURE, WINDOW, [], objective="fare", fares=fares, to_stops=destinations)
    marks = [f"13:{minute:02d}:00" for minute in range(60)]
    return "travel_cost_matrix x 60 minute marks (stand-in)", lambda: net.travel_cost_matrix(
        origins, DATE, marks, [], fares=fares, to_stops=destinations)


def main():
    # Read here, not on import: the benches that import this one take
    # arguments of their own.
    zone_origin_count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    priced = priced_porto_alegre_network(DATA)
    if priced is None:
        return
    net, _ = priced
    fares = rule_fares(net, DATA / "porto-alegre" / "fares_poa.zip")
    stops = [stop for stop, _, _ in net.stops]
    rng = random.Random(47)
    origins, destinations = rng.sample(stops, 100), rng.sample(stops, 1000)
    print(f"porto-alegre: {net.stop_count} stops; {len(origins)} origins x {len(destinations)} destinations, "
          f"{WINDOW} s from {DEPARTURE}, cutoffs {CUTOFFS}")

    def table(chosen, exact):
        return net._fare_frontier_table(chosen, destinations, DATE, DEPARTURE, WINDOW, fares, CUTOFFS, exact=exact)

    exact, seconds = timed(lambda: table(origins, True))
    exact_ms = per_origin("rule table, exact", seconds, len(origins), len(exact["from_index"]))
    fast, seconds = timed(lambda: table(origins, False))
    fast_ms = per_origin("rule table, fast (exact=False)", seconds, len(origins), len(fast["from_index"]))
    label, run = comparison(net, origins, destinations, fares)
    _, seconds = timed(run)
    least_ms = per_origin(label, seconds, len(origins))

    zones = zone_structure(net)
    zone_origins = origins[:zone_origin_count]
    zone, seconds = timed(lambda: net._zone_fare_frontier_table(zone_origins, destinations, DATE, DEPARTURE, WINDOW,
                                                                zones, CUTOFFS))
    zone_ms = per_origin(f"zone table, 8 bands, 3 products ({len(zone_origins)} origins)", seconds,
                         len(zone_origins), len(zone["from_index"]))

    points_ratio = point_forms(net, fares, stops, rng)
    print("ratios:")
    print(f"  exact rule table / {label}: {exact_ms / least_ms:6.1f}x (aim at most 15x)")
    print(f"  fast / exact: {fast_ms / exact_ms:6.2f}x (aim at most 1x)")
    print(f"  zone table / exact rule table: {zone_ms / exact_ms:6.1f}x")
    if points_ratio is not None:
        print(f"  point form / (stop form + linking and walks): {points_ratio:6.2f}x (aim at most 1.5x)")


def point_forms(net, fares, stops, rng, count=300):
    try:
        from tarnio.streets import walking_streets
    except ImportError:
        print("no osmium: point forms skipped")
        return None
    install_walking_streets(net, walking_streets(DATA / "porto-alegre" / "poa_osm.pbf", net))
    with open(DATA / "porto-alegre" / "poa_hexgrid.csv") as file:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    points = rng.sample(cells, count)
    _, link_seconds = timed(lambda: net._link_walking_stops(points, **POINT_WALKS))
    _, walk_seconds = timed(lambda: net._walk_matrix(points, points, **POINT_WALKS))
    per_origin(f"linking {count} points", link_seconds, len(points))
    per_origin(f"direct walks {count} x {count}", walk_seconds, len(points))
    result, point_seconds = timed(lambda: net._fare_frontier_table_from_points(
        points, points, DATE, DEPARTURE, WINDOW, fares, CUTOFFS, **POINT_WALKS))
    per_origin(f"point table, exact, {count} x {count}", point_seconds, len(points), len(result["from_index"]))
    print(f"  unsnapped: {len(result['unsnapped_from'])} of {len(points)}")
    stop_origins = rng.sample(stops, len(points))
    stop_result, stop_seconds = timed(lambda: net._fare_frontier_table(
        stop_origins, rng.sample(stops, len(points)), DATE, DEPARTURE, WINDOW, fares, CUTOFFS))
    per_origin(f"stop table, exact, {count} x {count}", stop_seconds, len(points), len(stop_result["from_index"]))
    return point_seconds / (stop_seconds + link_seconds + walk_seconds)


if __name__ == "__main__":
    main()
