"""Small random transit networks under small random street graphs, and a
brute-force reference of what the point queries answer over them: a journey
walks from the origin point to a stop, rides (one footpath may follow each
ride), and walks from a stop to the destination point; a cell without a ride
is the direct street walk between the two points, nothing else."""

import math
import random

import numpy as np

from tarnio import _tarnio
from conftest import write_feed_dir
from feeds import AGENCY, CALENDAR, clock_text
from street_payloads import meters, payload
from trip_geometry import crow_fly_distances

UNREACHED = 4294967295
MONDAY = "2024-05-06"
STEP = 0.0027  # degrees between street grid vertices: about 300 m


class RandomNetwork:
    """A grid of streets with some edges missing, stops placed along the
    edges, a few routes over them with their trips, a transitively closed
    footpath set, and points near the streets. With `off_street` each stop's
    coordinate lies up to about 30 m off its street, as a feed's stops do,
    and the stop is linked to the street by a connector that long."""

    def __init__(self, seed, folder, side=5, stops=9, routes=4, points=7, off_street=False):
        rng = random.Random(seed)
        self.rng = rng
        vertices = [(r * STEP, c * STEP) for r in range(side) for c in range(side)]
        edges = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)]
        edges += [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]
        edges = [e for e in edges if rng.random() < 0.8]
        self.stop_ids = [f"S{k}" for k in range(stops)]
        links, where = [], {}
        for stop in self.stop_ids:
            edge = rng.randrange(len(edges))
            fraction = rng.choice([0.0, 1.0, rng.random()])
            (la, lo), (lb, lob) = vertices[edges[edge][0]], vertices[edges[edge][1]]
            on_street = (la + (lb - la) * fraction, lo + (lob - lo) * fraction)
            where[stop] = on_street
            if off_street:
                where[stop] = (on_street[0] + rng.uniform(-2e-4, 2e-4), on_street[1] + rng.uniform(-2e-4, 2e-4))
            links.append((stop, edge, fraction, meters(where[stop], on_street)))
        self.trips = []
        self.route_count = routes
        routes_txt = ["route_id,route_short_name,route_type"]
        trips_txt = ["route_id,service_id,trip_id"]
        times_txt = ["trip_id,arrival_time,departure_time,stop_id,stop_sequence"]
        for r in range(routes):
            path = rng.sample(self.stop_ids, rng.randint(2, 5))
            hops = [rng.randint(60, 420) for _ in path[1:]]
            routes_txt.append(f"R{r},{r},3")
            start = 8 * 3600 + rng.randint(0, 600)
            for k in range(rng.randint(1, 4)):
                trip = f"R{r}T{k}"
                trips_txt.append(f"R{r},WD,{trip}")
                clock, rows = start + k * rng.randint(300, 900), []
                for position, stop in enumerate(path):
                    if position:
                        clock += hops[position - 1]
                    rows.append((stop, clock))
                    times_txt.append(f"{trip},{clock_text(clock)},{clock_text(clock)},{stop},{position + 1}")
                self.trips.append((trip, rows))
        files = {
            "agency.txt": AGENCY,
            "calendar.txt": CALENDAR,
            "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
            + "".join(f"{s},{s},{lat},{lon}\n" for s, (lat, lon) in where.items()),
            "routes.txt": "\n".join(routes_txt) + "\n",
            "trips.txt": "\n".join(trips_txt) + "\n",
            "stop_times.txt": "\n".join(times_txt) + "\n",
        }
        self.folder = write_feed_dir(folder, files)
        self.net = _tarnio.TransportNetwork.from_gtfs([str(self.folder)])
        distances = crow_fly_distances(self.net, [self.folder])
        self.net.set_trip_distances(distances)
        self.metres = {trip: metres for trip, metres, _ in distances}
        self.footpaths = closed_footpaths(rng, self.stop_ids, where)
        self.net.set_transfers([(a, b, s, m) for (a, b), (s, m) in self.footpaths.items()])
        self.net.set_street_network(*payload(vertices, edges, links))
        self.where = where
        self.points = [(rng.uniform(-0.3, side - 0.7) * STEP, rng.uniform(-0.3, side - 0.7) * STEP)
                       for _ in range(points)]

    def factors(self):
        """A positive emission factor for every trip."""
        return [(trip, 10.0 + k) for k, (trip, _) in enumerate(self.trips)]

    def ride_grams(self, trip, board, alight, grams):
        """The grams after riding the trip from one position to another, as
        every router prices a ride (factors()): the difference of the stored
        single-precision distances, times the factor, added to the grams at
        boarding and rounded to the microgram."""
        metres = self.metres[trip]
        kilometres = float(np.float32(metres[alight]) - np.float32(metres[board])) / 1000.0
        factor = 10.0 + [t for t, _ in self.trips].index(trip)
        return round6(kilometres * factor + grams)

    def journey_grams(self, journey):
        """A journey dict's grams, its rides priced in order."""
        rows, grams = dict(self.trips), 0.0
        for leg in journey["legs"]:
            if leg["type"] == "transit":
                stops = [stop for stop, _ in rows[leg["trip_id"]]]
                grams = self.ride_grams(leg["trip_id"], stops.index(leg["board_stop"]),
                                        stops.index(leg["alight_stop"]), grams)
        return grams

    def fares(self, zone):
        """Fares of the fare frontier tables under which every ride costs
        1.0 on its own: a journey's fare is its number of rides."""
        if zone:
            return {"stop_zone": [0] * len(self.stop_ids), "products": [(1.0, 0b1, 3600.0, 0)]}
        return {"route_type": [0] * self.route_count, "route_fare": [1.0] * self.route_count,
                "unlimited_transfers": [False], "allow_same_route": [False], "pair_fare": [1.0],
                "max_discounted_transfers": 0, "transfer_allowance": 3600.0, "fare_cap": math.nan}

    def walking(self, max_walking_time):
        return dict(walking_speed_kmph=3.6, max_walking_time=float(max_walking_time))

    def links(self, points, walking):
        """Per point its (stop, seconds, metres) links, [] when it does not snap."""
        return [list(found or []) for found in self.net._link_walking_stops(points, **walking)]

    def reference(self, origins, destinations, walking, max_transfers=7):
        return Reference(self, origins, destinations, walking, max_transfers)


def closed_footpaths(rng, stops, where):
    """A few footpaths between nearby stops, closed transitively: {(from, to):
    (seconds, metres)} with the fastest of several ways."""
    edges = {}
    for a in stops:
        for b in stops:
            if a != b and meters(where[a], where[b]) < 500 and rng.random() < 0.5:
                metres = meters(where[a], where[b]) * 1.3
                edges[(a, b)] = edges[(b, a)] = (int(metres), metres)
    for via in stops:
        for a in stops:
            for b in stops:
                if a == b or (a, via) not in edges or (via, b) not in edges:
                    continue
                s = edges[(a, via)][0] + edges[(via, b)][0]
                if (a, b) not in edges or s < edges[(a, b)][0]:
                    edges[(a, b)] = (s, edges[(a, via)][1] + edges[(via, b)][1])
    return edges


class Reference:
    """The journeys of one call: per origin its links, per destination its
    links, the direct walks, and a brute-force search over the trips."""

    def __init__(self, network, origins, destinations, walking, max_transfers):
        self.network = network
        self.access = network.links(origins, walking)
        self.egress = network.links(destinations, walking)
        self.walks = network.net._walk_matrix(origins, destinations, **walking)
        self.rides = max_transfers + 1
        self.mc_cache = {}

    def ride_arrivals(self, access, departure):
        """ride_arrivals over this call's network from (stop, seconds, metres)
        links."""
        return ride_arrivals(self.network, [(stop, seconds) for stop, seconds, _ in access], departure, self.rides)

    def ride_time(self, i, j, departure):
        """The earliest arrival at destination j by a journey with a ride,
        minus the departure; inf when none."""
        best = self.ride_arrivals(self.access[i], departure)[-1]
        arrival = min((best[s] + e for s, e, _ in self.egress[j] if s in best), default=math.inf)
        return arrival - departure

    def fare_cell(self, i, j, departures, cutoff):
        """The fare frontier's cell when each ride costs 1.0
        (RandomNetwork.fares): over the departures, the shortest travel time
        with at most `cutoff` rides or by the direct walk, with its fare and
        rides, the fewest of them at that time (the walk first); None
        without one."""
        most = min(int(cutoff), self.rides)
        options = [(self.walk(i, j), 0)] if self.walk(i, j) != math.inf else []
        for departure in departures:
            by_rides = self.ride_arrivals(self.access[i], departure)
            for rides, best in enumerate(by_rides[:most], 1):
                arrival = min((best[s] + e for s, e, _ in self.egress[j] if s in best), default=math.inf)
                if arrival != math.inf:
                    options.append((arrival - departure, rides))
        if not options:
            return None
        seconds, rides = min(options)
        return seconds, float(rides), rides

    def mc_arrivals(self, i, departure):
        """Every (stop, arrival, grams, rides) that a journey with a ride
        from origin i reaches without a journey no later and no dirtier
        reaching the stop before it: the access walks board but arrive
        nowhere, one footpath may follow each ride, and a ride label does
        not board again the trip it got off at that stop."""
        key = (i, departure)
        if key not in self.mc_cache:
            self.mc_cache[key] = self._mc_arrivals(self.access[i], departure)
        return self.mc_cache[key]

    def _mc_arrivals(self, access, departure):
        best, kept = {}, []

        def admit(stop, arrival, grams):
            held = best.setdefault(stop, [])
            if any(a <= arrival and g <= grams for a, g in held):
                return False
            held[:] = [(a, g) for a, g in held if not (arrival <= a and grams <= g)]
            held.append((arrival, grams))
            return True

        boarders = [(stop, departure + seconds, 0.0, None) for stop, seconds, _ in access]
        for rides in range(1, self.rides + 1):
            ridden = []
            for stop, at, grams, left in boarders:
                for trip, rows in self.network.trips:
                    for p, (s, clock) in enumerate(rows[:-1]):
                        if s != stop or clock < at or left == (trip, p):
                            continue
                        for q in range(p + 1, len(rows)):
                            ridden.append((rows[q][0], rows[q][1], self.network.ride_grams(trip, p, q, grams),
                                           (trip, q)))
            boarders = []
            for stop, arrival, grams, left in ridden:
                if admit(stop, arrival, grams):
                    boarders.append((stop, arrival, grams, left))
            for stop, arrival, grams, _ in list(boarders):
                for (a, b), (seconds, _) in self.network.footpaths.items():
                    if a == stop and admit(b, arrival + seconds, grams):
                        boarders.append((b, arrival + seconds, grams, None))
            kept += [(stop, arrival, grams, rides) for stop, arrival, grams, _ in boarders]
        return kept

    def mc_front(self, i, j, departure):
        """The exact (arrival, grams, rides) front of the journeys with a
        ride from origin i to destination j, the fewest rides at each point,
        earliest first."""
        egress = {}
        for stop, seconds, _ in self.egress[j]:
            egress[stop] = min(egress.get(stop, math.inf), seconds)
        ends = sorted((arrival + egress[stop], grams, rides)
                      for stop, arrival, grams, rides in self.mc_arrivals(i, departure) if stop in egress)
        front = []
        for arrival, grams, rides in ends:
            if not front or grams < front[-1][1]:
                front.append((arrival, grams, rides))
        return front

    def rides_into_walked_stops(self, departure):
        """The cells (i, j) whose fastest journey with a ride can only leave
        the network at stops origin i walks to sooner than any ride reaches
        them: every egress stop of j giving that arrival."""
        cells = []
        for i, access in enumerate(self.access):
            best = self.ride_arrivals(access, departure)[-1]
            walked = {}
            for stop, seconds, _ in access:
                walked[stop] = min(walked.get(stop, math.inf), departure + seconds)
            for j, egress in enumerate(self.egress):
                ends = [(best[s] + e, s) for s, e, _ in egress if s in best]
                if not ends:
                    continue
                fastest = min(ends)[0]
                if all(walked.get(s, math.inf) < best[s] for arrival, s in ends if arrival == fastest):
                    cells.append((i, j))
        return cells

    def walk(self, i, j):
        return self.walks[i][j][0] if self.walks[i][j] is not None else math.inf

    def cell(self, i, j, departure):
        value = min(self.ride_time(i, j, departure), self.walk(i, j))
        return UNREACHED if value == math.inf else value

    def arrive_by(self, i, j, deadline):
        """The arrive-by winner's duration: latest departure from the origin
        point, then fewest rides, then earliest arrival, the direct walk
        placed to arrive at the deadline included; UNREACHED without one."""
        departures = sorted({clock - seconds for stop, seconds, _ in self.access[i]
                             for _, rows in self.network.trips for s, clock in rows[:-1]
                             if s == stop and clock >= seconds}, reverse=True)
        winner = None
        for leave in departures:
            by_rides = self.ride_arrivals(self.access[i], leave)
            for rides, best in enumerate(by_rides, 1):
                arrival = min((best[s] + e for s, e, _ in self.egress[j] if s in best), default=math.inf)
                if arrival <= deadline:
                    winner = (leave, rides, arrival)
                    break
            if winner:
                break
        walk = self.walk(i, j)
        if walk <= deadline and (winner is None or deadline - walk >= winner[0]):
            winner = (deadline - walk, 0, deadline)
        return UNREACHED if winner is None else winner[2] - winner[0]


def ride_arrivals(network, access, departure, rides, walks=None, walks_arrive=True):
    """Per number of rides k (1 .. rides), the earliest arrival at each stop
    with at most k rides, the last one possibly followed by one walk, from
    (stop, seconds) access walks: they board but arrive nowhere. The walks
    are the network's footpaths unless `walks` maps (from, to) to seconds;
    with `walks_arrive` false a walk after a ride only boards the next ride
    (a shortcut between two rides) and arrives nowhere itself."""
    if walks is None:
        walks = {pair: seconds for pair, (seconds, _) in network.footpaths.items()}
    board = {}
    for stop, seconds in access:
        board[stop] = min(board.get(stop, math.inf), departure + seconds)
    best, by_rides = {}, []
    for _ in range(rides):
        ridden = {}
        for _, rows in network.trips:
            on = False
            for stop, clock in rows:
                if on:
                    ridden[stop] = min(ridden.get(stop, math.inf), clock)
                if not on and board.get(stop, math.inf) <= clock:
                    on = True
        walked = {}
        for (a, b), seconds in walks.items():
            if a in ridden:
                walked[b] = min(walked.get(b, math.inf), ridden[a] + seconds)
        for stop, clock in ridden.items():
            best[stop] = min(best.get(stop, math.inf), clock)
            board[stop] = min(board.get(stop, math.inf), clock)
        for stop, clock in walked.items():
            board[stop] = min(board.get(stop, math.inf), clock)
            if walks_arrive:
                best[stop] = min(best.get(stop, math.inf), clock)
        by_rides.append(dict(best))
    return by_rides


def round_half_away(x):
    """x rounded to a whole number, halves away from zero (as std::round:
    the fraction is taken exactly, not by adding a half)."""
    whole = math.floor(abs(x))
    if abs(x) - whole >= 0.5:
        whole += 1
    return math.copysign(whole, x)


def round6(grams):
    """Grams rounded to the microgram, half away from zero."""
    return round_half_away(grams * 1000000.0) / 1000000.0


def least_cost_key(grams):
    """The key least-cost choices compare grams by, in micrograms: the plain
    sum snapped to 1e-10 g, then rounded to 6 decimals, halves away from
    zero (beyond 450,000 g a double holds no tenth of a nanogram to snap).
    NaN stays NaN."""
    if math.isnan(grams):
        return grams
    if not abs(grams) < 450000.0:
        return round_half_away(grams * 1e6)
    return round_half_away(round_half_away(grams * 1e10) / 1e4)


def nearest_rank(values, p):
    ordered = sorted(values)
    return ordered[min(int(math.floor(p / 100 * (len(ordered) - 1) + 0.5)), len(ordered) - 1)]


def percentile_cells(cell, n, departure, percentiles):
    """[i][j][k]: percentile k of cell(i, j, mark) over the five departures a
    minute apart from `departure` (a 300 s window), for n points."""
    marks = [departure + 60 * k for k in range(5)]
    return [[[nearest_rank([cell(i, j, m) for m in marks], p) for p in percentiles] for j in range(n)]
            for i in range(n)]
