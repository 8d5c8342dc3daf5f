"""A first look at tarnio: build a network from the small feed shipped in
examples/feed and print its catalogue."""

import pathlib

import tarnio

FEED = pathlib.Path(__file__).resolve().parent / "feed"

print(f"tarnio {tarnio.__version__}")

network = tarnio.TransportNetwork.from_gtfs([str(FEED)])
print(f"{network.stop_count} stops, {network.trip_count} trips, {network.pattern_count} patterns")
for stop_id, lat, lon in network.stops:
    print(f"  stop {stop_id:<12} ({lat:.4f}, {lon:.4f})")
for route_id, agency_id, route_type in network.routes:
    print(f"  route {route_id} (agency {agency_id}, type {route_type})")

network.set_transfers([("MARKET", "STATION", 180, 220.0), ("STATION", "MARKET", 180, 220.0)])
print(f"{network.transfer_count} footpaths installed")

origins = ["HARBOUR", "HOSPITAL"]
matrix = network.travel_time_matrix(origins, "2024-05-06", ["07:55:00", "08:25:00"], max_transfers=2)
stop_ids = [stop_id for stop_id, _, _ in network.stops]
print(f"travel times (minutes) on Monday 2024-05-06, matrix of shape {matrix.shape}:")
print("  " + " " * 22 + " ".join(f"{s[:8]:>8}" for s in stop_ids))
for row, departure in enumerate(["07:55:00"] * len(origins) + ["08:25:00"] * len(origins)):
    origin = origins[row % len(origins)]
    cells = " ".join("       -" if v == 4294967295 else f"{v / 60:8.1f}" for v in matrix[row])
    print(f"  {origin:<12} {departure}  {cells}")
