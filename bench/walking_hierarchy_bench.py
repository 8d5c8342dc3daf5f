"""Walking hierarchy build benchmark: install_walking_hierarchy on square
lattices of streets (a side x side vertex grid, one edge right and one up
from each vertex, about 22 m long, 50 stops linked) with equal and with
jittered (±20 %) lengths, 100, 150 and 200 a side, and on the Porto Alegre
walking streets (tarnio.streets.walking_streets). Processor seconds (all
threads' together, which a busy machine shifts far less) and wall seconds
of the call, each the best of the rounds, with the hierarchy's upward arcs
and shortcuts (arcs with a middle vertex), read from a saved artifact.

    python3 bench/walking_hierarchy_bench.py [data folder] [--rounds N] [--cases NAME ...]
        [--compare PYTHON ...] [--cpus LIST]

The build runs on the process-wide worker pool, as wide as the processors
the process may use: --cpus runs every child on those processors alone
(taskset -c LIST, e.g. 0-1 for two cores).
With --compare, every case runs in a child process of each interpreter in
turn (before and after builds side by side), the interpreters alternating
round by round, and the table shows each interpreter's best times; a case
whose first round took over 200 processor seconds is not repeated.
"""

import argparse
import pathlib
import random
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

import tarnio

from bench_common import DEFAULT_DATA, PORTO_ALEGRE_FEEDS

STEP_DEGREES = 0.0002  # about 22 m north-south
EDGE_METRES = 22.0
STOPS = 50
SIDES = (100, 150, 200)
CASES = [f"grid-{side}-{kind}" for side in SIDES for kind in ("equal", "jittered")] + ["porto-alegre"]
SLOW_SECONDS = 200.0


def lattice_feed(folder):
    """A GTFS zip of STOPS stops on one weekday route, for the lattice's links."""
    stops = [f"L{i}" for i in range(STOPS)]
    times = "".join(f"T1,08:{i // 60:02d}:{i % 60:02d},08:{i // 60:02d}:{i % 60:02d},{s},{i + 1}\n"
                    for i, s in enumerate(stops))
    files = {
        "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\nA1,Agency,https://example.org,UTC\n",
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n" + "".join(f"{s},{s},-30.0,-51.0\n" for s in stops),
        "routes.txt": "route_id,agency_id,route_short_name,route_long_name,route_type\nR1,A1,1,One,3\n",
        "trips.txt": "route_id,service_id,trip_id\nR1,WD,T1\n",
        "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n" + times,
        "calendar.txt": "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                        "WD,1,1,1,1,1,0,0,20240101,20241231\n",
    }
    path = pathlib.Path(folder) / "lattice.zip"
    with zipfile.ZipFile(path, "w") as archive:
        for name, text in files.items():
            archive.writestr(name, text)
    return path, stops


def lattice(side, jittered, stops, seed=1):
    """set_street_network arguments of a side x side lattice near (-30, -51):
    vertex r * side + c, an edge to the right and one up from each vertex,
    EDGE_METRES long (jittered by up to ±20 %), the stops linked at the
    middle of edges spread over the lattice."""
    rng = random.Random(seed)
    east = STEP_DEGREES * 1.155  # about as many metres as STEP_DEGREES north at 30° S
    edges, offsets, lons, lats = [], [0], [], []
    for r in range(side):
        for c in range(side):
            for dr, dc in ((0, 1), (1, 0)):
                if r + dr < side and c + dc < side:
                    metres = EDGE_METRES * (1.0 + rng.uniform(-0.2, 0.2)) if jittered else EDGE_METRES
                    edges.append((r * side + c, (r + dr) * side + c + dc, metres))
                    lons += [-51.0 + c * east, -51.0 + (c + dc) * east]
                    lats += [-30.0 + r * STEP_DEGREES, -30.0 + (r + dr) * STEP_DEGREES]
                    offsets.append(len(lons))
    links = [(stop, (i * 7919) % len(edges), 0.5, 5.0) for i, stop in enumerate(stops)]
    return [side * side, edges, offsets, lons, lats, links]


def hierarchy_counts(path, vertex_count):
    """(upward arcs, shortcuts) of the walking hierarchy in a saved network:
    its six fields follow one another (each list a u64 length, then the
    values), found as a rank list of vertex_count entries followed by
    vertex_count + 1 offsets from 0 and the arc lists they announce."""
    data = pathlib.Path(path).read_bytes()
    rank_head = struct.pack("<Q", vertex_count)
    at = data.find(rank_head)
    while at >= 0:
        offsets_at = at + 8 + 4 * vertex_count
        if data[offsets_at:offsets_at + 12] == struct.pack("<QI", vertex_count + 1, 0):
            arcs = struct.unpack_from("<I", data, offsets_at + 8 + 4 * vertex_count)[0]
            targets_at = offsets_at + 8 + 4 * (vertex_count + 1)
            weights_at = targets_at + 8 + 4 * arcs
            middles_at = weights_at + 8 + 8 * arcs
            heads = [struct.unpack_from("<Q", data, p)[0] for p in (targets_at, weights_at, middles_at)]
            if heads == [arcs] * 3:
                middles = struct.unpack_from(f"<{arcs}I", data, middles_at + 8)
                return arcs, sum(1 for m in middles if m != 0xFFFFFFFF)
        at = data.find(rank_head, at + 1)
    raise RuntimeError("no walking hierarchy found in the saved network")


def network_for(case, data, folder):
    """(network with the case's streets installed, vertex count)."""
    if case == "porto-alegre":
        from tarnio.streets import walking_streets

        net = tarnio.TransportNetwork.from_gtfs([str(data / f) for f in PORTO_ALEGRE_FEEDS])
        payload = walking_streets(data / "porto-alegre" / "poa_osm.pbf", net)
        args = [payload["vertex_count"], payload["edges"].tolist(), payload["coordinate_offsets"].tolist(),
                payload["longitudes"].tolist(), payload["latitudes"].tolist(), payload["stop_links"].tolist()]
    else:
        _, side, kind = case.split("-")
        feed, stops = lattice_feed(folder)
        net = tarnio.TransportNetwork.from_gtfs([str(feed)])
        args = lattice(int(side), kind == "jittered", stops)
    net.set_street_network(*args)
    return net, args[0]


def run_case(case, data):
    """Prints 'processor-seconds wall-seconds arcs shortcuts vertices' for one build of the case."""
    with tempfile.TemporaryDirectory() as folder:
        net, vertex_count = network_for(case, data, folder)
        started, wall_started = time.process_time(), time.perf_counter()
        net.install_walking_hierarchy()
        seconds, wall = time.process_time() - started, time.perf_counter() - wall_started
        path = pathlib.Path(folder) / "net.tarnio"
        net.save(str(path))
        arcs, shortcuts = hierarchy_counts(path, vertex_count)
    print(seconds, wall, arcs, shortcuts, vertex_count, flush=True)


def child_run(python, case, data, cpus):
    pinned = ["taskset", "-c", cpus] if cpus else []
    out = subprocess.run(pinned + [python, __file__, str(data), "--child", case], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2]), int(out[3]), int(out[4])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", nargs="?", default=str(DEFAULT_DATA))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cases", nargs="+", default=CASES, choices=CASES)
    parser.add_argument("--compare", nargs="+", metavar="PYTHON")
    parser.add_argument("--cpus", metavar="LIST", help="run each child on these processors (taskset -c LIST)")
    parser.add_argument("--child", choices=CASES, help=argparse.SUPPRESS)
    options = parser.parse_args()
    data = pathlib.Path(options.data)
    if options.child:
        run_case(options.child, data)
        return
    pythons = options.compare or [sys.executable]
    cases = [c for c in options.cases if c != "porto-alegre" or (data / "porto-alegre" / "poa_osm.pbf").exists()]
    print(f"{'case':<20} {'vertices':>8}  " + "  ".join(
        f"{f'cpu s ({i + 1})':>12} {f'wall s ({i + 1})':>12} {'arcs':>8} {'shortcuts':>9}" for i in range(len(pythons))))
    for case in cases:
        runs = [[] for _ in pythons]
        for round_ in range(options.rounds):
            for i, python in enumerate(pythons):
                if round_ > 0 and min(r[0] for r in runs[i]) > SLOW_SECONDS:
                    continue
                runs[i].append(child_run(python, case, data, options.cpus))
        vertices = runs[0][0][4]
        print(f"{case:<20} {vertices:>8}  " + "  ".join(
            f"{min(r[0] for r in rs):>12.3f} {min(r[1] for r in rs):>12.3f} {rs[0][2]:>8} {rs[0][3]:>9}" for rs in runs),
              flush=True)
    for i, python in enumerate(pythons):
        print(f"({i + 1}) {python}")


if __name__ == "__main__":
    main()
