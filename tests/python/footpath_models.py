"""Random networks with installed footpaths, closed or not, for the tests
that route over them: runs without repeated stops (no loops) on whole
minutes, a factor per trip, distances shared by a route's trips or each
trip's own, and a few walks per stop or their shortest-path closure."""

import itertools
import math
import random
from typing import NamedTuple

from tarnio import _tarnio

from conftest import write_feed_dir
from feeds import runs_feed


class Shape(NamedTuple):
    """What a random model draws from: its stop ids, its number of routes,
    the stops a route serves (least, most), the seconds a hop takes, the
    runs of a route (least, most), the minutes after 08:00 a run may leave
    within, the walks from a stop (least, most) and their seconds (a range's
    start, stop and step)."""
    names: tuple = tuple("ABCDEFGHJK")
    routes: int = 6
    route_stops: tuple = (3, 5)
    hops: tuple = (120, 180, 300, 420)
    runs: tuple = (2, 4)
    departure_minutes: int = 45
    walks: tuple = (0, 2)
    walk_seconds: tuple = (60, 600, 30)


def random_model(seed, closed, per_trip_distances=False, shape=Shape()):
    """(stops, runs, distances, factors, walks): stop coordinates by id;
    runs_feed's runs; set_trip_distances rows; (trip, grams per km) pairs;
    {(from, to): seconds}."""
    rng = random.Random(seed)
    names = list(shape.names)
    stops = {name: (-30.0 + 0.01 * i, -51.0 + 0.004 * (i % 3)) for i, name in enumerate(names)}
    runs, distances, factors = [], [], []
    for r in range(shape.routes):
        path = rng.sample(names, rng.randint(*shape.route_stops))
        hop = rng.choice(shape.hops)
        hops = [rng.uniform(500.0, 3000.0) for _ in path[1:]]
        for k in range(rng.randint(*shape.runs)):
            trip = f"R{r}-{k}"
            runs.append((f"R{r}", trip, 8 * 3600 + rng.randrange(0, shape.departure_minutes * 60, 60), path, hop))
            scale = rng.uniform(0.7, 1.0) if per_trip_distances else 1.0
            distances.append((trip, list(itertools.accumulate([0.0] + [h * scale for h in hops])), "shape_dist"))
            factors.append((trip, rng.choice([5.0, 20.0, 60.0, 150.0, 400.0])))
    walks = {}
    for name in names:
        for target in rng.sample([n for n in names if n != name], rng.randint(*shape.walks)):
            walks[(name, target)] = rng.randrange(*shape.walk_seconds)
    if closed:
        for via, a, b in itertools.product(names, names, names):
            if a != b and (a, via) in walks and (via, b) in walks:
                through = walks[(a, via)] + walks[(via, b)]
                if through < walks.get((a, b), math.inf):
                    walks[(a, b)] = through
    return stops, runs, distances, factors, walks


def build_network(folder, model):
    """The model's network with its trip distances and footpaths installed
    (the footpaths' transitive flag cleared, as every installed set's)."""
    stops, runs, distances, _, walks = model
    routes = sorted({run[0] for run in runs}, key=lambda route: int(route[1:]))
    routes_txt = "route_id,route_short_name,route_type\n" + "".join(f"{r},{r[1:]},3\n" for r in routes)
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(folder, runs_feed(stops, runs, routes_txt)))])
    net.set_trip_distances(distances)
    net.set_transfers([(a, b, seconds, float(seconds)) for (a, b), seconds in sorted(walks.items())])
    return net
