"""Transfer and park-and-ride legs on Porto Alegre: both street payloads,
footpaths from tarnio.streets.walking_footpaths at 600 s, the rental set
("bicycle", 600) and the carriage set ("bicycle", 900). Per call:
_transfer_leg with and without geometry beside _transfer_walk_edges for
the same stop pairs, _mode_transfer_token, _mode_transfer_ride_leg,
_carriage_ride_leg, _car_park_drive_seconds to 1, 20 and 200 facilities
(1,800 s, with and without a car delay model, with and without lines) and
_car_park_walk_leg.
Closes with two ratios: 200 facilities against one (one drive search
serves them all), and _transfer_leg with geometry against
_transfer_walk_edges.

    python3 bench/transfer_legs_bench.py [data folder] [--short]

--short times fewer calls per figure, for a loaded machine.
"""

import pathlib
import random
import statistics
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "python"))

from bench_common import DEFAULT_DATA, install_both_street_payloads, peak_mib, porto_alegre_with_extract  # noqa: E402
from ridden_stop_pairs import placed_stops, ridden_pairs  # noqa: E402

ARGS = [a for a in sys.argv[1:] if a != "--short"]
DATA = pathlib.Path(ARGS[0]) if ARGS else DEFAULT_DATA
SHORT = "--short" in sys.argv
MODES = ["walk", "bicycle", "e_scooter", "wheelchair", "car"]
RENTAL = ("bicycle", 600.0)
CARRIAGE = ("bicycle", 900.0)
CAR_MODEL = ([5.0, 10.0, 20.0], [1] * 27, 0.6, 0.4, 1.2, 1.1)
DRIVE_SECONDS = 1800.0
ROUNDS = 3


def per_call(calls):
    """Median over rounds of the mean seconds per call of `calls` (a list
    of argument-free callables), after one warm-up pass."""
    for call in calls:
        call()
    means = []
    for _ in range(ROUNDS):
        started = time.perf_counter()
        for call in calls:
            call()
        means.append((time.perf_counter() - started) / len(calls))
    return statistics.median(means)


def line(label, seconds):
    print(f"{label:<72} {seconds * 1e6:10.1f} us/call  peak {peak_mib():7.1f} MiB")
    return seconds


def drives_from(net, origin):
    try:
        net._car_park_drive_seconds(*origin, [], None, DRIVE_SECONDS, 500.0, False)
        return True
    except ValueError:  # farther than 500 m from the car streets
        return False


def main():
    loaded = porto_alegre_with_extract(DATA)
    if loaded is None:
        return
    net, pbf = loaded
    install_both_street_payloads(net, pbf, MODES)
    net._compute_mode_transfers(*RENTAL)
    net._compute_carriage_transfers(*CARRIAGE)
    placed = placed_stops(net)
    count = 60 if SHORT else 300
    print(f"{net.stop_count} stops, {net.transfer_count} footpaths at 600 s; {count} calls per figure"
          f"{' (short run)' if SHORT else ''}")

    footpaths = net._transfer_edges()
    random.Random(1).shuffle(footpaths)
    walked = [(a, b) for a, b, _ in footpaths[:count]]
    indices = [tuple(net._stop_indices([a, b])) for a, b in walked]
    plain = line("_transfer_leg, geometries=False", per_call([lambda p=p: net._transfer_leg(*p, False) for p in walked]))
    drawn = line("_transfer_leg, geometries=True", per_call([lambda p=p: net._transfer_leg(*p, True) for p in walked]))
    edges = line("_transfer_walk_edges (same pairs)",
                 per_call([lambda i=i: net._transfer_walk_edges(*i) for i in indices]))

    rentals = ridden_pairs(net, placed, *RENTAL, lambda a, b: net._mode_transfer_token(a, b) is not None, count, 2)
    line("_mode_transfer_token", per_call([lambda p=p: net._mode_transfer_token(*p) for p in rentals]))
    line("_transfer_leg, rental set, geometries=True",
         per_call([lambda p=p: net._transfer_leg(*p, True, RENTAL) for p in rentals]))
    line("_mode_transfer_ride_leg", per_call([lambda p=p: net._mode_transfer_ride_leg(*p) for p in rentals]))
    carried = ridden_pairs(net, placed, *CARRIAGE, lambda a, b: net._carriage_ride_leg(a, b, False) is not None,
                           count, 3)
    line("_carriage_ride_leg, geometries=False", per_call([lambda p=p: net._carriage_ride_leg(*p, False)
                                                           for p in carried]))
    line("_carriage_ride_leg, geometries=True", per_call([lambda p=p: net._carriage_ride_leg(*p, True)
                                                          for p in carried]))

    stops = sorted(placed.items())
    random.Random(4).shuffle(stops)
    # Origins and facilities on the car streets (within 500 m of them).
    on_car_streets = [at for _, at in stops if drives_from(net, at)]
    origins = on_car_streets[:20 if SHORT else 50]
    facilities = on_car_streets[100:300]
    drives = {}
    for geometries in (False, True):
        for model in (None, CAR_MODEL):
            for n in (1, 20, 200):
                label = (f"_car_park_drive_seconds, {n:3d} facilities, {'model' if model else 'no model'}, "
                         f"{'lines' if geometries else 'no lines'}")
                drives[(geometries, model is None, n)] = line(label, per_call(
                    [lambda o=o, f=facilities[:n], m=model, g=geometries:
                     net._car_park_drive_seconds(*o, f, m, DRIVE_SECONDS, 500.0, g) for o in origins]))
    # Facilities within about 400 m of the stop they walk to.
    rng = random.Random(5)
    walk_calls = []
    for stop, (lat, lon) in stops[300:300 + count]:
        facility = (lat + rng.uniform(-0.003, 0.003), lon + rng.uniform(-0.003, 0.003))
        walk_calls.append(lambda s=stop, f=facility: net._car_park_walk_leg(*f, s, 500.0, True))
    line("_car_park_walk_leg, geometries=True", per_call(walk_calls))

    for geometries in (False, True):
        ratios = [drives[(geometries, plain_model, 200)] / drives[(geometries, plain_model, 1)]
                  for plain_model in (True, False)]
        print(f"drive to 200 facilities / to 1, {'lines' if geometries else 'no lines'}: "
              f"{ratios[0]:.2f} (no model), {ratios[1]:.2f} (model)   aim <= 1.5")
    print(f"_transfer_leg with geometry / _transfer_walk_edges: {drawn / edges:.2f}   aim <= 2   "
          f"(without geometry {plain * 1e6:.1f} us)")


if __name__ == "__main__":
    main()
