"""A small network for the single-route queries: line R1 runs S1 -> S2,
line R2 runs S3 -> S4, a footpath joins S2 and S3, and a walking street
runs along all four stops (each stop lies on it)."""

from feeds import runs_feed
from street_payloads import payload

STOPS = {"S1": (-30.0, -51.0), "S2": (-29.99, -50.99), "S3": (-29.99, -50.988), "S4": (-29.98, -50.98)}
# (route, trip, first departure, stops, seconds per hop)
RUNS = [("R1", "T1", 8 * 3600, ("S1", "S2"), 300), ("R2", "T2", 8 * 3600 + 900, ("S3", "S4"), 300),
        ("R2", "T3", 8 * 3600 + 960, ("S3", "S4"), 300)]
FOOTPATH = ("S2", "S3", 120, 150.0)
DATE = "2024-01-03"

VERTICES = [(-30.0, -51.0005), (-30.0, -50.9995), (-29.99, -50.9905), (-29.99, -50.9875), (-29.98, -50.9805),
            (-29.98, -50.9795)]
EDGES = [(0, 1), (1, 2), (2, 3), (3, 4), (4, 5)]
LINKS = [("S1", 0, 0.5, 0.0), ("S2", 2, 0.5 / 3, 0.0), ("S3", 2, 2.5 / 3, 0.0), ("S4", 4, 0.5, 0.0)]


def feed_files():
    return runs_feed(STOPS, RUNS, "route_id,agency_id,route_short_name,route_long_name,route_type\n"
                     "R1,,10,Line 1,3\nR2,,,Line 2,3\n")


def street_payload(edges=EDGES, links=LINKS):
    return payload(VERTICES, edges, links)


def install_extras(net, prefixes=("",)):
    """Footpaths, trip distances and leg geometries, for the feeds whose ids
    carry these prefixes."""
    a, b, seconds, meters = FOOTPATH
    net.set_transfers([(p + a, p + b, seconds, meters) for p in prefixes])
    net.set_trip_distances([row for p in prefixes for row in (
        (p + "T1", [0.0, 1000.3], "shape_dist"), (p + "T2", [0.0, 900.7], "crow_fly"),
        (p + "T3", [0.0, 900.7], "crow_fly"))])
    r1 = [STOPS["S1"][1], STOPS["S2"][1]], [STOPS["S1"][0], STOPS["S2"][0]], [0.0, 1.0]
    r2 = [STOPS["S3"][1], STOPS["S4"][1]], [STOPS["S3"][0], STOPS["S4"][0]], [0.0, 1.0]
    net.set_leg_geometries([r1, r2], [row for p in prefixes for row in (
        (p + "T1", 0, [0.0, 1.0]), (p + "T2", 1, [0.0, 1.0]), (p + "T3", 1, [0.0, 1.0]))])
