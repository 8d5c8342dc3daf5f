"""The figures of the analyst's guide (docs/guide.md), on Porto Alegre's
1,227 hexagon centroids and its OpenStreetMap extract:

- precompute: the wall time of each precomputation (a date's TBTR set, the
  ("bicycle", 600 s) rental set, a whole-day ULTRA set) and how many log
  records each emits at DEBUG while it runs;
- rows N: in a child process, StreetNetwork.cost_matrix by bicycle from N
  centroids to all of them within 1,800 s with geometries and street_edges,
  its rows and the peak memory of the process beside the same process
  without the call (run with two values of N for the cost of a row);
- door: travel_time_matrix_from_points between all centroids at 900 s
  walking, once over the 600 s walking footpaths and once over a whole-day
  ULTRA set, and how many cells each reaches that the other does not.

    python3 bench/analyst_guide_bench.py precompute|rows N|door [data folder]
"""

import csv
import logging
import resource
import sys
import warnings

import numpy as np

import tarnio
from tarnio.streets import multimodal_streets, walking_footpaths, walking_streets

from bench_common import DEFAULT_DATA, install_walking_streets, porto_alegre_network, timed

DATE = "2019-05-13"
DEPARTURE = "13:00:00"
UNREACHABLE = 4294967295


def centroids(data):
    with open(data / "porto-alegre" / "poa_hexgrid.csv", newline="") as file:
        return [(float(row["lat"]), float(row["lon"])) for row in csv.DictReader(file)]


class Counter(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.count = 0

    def emit(self, record):
        self.count += 1


def precompute(data):
    pbf = data / "porto-alegre" / "poa_osm.pbf"
    net = porto_alegre_network(data)
    install_walking_streets(net, walking_streets(pbf, net))
    net.set_transfers(walking_footpaths(net, 600.0))
    net.set_multimodal_streets(**multimodal_streets(pbf, ["walk", "bicycle"]))
    counter = Counter()
    logging.getLogger("tarnio").addHandler(counter)
    tarnio.set_log_level(logging.DEBUG)
    for label, run in (("TBTR set, one date", lambda: net.compute_tbtr_transfers(DATE)),
                       ("rental set (bicycle, 600 s)", lambda: net._compute_mode_transfers("bicycle", 600.0)),
                       ("ULTRA set, whole day", lambda: net.compute_ultra_shortcuts())):
        counter.count = 0
        _, seconds = timed(run)
        print(f"{label:<32} {seconds:8.1f} s  {counter.count} log records while it ran")


def rows(data, origin_count):
    payload = multimodal_streets(data / "porto-alegre" / "poa_osm.pbf", ["walk", "bicycle"])
    payload.pop("modes")
    streets = tarnio.StreetNetwork(**payload)
    points = centroids(data)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        result, seconds = timed(lambda: streets.cost_matrix(points[:origin_count], points, "bicycle", 1800.0, 400.0,
                                                            True, street_edges=True))
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    pieces = sum(len(cell) for cell in result["street_edges"])
    shape_bytes = sum(len(shape) for shape in result["geometry"])
    print(f"{origin_count} origins x {len(points)}: {len(result['from'])} rows, {pieces} street pieces, "
          f"{shape_bytes / 2**20:.1f} MiB of WKB; {seconds:.1f} s; peak {before:.0f} MiB before the call, "
          f"{peak:.0f} MiB after")


def door(data):
    pbf = data / "porto-alegre" / "poa_osm.pbf"
    net = porto_alegre_network(data)
    install_walking_streets(net, walking_streets(pbf, net))
    net.set_transfers(walking_footpaths(net, 600.0))
    points = centroids(data)
    walking = dict(max_walking_time=900.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        footpaths, seconds = timed(lambda: net.travel_time_matrix_from_points(points, points, DATE, DEPARTURE,
                                                                              **walking)["matrix"])
        print(f"footpaths: {seconds:.1f} s")
        _, seconds = timed(lambda: net.compute_ultra_shortcuts())
        print(f"ULTRA set: {seconds:.1f} s")
        ultra, seconds = timed(lambda: net.travel_time_matrix_from_points(points, points, DATE, DEPARTURE,
                                                                          **walking)["matrix"])
        print(f"ULTRA: {seconds:.1f} s")
    by_footpaths, by_ultra = footpaths != UNREACHABLE, ultra != UNREACHABLE
    both = by_footpaths & by_ultra
    print(f"{len(points)}^2 cells: {int(by_footpaths.sum())} reached over footpaths, {int(by_ultra.sum())} over "
          f"ULTRA; {int((by_footpaths & ~by_ultra).sum())} with footpaths only, "
          f"{int((by_ultra & ~by_footpaths).sum())} with ULTRA only; of the cells both reach, "
          f"{int((footpaths[both] < ultra[both]).sum())} faster over footpaths, "
          f"{int((ultra[both] < footpaths[both]).sum())} faster over ULTRA")


def main():
    what = sys.argv[1]
    rest = sys.argv[2:]
    if what == "rows":
        origin_count, rest = int(rest[0]), rest[1:]
    data = DEFAULT_DATA if not rest else __import__("pathlib").Path(rest[0])
    if not (data / "porto-alegre" / "poa_hexgrid.csv").exists():
        print(f"no Porto Alegre data under {data}")
        return
    if what == "precompute":
        precompute(data)
    elif what == "rows":
        rows(data, origin_count)
    else:
        door(data)


if __name__ == "__main__":
    main()
