"""Calls whose memory peaks well above their result: each is refused early
with a MemoryError (a ValueError naming the limit for a feed, as every read
refusal is) that gives the size it was heading for, counting what the call
holds at its peak: the parts a result is gathered from beside the gathered
columns, the searches each worker keeps, the room reserved ahead of the
rows, the structures a precomputation builds over its walks, the copies of
a record a CSV parser makes. Each runs in a child whose address space is
capped (see capped.py); every one ran that child out of memory without a
size before."""

import re
import textwrap

import pytest

from capped import run_capped, under_sanitizer
from test_hostile_input import FOOTPATHS_ON_ONE_EDGE
from test_mc_frontiers import every_minute

GIB = 1 << 30

# Stops along two trips, one each way, so every stop rides to every other:
# N x N cost rows of 48 bytes, reserved with an eighth to spare.
BOTH_WAYS = """
    from conftest import write_feed_dir
    from feeds import clock_text, runs_feed
    names = [f"s{k}" for k in range(N)]
    feed = runs_feed({}, [], "route_id,route_short_name,route_type\\nR,R,3\\n")
    feed["stops.txt"] = "stop_id,stop_name,stop_lat,stop_lon\\n" + "".join(
        f"{name},{name},-30.0,{-51.0 + 0.0001 * k}\\n" for k, name in enumerate(names))
    feed["trips.txt"] = "route_id,service_id,trip_id\\nR,WD,east\\nR,WD,west\\n"
    feed["stop_times.txt"] = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\\n" + "".join(
        f"{trip},{clock_text(k)},{clock_text(k)},{stop},{k + 1}\\n"
        for trip, order in (("east", names), ("west", names[::-1])) for k, stop in enumerate(order))
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(FOLDER / "feed", feed))])
    net.set_trip_distances([(trip, [10.0 * k for k in range(N)], "shape_dist") for trip in ("east", "west")])
    call = lambda: net.travel_cost_matrix(names, "2024-05-06", "00:00:00", [("east", 50.0), ("west", 50.0)],
                                          router="raptor")
"""

# N stops along one 96 m street: with a walking time bounded only by 1e308
# seconds every stop walks to every other, and the walk structures of the
# shortcut search keep a bit per pair of edges that meet, N**3 bits.
ONE_STREET = """
    from conftest import write_feed_dir
    from feeds import runs_feed
    from street_payloads import payload
    names = [f"s{k}" for k in range(N)]
    stops = {name: (-30.0, -51.0 + 0.001 * k / N) for k, name in enumerate(names)}
    feed = runs_feed(stops, [("R", "T", 46800, ["s0", "s1"], 60)],
                     "route_id,route_short_name,route_type\\nR,R,3\\n")
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(FOLDER / "feed", feed))])
    net.set_trip_distances([("T", [0.0, 1.0], "shape_dist")])
    net.set_street_network(*payload([(-30.0, -51.0), (-30.0, -50.999)], [(0, 1)],
                                    [(name, 0, k / N, 0.0) for k, name in enumerate(names)]))
    call = lambda: net.compute_mcultra_shortcuts(3.6, 1e308, [("T", 50.0)], 46800, 46860)
"""

# A trips.txt of one endless header line: its parse keeps copies of it.
ENDLESS_HEADER = """
    from conftest import write_feed_dir
    from feeds import line_feed
    files = line_feed()
    files["trips.txt"] = "route_id,service_id,trip_id," + "x" * (N << 20)
    folder = write_feed_dir(FOLDER / "feed", files)
    call = lambda: _tarnio.TransportNetwork.from_gtfs([str(folder)])
"""

STOP_TABLE = every_minute("FOLDER_TEXT", """
    call = lambda: net.mc_frontier_table(["A"] * N, ["B"] * 10, DATE, "00:00:00", factors, 86000, router="raptor")
""")

FOOTPATHS = FOOTPATHS_ON_ONE_EDGE.split("    before = ")[0].replace("STOPS", "N") + """
    call = lambda: _tarnio.street_footpaths(vertex_count, edges, offsets, longitudes, latitudes, links, 1.4, 600.0)
"""

# (setup, size, cap, the message). Before, the table's projection counted
# its columns once (450 MiB of 1,000 origins passed half of the cap), the
# footpaths' theirs once (477 MiB of 5,000 stops passed), the cost rows and
# the walk structures were not projected at all, and the read budget
# counted the header's text once.
CASES = {
    "frontier table": (STOP_TABLE, 1000, GIB,
                       r"MemoryError: the frontier table of 1000 origins × 10 destinations holds [\d.]+ MiB after "
                       r"63 of 1000 origins, on course for about (?P<size>[\d.]+ MiB): more than the 512.0 MiB a "
                       r"result can take in this process \(1.0 GiB in all\)"),
    "street footpaths": (FOOTPATHS, 5000, GIB,
                         r"MemoryError: the footpaths between 5000 linked stops holds [\d.]+ MiB after 313 of 5000 "
                         r"linked stops, on course for about (?P<size>[\d.]+ MiB): more than the 512.0 MiB a "
                         r"result can take in this process \(1.0 GiB in all\)"),
    "cost matrix": (BOTH_WAYS, 3500, GIB,
                    r"MemoryError: the cost rows of 3500 origin departures × 3500 destinations holds [\d.]+ MiB "
                    r"after 219 of 3500 origin departures, on course for about (?P<size>[\d.]+ MiB): more than the "
                    r"512.0 MiB a result can take in this process \(1.0 GiB in all\)"),
    "mcultra walks": (ONE_STREET, 2000, 3 * GIB // 2,
                      r"MemoryError: the shortcut search's walks over 3998000 footpaths between 2000 stops needs "
                      r"(?P<size>[\d.]+ GiB), more than the 1.5 GiB this process can hold"),
    "endless header": (ENDLESS_HEADER, 250, GIB,
                       r"ValueError: could not read GTFS feed '[^']+': impossible to read 'trips.txt': the files of this build would take "
                       r"more than (?P<size>268435456 bytes) of memory once read"),
}


def size_bytes(text):
    number, unit = text.split()
    return float(number) * {"bytes": 1, "MiB": 1 << 20, "GiB": 1 << 30}[unit]


@pytest.mark.skipif(under_sanitizer(), reason="the limits follow the address-space cap")
@pytest.mark.parametrize("case", list(CASES))
def test_a_call_whose_peak_cannot_fit_is_refused_early_with_its_size(tmp_path, case):
    setup, size, cap, message = CASES[case]
    setup = textwrap.dedent(setup).replace("'FOLDER_TEXT'", "FOLDER")
    lines = run_capped(f"import pathlib\nFOLDER = pathlib.Path({str(tmp_path)!r})\nN = {size}\n" + setup + """
print(outcome(call))
print(peak_mib())
""", timeout=300, cap=cap)
    found = re.fullmatch(message, lines[0])
    assert found, lines[0]
    # The projection, past half of the cap; a feed's message gives its
    # budget, a quarter of the cap.
    assert size_bytes(found["size"]) > (cap / 2 if lines[0].startswith("MemoryError") else cap / 4 - 1)
    # Refused before the call took much.
    assert int(lines[1]) < 700, f"{lines[1]} MiB resident when refused"
