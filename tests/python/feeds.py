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
