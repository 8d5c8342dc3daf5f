"""What the memory projections foretell against what the calls take. Six
calls whose peak lies well above their result, each run twice in a fresh
process: once uncapped, measuring the resident memory the call adds at its
peak (the high-water mark is reset before the call, once its inputs are
built), and once with the address space capped at CAP, where the
projection refuses the call early and its MemoryError gives the size the
call was heading for.

- table: mc_frontier_table from 100 random Porto Alegre stops to every
  stop over 30 minutes from 13:00 (McRAPTOR, walking footpaths within
  600 s); capped at 0.8 GiB.
- footpaths: street_footpaths between 20,000 random positions in the
  centre of the Porto Alegre walking streets at 1 m/s within 600 s;
  capped at 1.6 GiB.
- costs: travel_cost_matrix from every Porto Alegre stop to every stop at
  13:00 (RAPTOR); capped at 1 GiB.
- walks: compute_mcultra_shortcuts(3.6, 1e308, ...) over 2,000 stops on
  one 96 m street (every stop walks to every other); capped at 1 GiB.
- rentals: _compute_mode_transfers("bicycle", 7200.0) on Porto Alegre's
  multimodal streets without footpaths, so that every movement is one ride
  and becomes one edge and one token (the stops linked beforehand);
  capped at 2 GiB. Its line adds the projection and the peak per
  movement.
- header: from_gtfs on a feed whose trips.txt is one header line of
  800 MiB without a line feed; capped at 4 GiB (a read budget of 1 GiB).
  Its refusal names the budget; the projection printed is the rule's own
  figure, the text plus what its longest record takes while parsed (three
  times its bytes, 96 bytes a field).

    python3 bench/peak_memory_bench.py [data folder] [case ...]

Cases: table footpaths costs walks rentals header (all by default). Each line
gives the case, the projected size, the measured peak and their ratio,
the call's seconds uncapped and its outcome there.
"""

import os
import pathlib
import random
import re
import resource
import subprocess
import sys
import tempfile
import time

from bench_common import data_folder, reset_peak, status_kib

HERE = pathlib.Path(__file__).resolve().parent
CASES = {"table": 0.8, "footpaths": 1.6, "costs": 1.0, "walks": 1.0, "rentals": 2.0, "header": 4.0}
DATE, DEPARTURE = "2019-05-13", "13:00:00"
HEADER_MIB = 800
WALK_STOPS = 2000
RENTAL_BUDGET = 7200.0



def table_call(data, _):
    from tarnio.streets import walking_footpaths, walking_streets

    from bench_common import install_walking_streets, priced_porto_alegre_network

    net, factors = priced_porto_alegre_network(data)
    install_walking_streets(net, walking_streets(data / "porto-alegre" / "poa_osm.pbf", net))
    net.set_transfers(walking_footpaths(net, 600.0))
    stops = [stop for stop, _, _ in net.stops]
    origins = random.Random(88).sample(stops, 100)
    return lambda: net.mc_frontier_table(origins, stops, DATE, DEPARTURE, factors, 1800, router="raptor")


def footpaths_call(data, _):
    import tarnio
    from tarnio.streets import walking_streets

    from bench_common import porto_alegre_network
    from table_memory_bench import central_positions

    net = porto_alegre_network(data)
    walking = walking_streets(data / "porto-alegre" / "poa_osm.pbf", net)
    links = central_positions(walking, 20000, 88)
    arguments = (walking["vertex_count"], walking["edges"].tolist(), walking["coordinate_offsets"].tolist(),
                 walking["longitudes"].tolist(), walking["latitudes"].tolist(), links)
    return lambda: tarnio.street_footpaths(*arguments, 1.0, 600.0)


def costs_call(data, _):
    from bench_common import priced_porto_alegre_network

    net, factors = priced_porto_alegre_network(data)
    stops = [stop for stop, _, _ in net.stops]
    return lambda: net.travel_cost_matrix(stops, DATE, DEPARTURE, factors, router="raptor")


def walks_call(_, folder):
    import tarnio
    from tarnio import _tarnio

    sys.path[:0] = [str(HERE.parent / "tests"), str(HERE.parent / "tests" / "python")]
    from conftest import write_feed_dir
    from feeds import runs_feed
    from street_payloads import payload

    names = [f"s{k}" for k in range(WALK_STOPS)]
    stops = {name: (-30.0, -51.0 + 0.001 * k / WALK_STOPS) for k, name in enumerate(names)}
    feed = runs_feed(stops, [("R", "T", 46800, ["s0", "s1"], 60)], "route_id,route_short_name,route_type\nR,R,3\n")
    net = tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(folder / "feed", feed))])
    net.set_trip_distances([("T", [0.0, 1.0], "shape_dist")])
    net.set_street_network(*payload([(-30.0, -51.0), (-30.0, -50.999)], [(0, 1)],
                                    [(name, 0, k / WALK_STOPS, 0.0) for k, name in enumerate(names)]))
    assert isinstance(net, _tarnio.TransportNetwork)
    return lambda: net.compute_mcultra_shortcuts(3.6, 1e308, [("T", 50.0)], 46800, 46860)


def rentals_call(data, _):
    from tarnio.streets import multimodal_streets

    from bench_common import porto_alegre_network

    net = porto_alegre_network(data)
    net.set_multimodal_streets(**multimodal_streets(data / "porto-alegre" / "poa_osm.pbf", ["walk", "bicycle"]))
    net._compute_mode_transfers("bicycle", 1.0)  # links the stops for the mode
    return lambda: net._compute_mode_transfers("bicycle", RENTAL_BUDGET)


HEADER_START = "route_id,service_id,trip_id,"


def header_call(_, folder):
    import tarnio

    sys.path[:0] = [str(HERE.parent / "tests"), str(HERE.parent / "tests" / "python")]
    from conftest import write_feed_dir
    from feeds import line_feed

    files = line_feed()
    del files["trips.txt"]
    feed = write_feed_dir(folder / "feed", files)
    with open(feed / "trips.txt", "w") as trips:
        trips.write(HEADER_START)
        block = "x" * (1 << 20)
        for _ in range(HEADER_MIB):
            trips.write(block)
    return lambda: tarnio.TransportNetwork.from_gtfs([str(feed)])


def header_projection():
    """The read rule's figure for the header: its text, then three times its
    bytes and 96 bytes a field while it is parsed."""
    line = len(HEADER_START) + (HEADER_MIB << 20)
    fields = HEADER_START.count(",") + 1
    return line + 3 * line + 96 * fields


def child(data, case, cap_gib):
    import warnings

    warnings.simplefilter("ignore")
    with tempfile.TemporaryDirectory() as folder:
        call = globals()[f"{case}_call"](data, pathlib.Path(folder))
        if cap_gib:
            cap = int(cap_gib * 2**30)
            resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
        resident = status_kib("VmRSS")
        reset_peak()
        started = time.perf_counter()
        try:
            result = call()
            outcome = f"ok {result}" if case == "rentals" else "ok"
        except (MemoryError, ValueError) as error:
            outcome = f"{type(error).__name__}: {error}"
        seconds = time.perf_counter() - started
        grown = (status_kib("VmHWM") - resident) / 1024
    print(f"{grown:.1f} {seconds:.2f} {outcome}", flush=True)


def size_mib(text):
    number, unit = text.split()
    return float(number) * {"MiB": 1, "GiB": 1024, "TiB": 1024**2}[unit]


def projected_mib(case, outcome):
    if case == "header":
        return header_projection() / 2**20
    found = re.search(r"on course for about ([\d.]+ [MGT]iB)|needs ([\d.]+ [MGT]iB)", outcome)
    return size_mib(found[1] or found[2]) if found else float("nan")


def run_child(data, case, cap):
    done = subprocess.run([sys.executable, __file__, "--child", str(data), case, str(cap)], capture_output=True,
                          text=True, cwd=HERE)
    if done.returncode != 0:
        return float("nan"), float("nan"), f"exit {done.returncode}: {done.stderr.strip()[-300:]}"
    grown, seconds, outcome = done.stdout.strip().split(" ", 2)
    return float(grown), float(seconds), outcome


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["--child"]:
        child(pathlib.Path(arguments[1]), arguments[2], float(arguments[3]))
        return
    data, arguments = data_folder(arguments, lambda first: first not in CASES)
    if data is None:
        return
    for case in arguments or list(CASES):
        cap = CASES[case]
        _, _, refusal = run_child(data, case, cap)
        grown, seconds, outcome = run_child(data, case, 0)
        projected = projected_mib(case, refusal if case != "header" else "")
        print(f"{case:9s} projected {projected:9.1f} MiB, peak {grown:9.1f} MiB uncapped "
              f"({projected / grown:5.2f} x), {seconds:7.2f} s, uncapped: {outcome[:70]}", flush=True)
        print(f"{'':9s} capped at {cap} GiB: {refusal[:300]}", flush=True)
        if case == "rentals" and outcome.startswith("ok"):
            # Without footpaths each movement is one edge with its token.
            movements = int(re.search(r"\d+, (\d+)\)$", outcome)[1])
            print(f"{'':9s} {movements} movements: projected {projected * 2**20 / movements:.0f} bytes a movement, "
                  f"peak {grown * 2**20 / movements:.0f}", flush=True)


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    main()
