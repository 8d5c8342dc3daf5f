"""Street policies on Porto Alegre: the multimodal payload, footpaths from
tarnio.streets.walking_footpaths at 600 s and a ("bicycle", 600) rental set.
For random points (1,000 by default), per call: _reduced_street_offsets,
_reduced_street_rows and _pareto_street_rows, access and egress, for three
policies (walk; walk + bicycle; walk + paid e_scooter + wheelchair with
eligible stops), over the footpaths and over the rental set; beside them
the policy's single-mode street rows at the same points and cutoffs, whose
sum is the share the street searches take. Then _multimodal_leg (one
goal-directed search) against one street row of the same cutoff, and
_multimodal_direct_leg.

    python3 bench/street_reduction_bench.py [data folder] [--points N] [--one-core]

--one-core pins the process to its first allowed core.
"""

import os
import sys

if "--one-core" in sys.argv:
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

import pathlib  # noqa: E402
import random  # noqa: E402
import time  # noqa: E402

from bench_common import DEFAULT_DATA, install_both_street_payloads, peak_mib, porto_alegre_with_extract  # noqa: E402

ARGS = [a for a in sys.argv[1:] if a != "--one-core"]
POINTS = int(ARGS[ARGS.index("--points") + 1]) if "--points" in ARGS else 1000
ARGS = [a for i, a in enumerate(ARGS) if a != "--points" and (i == 0 or ARGS[i - 1] != "--points")]
DATA = pathlib.Path(ARGS[0]) if ARGS else DEFAULT_DATA
MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]


def random_points(net, count, seed):
    rng = random.Random(seed)
    west, south, east, north = net._street_coordinate_bounds
    return [(rng.uniform(south, north), rng.uniform(west, east)) for _ in range(count)]


def per_call(points, call):
    """Mean milliseconds of call(lat, lon) over the points that snap."""
    total, calls = 0.0, 0
    for lat, lon in points:
        started = time.perf_counter()
        try:
            call(lat, lon)
        except ValueError:
            continue
        total += time.perf_counter() - started
        calls += 1
    return 1000 * total / max(calls, 1)


def main():
    loaded = porto_alegre_with_extract(DATA)
    if loaded is None:
        return
    net, pbf = loaded
    install_both_street_payloads(net, pbf, MODES)
    net._compute_mode_transfers("bicycle", 600.0)
    stops = [s for s, *_ in net.stops]
    eligible = random.Random(1).sample(stops, len(stops) // 3)
    policies = {
        "walk": [("walk", 900.0, False, None)],
        "walk+bicycle": [("walk", 600.0, False, None), ("bicycle", 900.0, False, None)],
        "walk+e_scooter+wheelchair": [("walk", 600.0, False, None), ("e_scooter", 600.0, True, None),
                                      ("wheelchair", 900.0, False, eligible)],
    }
    points = random_points(net, POINTS, 5)
    # Link the stops and compile the profiles outside the figures.
    for policy in policies.values():
        for mode, *_ in policy:
            net._street_access_seconds(*net.stops[0][1:], mode, 1.0)
    print(f"{len(os.sched_getaffinity(0))} cores; {net.stop_count} stops, {net.transfer_count} footpaths; "
          f"{POINTS} points; ms per call")
    for name, policy in policies.items():
        priced = [m + (50.0,) for m in policy]
        for egress in (False, True):
            row = net._street_egress_seconds if egress else net._street_access_seconds
            rows = sum(per_call(points, lambda la, lo, m=m: row(la, lo, m[0], m[1])) for m in policy)
            print(f"{name:<26} {'egress' if egress else 'access'}  street rows (sum) {rows:8.3f}")
            for label, transfer, pareto_transfer in (("footpaths", None, None),
                                                     ("rental set", ("bicycle", 600.0), ("bicycle", 600.0, 0.1))):
                offsets = per_call(points, lambda la, lo: net._reduced_street_offsets(
                    la, lo, egress, policy, transfer_mode=transfer))
                metres = per_call(points, lambda la, lo: net._reduced_street_rows(
                    la, lo, egress, policy, transfer_mode=transfer))
                pareto = per_call(points, lambda la, lo: net._pareto_street_rows(
                    la, lo, egress, priced, transfer_mode=pareto_transfer))
                print(f"  {label:<11} offsets {offsets:8.3f} ({offsets / rows:5.2f}x rows)  "
                      f"rows {metres:8.3f}  pareto {pareto:8.3f}  search share of offsets "
                      f"{min(rows / offsets, 1.0):5.1%}")
    cells = []
    for lat, lon in points[:200]:
        try:
            found = net._reduced_street_offsets(lat, lon, False, [("bicycle", 600.0, False, None)],
                                                exclude_stops=[])
        except ValueError:
            continue
        cells += [(lat, lon, r) for r in found if r[6] is None][:3]
    started = time.perf_counter()
    for lat, lon, (stop, _, mode, edge, fraction, connector, _) in cells:
        net._multimodal_leg(lat, lon, mode, stop, edge, fraction, connector, False, 600.0, True)
    leg = 1000 * (time.perf_counter() - started) / max(len(cells), 1)
    row = per_call(points[:200], lambda la, lo: net._street_access_seconds(la, lo, "bicycle", 600.0))
    pairs = list(zip(points[:200], points[::-1][:200]))
    started = time.perf_counter()
    for origin, destination in pairs:
        net._multimodal_direct_leg(origin, destination, "bicycle", 600.0, True)
    direct = 1000 * (time.perf_counter() - started) / len(pairs)
    print(f"_multimodal_leg (bicycle, 600 s) {leg:8.3f}  one street row {row:8.3f}  ({leg / row:5.2f}x)  "
          f"_multimodal_direct_leg {direct:8.3f}  peak {peak_mib():7.1f} MiB")


if __name__ == "__main__":
    main()
