"""Tiny GTFS feeds as file texts, for tests that build networks."""

AGENCY = "agency_id,agency_name,agency_url,agency_timezone\nA1,Agency,https://example.org,UTC\n"
CALENDAR = (
    "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
    "WD,1,1,1,1,1,0,0,20240101,20241231\n"
)


def line_feed(stops=("S1", "S2", "S3"), route="R1", trips=(("T1", "08:00:00"),), step=300, extra=None):
    """One route over `stops`; each trip leaves the first stop at its time and
    takes `step` seconds per hop."""
    stop_rows = "".join(f"{s},Stop {s},{-30.0 + i * 0.01},{-51.0 + i * 0.01}\n" for i, s in enumerate(stops))
    times = ["trip_id,arrival_time,departure_time,stop_id,stop_sequence"]
    trip_rows = ["route_id,service_id,trip_id"]
    for trip_id, start in trips:
        h, m, s = (int(x) for x in start.split(":"))
        t0 = h * 3600 + m * 60 + s
        trip_rows.append(f"{route},WD,{trip_id}")
        for k, stop in enumerate(stops):
            t = t0 + k * step
            clock = f"{t // 3600:02d}:{t % 3600 // 60:02d}:{t % 60:02d}"
            times.append(f"{trip_id},{clock},{clock},{stop},{k + 1}")
    files = {
        "agency.txt": AGENCY,
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n" + stop_rows,
        "routes.txt": f"route_id,agency_id,route_short_name,route_long_name,route_type\n{route},,{route},Line {route},3\n",
        "trips.txt": "\n".join(trip_rows) + "\n",
        "stop_times.txt": "\n".join(times) + "\n",
        "calendar.txt": CALENDAR,
    }
    files.update(extra or {})
    return files


def clock_text(seconds):
    return f"{seconds // 3600:02d}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}"


# The runs of the grid feed: (route, trip, first departure, stops, seconds
# per hop). All run on weekdays.
GRID_RUNS = (
    [("R1", f"R1-{k}", 7 * 3600 + 600 * k, "ABC", 300) for k in range(12)]
    + [("R2", f"R2-{k}", 7 * 3600 + 300 + 900 * k, "DBE", 240) for k in range(8)]
    + [("R1", "R1-late", 23 * 3600 + 55 * 60, "ABC", 300)]
)


def grid_feed():
    """Two crossing lines A-B-C (R1, every 10 min from 07:00) and D-B-E (R2,
    every 15 min from 07:05), a late R1 run over midnight, and stop F that
    nothing serves."""
    stops = {"A": (0.0, 0.0), "B": (0.0, 0.01), "C": (0.0, 0.02), "D": (0.01, 0.01), "E": (-0.01, 0.01),
             "F": (0.05, 0.05)}
    return runs_feed(stops, GRID_RUNS, "route_id,route_short_name,route_type\nR1,1,3\nR2,2,3\n")


def runs_feed(stops, runs, routes_txt):
    """A weekday feed of {stop: (lat, lon)} and (route, trip, first departure,
    stops, seconds per hop) runs."""
    trips = ["route_id,service_id,trip_id"]
    times = ["trip_id,arrival_time,departure_time,stop_id,stop_sequence"]
    for route, trip, start, path, hop in runs:
        trips.append(f"{route},WD,{trip}")
        for k, stop in enumerate(path):
            clock = clock_text(start + k * hop)
            times.append(f"{trip},{clock},{clock},{stop},{k + 1}")
    return {
        "agency.txt": AGENCY,
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
        + "".join(f"{s},{s},{lat},{lon}\n" for s, (lat, lon) in stops.items()),
        "routes.txt": routes_txt,
        "trips.txt": "\n".join(trips) + "\n",
        "stop_times.txt": "\n".join(times) + "\n",
        "calendar.txt": CALENDAR,
    }


def clocked_runs_feed(stops, trips):
    """A weekday feed of {stop: (lat, lon)} and (trip, route, [(stop, clock
    in seconds)]) trips, each arriving at and leaving every stop at its
    clock; one route per route id, in id order."""
    routes = sorted({route for _, route, _ in trips})
    return {
        "agency.txt": AGENCY,
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
        + "".join(f"{s},{s},{lat},{lon}\n" for s, (lat, lon) in stops.items()),
        "routes.txt": "route_id,route_short_name,route_type\n" + "".join(f"{r},{r},3\n" for r in routes),
        "trips.txt": "route_id,service_id,trip_id\n" + "".join(f"{r},WD,{t}\n" for t, r, _ in trips),
        "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        + "".join(f"{t},{clock_text(c)},{clock_text(c)},{s},{k + 1}\n"
                  for t, _, calls in trips for k, (s, c) in enumerate(calls)),
        "calendar.txt": CALENDAR,
    }


def grid_boarding_clocks(stop, previous_day_runs):
    """The clocks at which a grid run can be boarded at `stop` (its last stop
    excluded); with `previous_day_runs`, also the previous day's runs still
    boardable after midnight, 86400 s earlier."""
    clocks = set()
    for _, _, start, path, hop in GRID_RUNS:
        for k, s in enumerate(path[:-1]):
            if s == stop:
                clocks.add(start + k * hop)
                if previous_day_runs and start + k * hop >= 86400:
                    clocks.add(start + k * hop - 86400)
    return sorted(clocks, reverse=True)


def stop_grid_feed(side, first, last, hubs=0, step=0.005):
    """A side x side grid of stops `step` degrees apart with a line along
    every row and every column, both ways, every 15 minutes from `first` to
    `last` (seconds), two minutes between stops; each line starts at the same
    `hubs` stops beside the grid, where every line meets every other."""
    stops = [f"s{r}_{c},Stop {r} {c},{r * step},{c * step}" for r in range(side) for c in range(side)]
    hub_stops = [f"h{k}" for k in range(hubs)]
    stops += [f"{hub},Hub {hub},{-step},{-step * (k + 1)}" for k, hub in enumerate(hub_stops)]
    lines = []
    for k in range(side):
        row = [f"s{k}_{c}" for c in range(side)]
        column = [f"s{r}_{k}" for r in range(side)]
        lines += [(f"R{k}", hub_stops + row), (f"R{k}r", hub_stops + row[::-1]), (f"C{k}", hub_stops + column),
                  (f"C{k}r", hub_stops + column[::-1])]
    routes = ["route_id,agency_id,route_short_name,route_long_name,route_type"]
    trips = ["route_id,service_id,trip_id"]
    times = ["trip_id,arrival_time,departure_time,stop_id,stop_sequence"]
    for route, path in lines:
        routes.append(f"{route},A1,{route},Line {route},3")
        for start in range(first, last, 900):
            trip = f"{route}_{start}"
            trips.append(f"{route},WD,{trip}")
            for sequence, stop in enumerate(path):
                t = start + sequence * 120
                clock = f"{t // 3600:02d}:{t % 3600 // 60:02d}:{t % 60:02d}"
                times.append(f"{trip},{clock},{clock},{stop},{sequence + 1}")
    return {
        "agency.txt": AGENCY,
        "calendar.txt": CALENDAR,
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n" + "\n".join(stops) + "\n",
        "routes.txt": "\n".join(routes) + "\n",
        "trips.txt": "\n".join(trips) + "\n",
        "stop_times.txt": "\n".join(times) + "\n",
    }
