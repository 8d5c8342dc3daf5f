"""A small network for the multicriteria queries: stops A, M and B on one
street. Line F runs A -> B fast and dirty, line S runs A -> M -> B slowly and
cleanly, line N runs A -> B fastest of all, and line X runs M -> B so that
S0 then X0 reaches B exactly when and as cleanly as S0 alone."""

from conftest import write_feed_dir
from feeds import runs_feed
from street_payloads import payload

DATE = "2024-05-06"
A, M, B = (-30.0, -51.0), (-30.0, -50.95), (-30.0, -50.9)
STOPS = {"A": A, "M": M, "B": B}
# (route, trip, first departure, stops, seconds per hop)
RUNS = [
    ("F", "F0", 8 * 3600 + 300, "AB", 600),
    ("F", "F1", 8 * 3600 + 2100, "AB", 600),
    ("S", "S0", 8 * 3600, "AMB", 750),
    ("S", "S1", 8 * 3600 + 1800, "AMB", 750),
    ("X", "X0", 8 * 3600 + 780, "MB", 720),
    ("N", "N0", 8 * 3600 + 60, "AB", 540),
]
# Cumulative metres per trip: 10 km from A to B, 5 km to M.
DISTANCES = [(trip, [0.0, 5000.0, 10000.0] if path == "AMB" else
              [0.0, 5000.0] if path == "MB" else [0.0, 10000.0], "shape_dist")
             for _, trip, _, path, _ in RUNS]
FAST, CLEAN, DIRTIEST = 100.0, 10.0, 1000.0
FACTORS = [("F0", FAST), ("F1", FAST), ("S0", CLEAN), ("S1", CLEAN), ("X0", CLEAN), ("N0", DIRTIEST)]
STREET = payload([A, M, B], [(0, 1), (1, 2)], [("A", 0, 0.0, 0.0), ("M", 0, 1.0, 0.0), ("B", 1, 1.0, 0.0)])


def feed_files():
    return runs_feed(STOPS, RUNS, "route_id,route_short_name,route_type\nF,F,3\nS,S,3\nX,X,3\nN,N,3\n")


def mc_network(tmp_path, distances=True, streets=False):
    from tarnio._tarnio import TransportNetwork

    net = TransportNetwork.from_gtfs([str(write_feed_dir(tmp_path / "mc_feed", feed_files()))])
    if distances:
        net.set_trip_distances(DISTANCES)
    if streets:
        net.set_street_network(*STREET)
    return net


def clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s
