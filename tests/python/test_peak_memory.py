"""Calls whose memory peaks well above their result: each is refused early
with a MemoryError (a ValueError naming the limit for a feed, as every read
refusal is) that gives the size it was heading for, counting what the call
holds at its peak: the parts a result is gathered from beside the gathered
columns, the searches each worker keeps, the room reserved ahead of the
rows, the structures a precomputation builds over its walks, the copies of
a record a CSV parser makes, the cells of every fare cutoff, the Python
rows a list of walks becomes; or, sized in time but past what the process
has left beside what it already holds, refused with that size when it
cannot be allocated. Each runs in a child whose address space is capped
(see capped.py); every one ran that child out of memory without a size
before. An allocation that nothing sizes names the call that ran out."""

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

# BOTH_WAYS at two departures on one worker: the rows of the first 256
# requests foretold a reservation for the whole call before a sixteenth of
# them had run, and it failed without a size.
BOTH_WAYS_TWICE_ALONE = BOTH_WAYS + """
    call = lambda: net.travel_cost_matrix(names, "2024-05-06", ["00:00:00", "00:01:00"],
                                          [("east", 50.0), ("west", 50.0)], router="raptor", workers=1)
"""

# A fare frontier table with 5,000 cutoffs holds a cell per (origin,
# destination, cutoff), filled or not.
FRONTIER_CELLS = """
    from conftest import write_feed_dir
    from feeds import grid_feed
    from test_fare_frontiers import DATE, RULES
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(FOLDER / "feed", grid_feed()))])
    cutoffs = [0.01 * (k + 1) for k in range(5000)]
    call = lambda: net._fare_frontier_table(["A"] * N, ["C"] * 10, DATE, "07:00:00", 3600, RULES, cutoffs)
"""

# N stops along a 2 km street that every mode may use, a bicycle ride from
# each to every other within a budget that bounds nothing: N x N movements.
RENTALS = """
    from conftest import write_feed_dir
    from feeds import runs_feed
    from test_mode_transfers import street_payload
    names = [f"s{k}" for k in range(N)]
    stops = {name: (-30.0, -51.0 + 0.02 * k / N) for k, name in enumerate(names)}
    feed = runs_feed(stops, [("R", "T", 46800, ["s0", "s1"], 60)], "route_id,route_short_name,route_type\\nR,R,3\\n")
    net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir(FOLDER / "feed", feed))])
    net.set_multimodal_streets(**street_payload())
    call = lambda: net._compute_mode_transfers("bicycle", 1e6)
"""

# ONE_STREET's N stops, each walking to every other: N x N walks as Python
# rows.
WALKS = ONE_STREET.split("    call = ")[0] + """
    from tarnio.streets import walking_footpaths
    call = lambda: walking_footpaths(net, max_walking_time=1e6)
"""

# Sums of N origins over 10 budgets of 100 fields: within what the process
# can hold, not within what it has left beside the interpreter.
SUMS = """
    import numpy as np
    matrix = np.zeros((N, 1), np.uint32)
    call = lambda: _tarnio.aggregate_opportunity_sums(matrix, [1.0] * 100, 100, [60.0 * (k + 1) for k in range(10)],
                                                      "step", None)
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
    "cost matrix on one worker": (BOTH_WAYS_TWICE_ALONE, 3000, GIB,
                                  r"MemoryError: the cost rows of 6000 origin departures × 3000 destinations holds "
                                  r"[\d.]+ MiB after 375 of 6000 origin departures, on course for about "
                                  r"(?P<size>[\d.]+ MiB): more than the 512.0 MiB a result can take in this process "
                                  r"\(1.0 GiB in all\)"),
    "fare frontier cells": (FRONTIER_CELLS, 2000, GIB,
                            r"MemoryError: the frontier cells of 2000 origins × 10 destinations × 5000 cutoffs needs "
                            r"(?P<size>[\d.]+ GiB), more than the 1.0 GiB this process can hold"),
    "rental movements": (RENTALS, 3000, GIB,
                         r"MemoryError: the rental movements from 3000 stops holds [\d.]+ MiB after 188 of 3000 "
                         r"stops, on course for about (?P<size>[\d.]+ [MG]iB): more than the 512.0 MiB a result can "
                         r"take in this process \(1.0 GiB in all\)"),
    # Movements counted alone (80 bytes a stop pair with the rides) passed
    # half of the cap, and the fold that makes an edge and a token of each
    # beside them (176 bytes) was refused only once every movement was held.
    "rental movements with their fold": (RENTALS, 2000, GIB,
                                         r"MemoryError: the rental movements from 2000 stops holds [\d.]+ MiB after "
                                         r"125 of 2000 stops, on course for about (?P<size>[\d.]+ MiB): more than the "
                                         r"512.0 MiB a result can take in this process \(1.0 GiB in all\)"),
    "walks as rows": (WALKS, 3000, GIB,
                      r"MemoryError: the 9000000 walks of 3000 points to their stops, as Python rows, needs "
                      r"(?P<size>[\d.]+ GiB), more than the 1.0 GiB this process can hold"),
    "sums past what is left": (SUMS, 115000, GIB,
                               r"MemoryError: the sums of origins × \(budgets × fields\) of 115000 × 1000 needs "
                               r"(?P<size>[\d.]+ MiB), more than this process could still get of the 1.0 GiB it can "
                               r"hold"),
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


@pytest.mark.skipif(under_sanitizer(), reason="the cap is what runs the call out of memory")
def test_an_allocation_that_fails_without_a_size_names_the_call(tmp_path):
    # mc_frontier_matrix holds the journeys of every origin until it returns
    # them as dicts (some 29 million from 2,000 origins), and nothing sizes
    # them beforehand: the message named no call.
    lines = run_capped(every_minute(tmp_path / "feed", """
        print(outcome(lambda: net.mc_frontier_matrix(["A"] * 2000, ["B"] * 10, DATE, "00:00:00", factors, 86000,
                                                     router="raptor")))
    """), timeout=300, cap=GIB)
    assert lines[0] == "MemoryError: out of memory in mc_frontier_matrix: an allocation failed"
