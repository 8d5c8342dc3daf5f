"""An accessibility analysis on real data, step by step: streets and stops,
footpaths, a travel-time matrix between hexagon centroids, cumulative
opportunities within 30, 45 and 60 minutes, one route with its legs, and the
network saved and loaded back memory-mapped.

    python examples/accessibility.py PBF GTFS [GTFS ...] HEXGRID_CSV [--date YYYY-MM-DD] [--time HH:MM:SS]

For Porto Alegre (the files in ../shared/data/porto-alegre, or the r5r
sample data):

    python examples/accessibility.py poa_osm.pbf poa_eptc.zip poa_trensurb.zip poa_hexgrid.csv

HEXGRID_CSV has one row per cell with the columns id, lon, lat and one
column per kind of opportunity (population, schools, jobs, healthcare, ...;
a blank counts as none).
Needs the optional osmium package (pip install tarnio[osm]).
"""

import argparse
import csv
import pathlib
import tempfile
import time
import warnings

import numpy as np

import tarnio
from tarnio.streets import walking_footpaths, walking_streets

UNREACHABLE = 4294967295  # a cell no journey reaches
BUDGETS_MINUTES = [30, 45, 60]
WALKING = dict(walking_speed_kmph=3.6, max_walking_time=900.0)  # access, egress and direct walks: 15 minutes


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pbf", help="OpenStreetMap extract (.osm.pbf)")
    parser.add_argument("gtfs", nargs="+", help="GTFS feeds (folders or ZIP archives)")
    parser.add_argument("hexgrid", help="CSV of cells: id, lon, lat, then one column per opportunity")
    parser.add_argument("--date", default="2019-05-13", help="service date, inside the feeds' calendars")
    parser.add_argument("--time", default="13:00:00", help="departure time")
    return parser.parse_args()


def read_cells(path):
    """Cell ids, (latitude, longitude) points - tarnio takes points in that
    order - and the opportunity columns as a cells x fields array."""
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    fields = [name for name in rows[0] if name not in ("id", "lon", "lat")]
    points = [(float(row["lat"]), float(row["lon"])) for row in rows]
    counts = np.array([[float(row[name] or 0.0) for name in fields] for row in rows])  # blank: none
    return [row["id"] for row in rows], points, fields, counts


def clock(seconds):
    return f"{seconds // 3600:02d}:{seconds % 3600 // 60:02d}"


def step(text, started=[time.monotonic()]):
    now = time.monotonic()
    print(f"[{now - started[0]:6.1f} s] {text}")


def main():
    options = arguments()
    # logging.basicConfig(level=logging.INFO) would show the phases and the
    # progress of the long calls below.

    # 1. The transit network from the GTFS feeds. Ingest problems (repaired
    #    rows, interpolated stop times) arrive as warnings; count them here.
    with warnings.catch_warnings(record=True) as ingest:
        warnings.simplefilter("always")
        net = tarnio.TransportNetwork.from_gtfs(options.gtfs)
    step(f"{net.stop_count} stops, {net.trip_count} trips, {net.pattern_count} patterns "
         f"({len(ingest)} ingest warnings)")

    # 2. The walking streets from OpenStreetMap, stops linked onto them.
    payload = walking_streets(options.pbf, net)
    net.set_street_network(**payload)
    step(f"walking network: {len(payload['edges'])} edges, {len(payload['stop_links'])} stops linked")

    # 3. Stop-to-stop footpaths walked over those streets (10 minutes at most).
    footpaths = walking_footpaths(net, max_walking_time=600.0)
    net.set_transfers(footpaths)
    step(f"{net.transfer_count} footpaths")

    # 4. Travel times between every pair of cells, door to door. Seconds
    #    from the departure; UNREACHABLE where no journey arrives.
    ids, points, fields, counts = read_cells(options.hexgrid)
    result = net.travel_time_matrix_from_points(points, points, options.date, options.time, **WALKING)
    matrix = result["matrix"]
    reached = matrix != UNREACHABLE
    step(f"{matrix.shape[0]} x {matrix.shape[1]} travel-time matrix, {reached.mean():.1%} of the pairs reached, "
         f"median {np.median(matrix[reached]) / 60:.1f} min; "
         f"{len(result['unsnapped_from'])} cells farther than the snapping distance from a street")

    # 5. Cumulative opportunities: per cell, the opportunities reachable
    #    within each budget. Opportunities go in destination-major
    #    ([cell][field]); the sums come out [origin][budget * fields + field].
    budgets = [minutes * 60.0 for minutes in BUDGETS_MINUTES]
    sums = tarnio.aggregate_opportunity_sums(matrix, counts.ravel().tolist(), len(fields), budgets, "step", None)
    sums = sums.reshape(len(points), len(budgets), len(fields))
    population = counts[:, fields.index("population")] if "population" in fields else np.ones(len(points))
    print("  population-weighted mean of the opportunities reachable within")
    for b, minutes in enumerate(BUDGETS_MINUTES):
        shares = [np.average(sums[:, b, f], weights=population) / max(counts[:, f].sum(), 1.0)
                  for f in range(len(fields))]
        print(f"    {minutes} min: " + ", ".join(f"{name} {share:.1%}" for name, share in zip(fields, shares)))

    # 6. One route with its legs: from the most to the least accessible
    #    populated cell that transit reaches within the hour.
    jobs = sums[:, -1, fields.index("jobs")] if "jobs" in fields else sums[:, -1, 0]
    populated = np.flatnonzero(population > 0)
    best = populated[np.argmax(jobs[populated])]
    candidates = [d for d in populated[np.argsort(jobs[populated])] if matrix[best, d] <= budgets[-1]]
    origin, destination = points[best], points[candidates[0]]
    journeys = net.route_between_coordinates(origin, destination, options.date, options.time, **WALKING)
    step(f"route from cell {ids[best]} to cell {ids[candidates[0]]}: {len(journeys)} journey(s)")
    for journey in journeys[:1]:
        print(f"    departs {clock(journey['departure_s'])}, arrives {clock(journey['arrival_s'])}, "
              f"{journey['rides']} ride(s)")
        for leg in journey["legs"]:
            if leg["type"] == "transit":
                where = f"route {leg['route_short_name'] or leg['route_id']} from {leg['board_stop']} to " \
                        f"{leg['alight_stop']}"
            else:
                where = "to stop " + leg["to_stop"] if leg.get("to_stop") else "to the destination"
            print(f"      {clock(leg['departure_s'])}-{clock(leg['arrival_s'])} {leg['type']:<8} {where}")

    # 7. Save the network with everything installed on it, and load it back
    #    with the street arrays memory-mapped: the answers are the same.
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "network.tarnio"
        net.save(str(path))
        loaded = tarnio.TransportNetwork.load(str(path), mmap="auto")
        again = loaded.travel_time_matrix_from_points(points[:50], points, options.date, options.time, **WALKING)
        same = np.array_equal(again["matrix"], matrix[:50])
        step(f"saved {path.stat().st_size / 1e6:.1f} MB, loaded back (mapped: {loaded.mapped}), "
             f"same travel times: {same}")
        if not same:
            raise SystemExit("the loaded network answers differently")


if __name__ == "__main__":
    main()
