"""Rental and carriage transfer sets on Porto Alegre: the multimodal payload
with footpaths from tarnio.streets.walking_footpaths at 600 s, then the
installs ("bicycle", 600), ("e_scooter", 600), ("wheelchair", 900) and the
carriage set ("bicycle", 900). For each rental install the ride rows are
timed as the carriage install of the same mode and budget (the same street
searches and a linear merge) and the merge as the rest of the rental
install; with the edge, token and ride-edge counts, the peak memory and the
artifact's size with the sets. Beside them walking_footpaths(net, 2400.0):
the same 2.4 km reach at 1 m/s as a 600 s bicycle ride at 4 m/s, one street
search per linked stop in both.

    python3 bench/mode_transfers_bench.py [data folder] [--one-core]

--one-core pins the process to its first allowed core before the worker
pool starts.
"""

import os
import sys

if "--one-core" in sys.argv:
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

import pathlib  # noqa: E402
import tempfile  # noqa: E402

from tarnio.streets import multimodal_streets, walking_footpaths, walking_streets  # noqa: E402

from bench_common import DEFAULT_DATA, install_walking_streets, peak_mib, porto_alegre_with_extract, timed  # noqa: E402

ARGS = [a for a in sys.argv[1:] if a != "--one-core"]
DATA = pathlib.Path(ARGS[0]) if ARGS else DEFAULT_DATA
MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]
RENTALS = [("bicycle", 600.0), ("e_scooter", 600.0), ("wheelchair", 900.0)]
CARRIAGE = ("bicycle", 900.0)


def best_of(times, run):
    """(result, least wall seconds) of `times` runs."""
    results = [timed(run) for _ in range(times)]
    return results[0][0], min(seconds for _, seconds in results)


def main():
    loaded = porto_alegre_with_extract(DATA)
    if loaded is None:
        return
    net, pbf = loaded
    walking = walking_streets(pbf, net)
    install_walking_streets(net, walking)
    net.set_transfers(walking_footpaths(net, 600.0))
    net.set_multimodal_streets(**multimodal_streets(pbf, MODES))
    print(f"{len(os.sched_getaffinity(0))} cores; {net.stop_count} stops, {net.transfer_count} footpaths at 600 s")
    # The first install links the stops and compiles the profile: keep it
    # out of the figures.
    net._compute_carriage_transfers("bicycle", 1.0)
    for mode, _ in RENTALS:
        net._compute_carriage_transfers(mode, 1.0)

    _, footpaths = best_of(2, lambda: walking_footpaths(net, 2400.0))
    print(f"walking_footpaths(net, 2400.0)        {footpaths:8.3f} s")
    for mode, budget in RENTALS:
        (edges, rides), ride_rows = best_of(2, lambda: net._compute_carriage_transfers(mode, budget))
        (edges, tokens), install = best_of(2, lambda: net._compute_mode_transfers(mode, budget))
        merge = install - ride_rows
        print(f"rental ({mode!r}, {budget:g}): ride rows {ride_rows:8.3f} s  merge {merge:8.3f} s  "
              f"{edges} edges  {tokens} tokens  {rides} ride edges (carriage)  peak {peak_mib():7.1f} MiB")
        if (mode, budget) == ("bicycle", 600.0):
            print(f"  ride rows / walking_footpaths(2400) {ride_rows / footpaths:6.2f}   "
                  f"merge / ride rows {merge / ride_rows:6.2f}")
    (edges, rides), carriage = best_of(2, lambda: net._compute_carriage_transfers(*CARRIAGE))
    print(f"carriage {CARRIAGE!r}: {carriage:8.3f} s  {edges} edges  {rides} ride edges  peak {peak_mib():7.1f} MiB")
    net._compute_mode_transfers("bicycle", 600.0)
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "poa.tarnio"
        net.save(str(path))
        with_sets = path.stat().st_size
        net.set_transfers(walking_footpaths(net, 600.0))
        net.save(str(path))
        print(f"artifact with ('bicycle', 600) and carriage {CARRIAGE!r}: {with_sets / 2**20:8.2f} MiB, "
              f"without them {path.stat().st_size / 2**20:8.2f} MiB")


if __name__ == "__main__":
    main()
