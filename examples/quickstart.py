"""A first look at tarnio: build a network from the small feed shipped in
examples/feed and print its catalogue."""

import pathlib

import tarnio

FEED = pathlib.Path(__file__).resolve().parent / "feed"

print(f"tarnio {tarnio.__version__}, worker pool width {tarnio._tarnio._probe_workers()}")

network = tarnio.TransportNetwork.from_gtfs([str(FEED)])
print(f"{network.stop_count} stops, {network.trip_count} trips, {network.pattern_count} patterns")
for (stop_id, lat, lon), name in zip(network.stops, network._stop_names):
    print(f"  stop {stop_id:<12} {name:<16} ({lat:.4f}, {lon:.4f})")
for (route_id, agency_id, route_type), (short, long) in zip(network.routes, network._route_names):
    print(f"  route {route_id} ({agency_id}, type {route_type}): {short} {long}")

first, last, trips_per_day = network._service_calendar()
print(f"service from {first} to {last}, {max(trips_per_day)} trips on a busy day")

network.set_transfers([("MARKET", "STATION", 180, 220.0), ("STATION", "MARKET", 180, 220.0)])
print(f"{network.transfer_count} footpaths installed: {network._transfer_edges()}")

origins = ["HARBOUR", "HOSPITAL"]
matrix = network.travel_time_matrix(origins, "2024-05-06", ["07:55:00", "08:25:00"], max_transfers=2)
stop_ids = [stop_id for stop_id, _, _ in network.stops]
print(f"travel times (minutes) on Monday 2024-05-06, matrix of shape {matrix.shape}:")
print("  " + " " * 22 + " ".join(f"{s[:8]:>8}" for s in stop_ids))
for row, departure in enumerate(["07:55:00"] * len(origins) + ["08:25:00"] * len(origins)):
    origin = origins[row % len(origins)]
    cells = " ".join("       -" if v == 4294967295 else f"{v / 60:8.1f}" for v in matrix[row])
    print(f"  {origin:<12} {departure}  {cells}")
