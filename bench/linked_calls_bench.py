"""Per-call cost of the small street calls an analyst runs once per point,
once the stops are linked: on Porto Alegre with walking streets, 600 s
footpaths and walking and bicycle multimodal streets, every one of the
calls below is made once (linking the stops per mode), then timed over 123
hexagon centroids (every tenth), one call at a time:

- _street_access_seconds(lat, lon, "walk", 600) and
  _street_egress_seconds(lat, lon, "bicycle", 600),
- _catchment_directed_field(point, [], mode, 900, 200) for "walk" and
  "wheelchair", beside _catchment_walk_field(point, [], 1.0, 900, 200),
- _link_walking_stops([point], max_walking_time=900) and
  _walk_matrix([point], [point], max_walking_time=900).

Each child process times every call over the points in nine rounds and
keeps the fastest round's mean (a busy machine only ever adds time); each
figure is microseconds per call, the median of that over the children.

    python3 bench/linked_calls_bench.py [data folder] [--rounds N] [--compare PYTHON ...] [--cpus LIST]

--rounds is the number of children per interpreter. With --compare every
interpreter (say a build of the previous release and today's) runs the
same measurement, the interpreters' children alternating, and the table
shows each one's figures side by side with the ratio of the last to the
first. --cpus pins every child to those processors (taskset -c LIST).
"""

import argparse
import csv
import json
import pathlib
import statistics
import subprocess
import sys
import time

CALLS = [
    ("_street_access_seconds walk", lambda net, p: net._street_access_seconds(p[0], p[1], "walk", 600.0)),
    ("_street_egress_seconds bicycle", lambda net, p: net._street_egress_seconds(p[0], p[1], "bicycle", 600.0)),
    ("_catchment_directed_field walk", lambda net, p: net._catchment_directed_field(p, [], "walk", 900.0, 200.0)),
    ("_catchment_directed_field wheelchair",
     lambda net, p: net._catchment_directed_field(p, [], "wheelchair", 900.0, 200.0)),
    ("_catchment_walk_field", lambda net, p: net._catchment_walk_field(p, [], 1.0, 900.0, 200.0)),
    ("_link_walking_stops 1 point", lambda net, p: net._link_walking_stops([p], max_walking_time=900.0)),
    ("_walk_matrix 1 x 1", lambda net, p: net._walk_matrix([p], [p], max_walking_time=900.0)),
]
POINT_STEP = 10
CHILD_ROUNDS = 9


def network_and_points(data):
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    from bench_common import install_both_street_payloads, porto_alegre_with_extract

    net, pbf = porto_alegre_with_extract(data)
    install_both_street_payloads(net, pbf, ["walk", "bicycle"])
    with open(data / "porto-alegre" / "poa_hexgrid.csv", newline="") as f:
        centroids = [(float(r["lat"]), float(r["lon"])) for r in csv.DictReader(f)]
    return net, centroids[::POINT_STEP]


def child(data, rounds):
    """Prints one JSON line: per call, the mean microseconds of the fastest
    of `rounds` rounds."""
    net, points = network_and_points(data)
    for _, call in CALLS:
        call(net, points[0])  # links the stops per mode on first use
    figures = {}
    for _ in range(rounds):
        for label, call in CALLS:
            started = time.perf_counter()
            for point in points:
                call(net, point)
            figures.setdefault(label, []).append((time.perf_counter() - started) / len(points) * 1e6)
    print(json.dumps({label: min(means) for label, means in figures.items()}), flush=True)


def child_figures(python, data, rounds, cpus):
    pinned = ["taskset", "-c", cpus] if cpus else []
    out = subprocess.run(pinned + [python, __file__, str(data), "--rounds", str(rounds), "--child"], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", nargs="?", default=str(pathlib.Path(__file__).resolve().parents[2] / "shared" / "data"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--compare", nargs="+", metavar="PYTHON")
    parser.add_argument("--cpus", metavar="LIST")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    data = pathlib.Path(options.data)
    if not (data / "porto-alegre" / "poa_osm.pbf").exists():
        print(f"no Porto Alegre data under {data}")
        return
    if options.child:
        child(data, options.rounds)
        return
    pythons = options.compare or [sys.executable]
    # One round per child and interpreter, alternating, so that a drift of
    # the machine's speed reaches every interpreter alike.
    runs = [{} for _ in pythons]
    for _ in range(options.rounds):
        for i, python in enumerate(pythons):
            for label, fastest in child_figures(python, data, CHILD_ROUNDS, options.cpus).items():
                runs[i].setdefault(label, []).append(fastest)
    header = f"{'call (µs per call)':<40}" + "".join(f"{f'({i + 1})':>10}" for i in range(len(pythons)))
    print(header + (f"{'last/first':>12}" if len(pythons) > 1 else ""))
    for label, _ in CALLS:
        medians = [statistics.median(run[label]) for run in runs]
        ratio = f"{medians[-1] / medians[0]:>12.2f}" if len(pythons) > 1 else ""
        print(f"{label:<40}" + "".join(f"{m:>10.1f}" for m in medians) + ratio)
    for i, python in enumerate(pythons):
        print(f"({i + 1}) {python}")


if __name__ == "__main__":
    main()
