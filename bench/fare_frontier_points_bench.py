"""The point forms of the fare frontier tables against the stop forms, on
Porto Alegre over one hour from 13:00 with the bench's rule fares and its
eight-band zone structure (fare_frontier_bench.py): N hexagon centroids
against themselves, beside the stop forms from N stops to N stops; the
linking and the direct walks are timed apart and charged to the stop side,
as a stop table from a point's stops would need them too.

Each table prints its seconds, its cell count and a fingerprint (sha256 of
its columns), so runs before and after a change compare answer by answer;
then the point / (stop + linking and walks) ratio per form.

    python3 bench/fare_frontier_points_bench.py [data folder] [points] [walking seconds] [forms] [access]

points defaults to 40, walking seconds (max_walking_time of the links and
the direct walks) to 900, forms to "rule,zone". With "access" last, each
form also times the stop table from every stop the origin points reach on
foot (each once) to the same stops: what covering the points with the
stop form would take, a fair second reference when the walks are long.
"""

import csv
import hashlib
import random
import sys

from fare_frontier_bench import (CUTOFFS, DATA, DATE, DEPARTURE, WINDOW, per_origin,  # noqa: E402
                                 zone_structure)
from bench_common import install_walking_streets, priced_porto_alegre_network, timed  # noqa: E402
from poa_fares import rule_fares  # noqa: E402

POINTS = int(sys.argv[2]) if len(sys.argv) > 2 else 40
WALKING_SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 900.0
FORMS = sys.argv[4].split(",") if len(sys.argv) > 4 else ["rule", "zone"]
ACCESS_REFERENCE = len(sys.argv) > 5 and sys.argv[5] == "access"
COLUMNS = ("from_index", "to_index", "cutoff", "travel_time_s", "fare", "rides", "unsnapped_from", "unsnapped_to")


def fingerprint(result):
    digest = hashlib.sha256()
    for key in COLUMNS:
        if key in result:
            digest.update(f"{key}={result[key]!r};".encode())
    return digest.hexdigest()[:16]


def report(label, result, seconds, origins):
    per_origin(label, seconds, origins, len(result["from_index"]))
    print(f"  fingerprint {fingerprint(result)}")


def main():
    from tarnio.streets import walking_streets

    priced = priced_porto_alegre_network(DATA)
    if priced is None:
        return
    net, _ = priced
    structures = {"rule": rule_fares(net, DATA / "porto-alegre" / "fares_poa.zip"), "zone": zone_structure(net)}
    install_walking_streets(net, walking_streets(DATA / "porto-alegre" / "poa_osm.pbf", net))
    with open(DATA / "porto-alegre" / "poa_hexgrid.csv") as file:
        cells = [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]
    rng = random.Random(75)
    points = rng.sample(cells, POINTS)
    stops = [stop for stop, _, _ in net.stops]
    stop_origins, stop_destinations = rng.sample(stops, POINTS), rng.sample(stops, POINTS)
    walks = dict(max_walking_time=WALKING_SECONDS)
    print(f"porto-alegre: {POINTS} hexagon centroids x themselves, walks up to {WALKING_SECONDS:.0f} s, "
          f"{WINDOW} s from {DEPARTURE}, cutoffs {CUTOFFS}")
    links, link_seconds = timed(lambda: net._link_walking_stops(points, **walks))
    access_stops = sorted({stop for link in links if link for stop, _, _ in link})
    _, walk_seconds = timed(lambda: net._walk_matrix(points, points, **walks))
    per_origin(f"linking {POINTS} points", link_seconds, POINTS)
    per_origin(f"direct walks {POINTS} x {POINTS}", walk_seconds, POINTS)
    tables = {
        "rule": (net._fare_frontier_table_from_points, net._fare_frontier_table),
        "zone": (net._zone_fare_frontier_table_from_points, net._zone_fare_frontier_table),
    }
    ratios, access_ratios = {}, {}
    for form in FORMS:
        from_points, from_stops = tables[form]
        fares = structures[form]
        point_result, point_seconds = timed(
            lambda: from_points(points, points, DATE, DEPARTURE, WINDOW, fares, CUTOFFS, **walks))
        report(f"{form} point table, {POINTS} x {POINTS}", point_result, point_seconds, POINTS)
        stop_result, stop_seconds = timed(
            lambda: from_stops(stop_origins, stop_destinations, DATE, DEPARTURE, WINDOW, fares, CUTOFFS))
        report(f"{form} stop table, {POINTS} x {POINTS}", stop_result, stop_seconds, POINTS)
        ratios[form] = point_seconds / (stop_seconds + link_seconds + walk_seconds)
        if ACCESS_REFERENCE:
            access_result, access_seconds = timed(
                lambda: from_stops(access_stops, stop_destinations, DATE, DEPARTURE, WINDOW, fares, CUTOFFS))
            report(f"{form} stop table, {len(access_stops)} access stops x {POINTS}", access_result, access_seconds,
                   len(access_stops))
            access_ratios[form] = point_seconds / (access_seconds + link_seconds + walk_seconds)
    print("ratios:")
    for form, ratio in ratios.items():
        print(f"  {form} point form / (stop form + linking and walks): {ratio:7.2f}x")
    for form, ratio in access_ratios.items():
        print(f"  {form} point form / (stop form from the access stops + linking and walks): {ratio:7.2f}x")


if __name__ == "__main__":
    main()
