"""Hostile and careless input: every case fails at once with the documented
error, in bounded memory and time. Each runs in a capped subprocess (see
capped.py), so a regression fails the test instead of the machine."""

import os
import zipfile

import pytest

from capped import run_capped, under_sanitizer
from conftest import write_feed_dir
from feeds import line_feed
from route_fixture import feed_files


def test_huge_sequence_lengths_are_memory_errors(tmp_path):
    lines = run_capped(f"""
        import numpy as np
        from conftest import write_feed_dir
        from feeds import line_feed

        class Claims:
            # A sequence whose __len__ claims far more than it holds.
            def __init__(self, length, item):
                self.length, self.item = length, item
            def __len__(self):
                return self.length
            def __getitem__(self, i):
                if i >= self.length:
                    raise IndexError(i)
                return self.item

        net = _tarnio.TransportNetwork.from_gtfs([str(write_feed_dir({str(tmp_path / "f")!r}, line_feed()))])
        date, clock = "2024-05-06", "08:00:00"
        empty_arrays = [np.zeros(0, np.uint32)] * 3 + [np.zeros(0)]
        for length in (2**31, 2**40, 2**62):
            for call in (
                lambda: _tarnio.TransportNetwork.from_gtfs(Claims(length, "x")),
                lambda: net.travel_time_matrix(Claims(length, "S1"), date, clock),
                lambda: net.travel_time_matrix(["S1"], date, Claims(length, clock)),
                lambda: net.set_transfers(Claims(length, ("S1", "S2", 60, 1.0))),
                lambda: net.travel_time_percentiles(["S1"], date, clock, 600, Claims(length, 50.0)),
                lambda: net.set_transfer_arrays(Claims(length, "S1"), *empty_arrays),
            ):
                print(outcome(call)[:100])
    """)
    assert len(lines) == 18
    assert {line.split(":")[0] for line in lines} <= {"MemoryError", "OverflowError"}, lines
    for line in lines:
        assert not line.startswith("MemoryError") or line.startswith("MemoryError: argument '"), line


def test_special_files_in_a_feed_folder_are_refused(tmp_path):
    folder = write_feed_dir(tmp_path / "feed", line_feed())
    (folder / "stops.txt").unlink()
    os.mkfifo(folder / "stops.txt")  # no writer: a plain open would block
    zero = write_feed_dir(tmp_path / "zero", line_feed())
    (zero / "stop_times.txt").unlink()
    (zero / "stop_times.txt").symlink_to("/dev/zero")  # never ends
    lines = run_capped(f"""
        for folder in ({str(folder)!r}, {str(zero)!r}):
            print(outcome(lambda: _tarnio.TransportNetwork.from_gtfs([folder])))
    """, timeout=60)
    assert lines == [
        f"ValueError: could not read GTFS feed '{folder}': Could not read GTFS: {folder / 'stops.txt'} "
        "is not a regular file",
        f"ValueError: could not read GTFS feed '{zero}': Could not read GTFS: {zero / 'stop_times.txt'} "
        "is not a regular file",
    ]


@pytest.mark.skipif(under_sanitizer(), reason="the build's memory follows the address-space cap")
def test_frequency_runs_of_all_feeds_share_the_builds_memory(tmp_path):
    # 900,000 runs of a 2-stop trip per feed (180 MB), each far within its
    # own budget of stop times; under the cap the build's trips may take a
    # quarter of 1.5 GiB, which two feeds fit and the third's runs would
    # pass. They are refused before any of them is built.
    cap = 3 << 29
    files = line_feed(stops=("S1", "S2"))
    files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs\nT1,00:00:00,250:00:00,1\n"
    paths = [str(write_feed_dir(tmp_path / name, files)) for name in "abc"]
    lines = run_capped(f"""
        import tarnio
        print(outcome(lambda: tarnio.TransportNetwork.from_gtfs({paths!r})))
        print(peak_mib())
    """, cap=cap)
    peak = int(lines.pop())
    # Two feeds' runs take about 450 MiB; the third's would add 180 MB.
    assert peak < 600, "the third feed's runs were built before the guard was checked"
    assert lines == [f"ValueError: could not read GTFS feed '{paths[2]}': expanding frequencies.txt would bring "
                     f"the trips of all feeds past {cap // 4} bytes of memory (reached at trip 'T1')"]


@pytest.mark.skipif(under_sanitizer(), reason="the budget follows the address-space cap")
def test_a_deflate_bomb_is_refused_before_it_is_inflated_whole(tmp_path):
    # Valid rows that inflate to a quarter of the capped address space from
    # an archive of a few MB; once parsed they would take several times
    # that, so the read is refused while the entry is still being inflated.
    cap = 3 << 29
    files = line_feed()
    row = b"T1,08:00:00,08:00:00,S1,1\n"
    archive = tmp_path / "bomb.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as zf:
        for name, text in files.items():
            if name != "stop_times.txt":
                zf.writestr(name, text)
        with zf.open("stop_times.txt", "w", force_zip64=True) as out:
            out.write(files["stop_times.txt"].encode())
            block = row * ((1 << 20) // len(row))
            for _ in range(cap // 4 >> 20):
                out.write(block)
    lines = run_capped(f"""
        import tarnio
        print(outcome(lambda: tarnio.TransportNetwork.from_gtfs([{str(archive)!r}])))
        print(peak_mib())
    """, cap=cap)
    peak = int(lines.pop())
    # The refusal comes at about 60 MB of text, a sixth of the entry.
    assert peak < 200, "the entry was inflated whole"
    assert lines == [f"ValueError: could not read GTFS feed '{archive}': stop_times.txt: the files of this build "
                     f"would take more than {cap // 4} bytes of memory once read"]


def test_a_window_that_cannot_fit_is_a_memory_error_before_any_search(tmp_path):
    # 71.6 million samples of every stop per origin: gigabytes per worker
    # task, refused before the first search rather than grown into. One
    # task needs more than the cap; eight more than the machine has.
    folder = write_feed_dir(tmp_path / "feed", line_feed())
    cases = [("raptor", 8, 8), ("tbtr", 8, 8)]
    if not under_sanitizer():
        cases += [("raptor", 1, 1), ("tbtr", 1, 1)]
    lines = run_capped(f"""
        net = _tarnio.TransportNetwork.from_gtfs([{str(folder)!r}])
        for router, origins, workers in {cases!r}:
            print(outcome(lambda: net.travel_time_percentiles(["S1"] * origins, "2024-05-06", "00:00:00",
                                                              2**32 - 1, [50], router=router, workers=workers)))
        print(outcome(lambda: net.travel_time_percentiles(["S1"], "2024-05-06", "08:00:00", 3600, [50])))
        print(peak_mib())
    """, timeout=120)
    assert [line.split(":")[0] for line in lines[:-1]] == ["MemoryError"] * len(cases) + ["ok"]
    assert under_sanitizer() or int(lines[-1]) < 512, "the refusal came after the memory was taken"


def route_network(tmp_path):
    """The start of a capped snippet: `net`, the route fixture's network
    with its extras and walking streets, and the fixture's names."""
    folder = write_feed_dir(tmp_path / "feed", feed_files())
    return f"""
        from route_fixture import DATE, STOPS, install_extras, street_payload
        net = _tarnio.TransportNetwork.from_gtfs([{str(folder)!r}])
        install_extras(net)
        net.set_street_network(*street_payload())
    """


def test_an_arrive_by_route_window_past_memory_is_refused_before_the_search(tmp_path):
    # Up to one journey per ride count for each of 71.6 million deadline
    # marks cannot fit; eleven days of marks, each with its walk-only
    # journey, can, in bounded memory.
    lines = run_capped(route_network(tmp_path) + """
        for window in (2**32 - 1 - 30000, 10**6):
            print(outcome(lambda: net.route_between_coordinates(STOPS["S1"], STOPS["S4"], DATE, "08:20:00",
                                                                window=window, arrive_by=True)))
        print(outcome(lambda: net.route_between_stops("S1", "S4", DATE, "08:20:00", window=2**32 - 1 - 30000,
                                                      arrive_by=True)))
        print(peak_mib())
    """, timeout=120)
    assert [line.split(":")[0] for line in lines[:-1]] == ["MemoryError", "ok", "MemoryError"]
    assert under_sanitizer() or int(lines[-1]) < 1024, "the refusal came after the memory was taken"


def test_street_payloads_that_claim_gigabytes_or_unstorable_coordinates(tmp_path):
    # A vertex count alone asked for gigabytes of vertex arrays; a two-point
    # edge from latitude -1e300 to 1e300 densified into half a million
    # coordinates, and a longitude of 1e300 was stored as 214.7483647.
    folder = write_feed_dir(tmp_path / "feed", line_feed())
    # 2**28 vertices pass the cap, not the machine's memory (the sanitizer runs uncapped).
    vertex_counts = [2**32 - 1] if under_sanitizer() else [2**28, 2**32 - 1]
    lines = run_capped(f"""
        net = _tarnio.TransportNetwork.from_gtfs([{str(folder)!r}])
        edge = lambda lons, lats: (2, [(0, 1, 10.0)], [0, 2], lons, lats, [])
        for vertex_count in {vertex_counts!r}:
            print(outcome(lambda: net.set_street_network(vertex_count, [], [0], [], [], [])))
        for lons, lats in [([-51.0, -51.0], [-1e300, 1e300]), ([-51.0, -51.0], [-30.0, 90.5]),
                           ([1e300, -51.0], [-30.0, -30.0]), ([-51.0, -214.75], [-30.0, -30.0])]:
            print(outcome(lambda: net.set_street_network(*edge(lons, lats))))
        for lons, lats in [([-180.0, 180.0], [-90.0, 90.0]), ([214.7483647, -214.7483648], [0.0, 0.0])]:
            print(outcome(lambda: net.set_street_network(*edge(lons, lats))), net._street_coordinate_bounds)
        print(outcome(lambda: net.set_street_network(*edge([float("nan"), 0.0], [0.0, 0.0]))))
        print(peak_mib())
    """)
    peak = int(lines.pop())
    assert under_sanitizer() or peak < 512, "the vertex arrays were allocated before the check"
    ranges = {"latitudes": "[-90, 90]", "longitudes": "[-214.7483648, 214.7483647]"}
    refused = lambda name, position, value: (f"ValueError: {name}[{position}] is '{value}', outside the street "
                                             f"coordinate range {ranges[name]} degrees")
    for line, vertex_count in zip(lines, vertex_counts):
        assert line.startswith(f"MemoryError: vertex_count={vertex_count} needs "), line
        assert line.endswith("this process can hold"), line
    assert lines[len(vertex_counts):] == [
        refused("latitudes", 0, "-1e+300"),
        refused("latitudes", 1, "90.5"),
        refused("longitudes", 0, "1e+300"),
        refused("longitudes", 1, "-214.75"),
        "ok (-180.0, -90.0, 180.0, 90.0)",
        "ok (-214.7483648, 0.0, 214.7483647, 0.0)",
        "ValueError: edge 0 has a non-finite coordinate",
    ]


def test_geometry_that_densifies_past_memory_is_refused_as_input(tmp_path):
    # Each edge from (-90, -180) to (90, 179.99) densifies into 201,151
    # points: 2,000 of them (a 100 KB payload) ask for some 30 GB, 25,000
    # for more points than a street graph can number. Every builder refuses
    # them before building, naming the input.
    folder = write_feed_dir(tmp_path / "feed", line_feed())
    # 2,000 edges pass the cap, not necessarily the machine's memory (the
    # sanitizer runs uncapped); 25,000 pass what a graph can number anywhere.
    counts = [25000] if under_sanitizer() else [2000, 25000]
    lines = run_capped(f"""
        net = _tarnio.TransportNetwork.from_gtfs([{str(folder)!r}])

        def spanning(count):
            edges = [(0, 1, 1.0)] * count
            offsets = list(range(0, 2 * count + 1, 2))
            return 2, edges, offsets, [-180.0, 179.99] * count, [-90.0, 90.0] * count

        def street_network(count):
            vertex_count, edges, offsets, longitudes, latitudes = spanning(count)
            zeros = [0] * count
            return _tarnio.StreetNetwork(vertex_count, edges, offsets, longitudes, latitudes, [12] * count, zeros,
                                         zeros, zeros, [31] * count, [31] * count, zeros, zeros)

        for count in {counts!r}:
            print(outcome(lambda: net.set_street_network(*spanning(count), [])))
            print(outcome(lambda: _tarnio.street_footpaths(*spanning(count), [(0, 0, 0.5, 0.0)], 1.4, 600.0)))
            print(outcome(lambda: street_network(count)))
        print(outcome(lambda: net.set_street_network(*spanning(1), [])), net._street_coordinate_bounds)
        print(peak_mib())
    """, timeout=120)
    peak = int(lines.pop())
    assert under_sanitizer() or peak < 512, "the geometry was densified before it was refused"
    assert lines.pop().startswith("ok (-180.0, -90.0, ")  # one such edge builds
    prefix = "ValueError: longitudes and latitudes densify into {} street coordinates at most 100 m apart (edge 0 " \
             "alone into 201151): "
    small, large = lines[:-3], lines[-3:]
    for line in small:
        assert line.startswith(prefix.format(2000 * 201151)), line
        assert "this process can hold" in line, line
    for line in large:
        assert line == prefix.format(25000 * 201151) + "more than the 4294967295 a street graph can number"


def test_a_stop_linked_many_times_over_walks_in_little_memory():
    # 20,000 links of stop position 0 onto one edge: every walk is a
    # self-walk, so the answer is empty; joining each link's snap to every
    # link of its edge once listed 400 million candidates.
    lines = run_capped("""
        from street_payloads import payload
        before = peak_mib()
        vertex_count, edges, offsets, longitudes, latitudes, _ = payload([(-30.0, -51.0), (-30.0, -50.999)],
                                                                         [(0, 1)])
        links = [(0, 0, k / 20000, 0.0) for k in range(20000)]
        found = _tarnio.street_footpaths(vertex_count, edges, offsets, longitudes, latitudes, links, 1.4, 600.0)
        print([len(column) for column in found])
        links.append((7, 0, 0.5, 1.0))
        found = _tarnio.street_footpaths(vertex_count, edges, offsets, longitudes, latitudes, links, 1.4, 600.0)
        print([column.tolist() for column in found])
        print(peak_mib() - before)
    """, timeout=120)
    grown = int(lines.pop())
    assert lines[0] == "[0, 0, 0, 0]"
    assert lines[1] == "[[0, 7], [7, 0], [1, 1], [1.0, 1.0]]"
    assert under_sanitizer() or grown < 100, "the join listed links per snap"


FOOTPATHS_ON_ONE_EDGE = """
    from street_payloads import payload
    vertex_count, edges, offsets, longitudes, latitudes, _ = payload([(-30.0, -51.0), (-30.0, -50.999)], [(0, 1)])
    links = [(k, 0, k / STOPS, 0.0) for k in range(STOPS)]
    before = peak_mib()
    found = []
    print(outcome(lambda: found.append(_tarnio.street_footpaths(vertex_count, edges, offsets, longitudes, latitudes,
                                                                links, 1.4, 600.0))))
    for columns in found:
        print(len(columns[0]), columns[0][-1], columns[1][-1], sum(column.nbytes for column in columns))
        print(peak_mib() - before)
"""


def test_street_footpaths_hold_about_their_columns():
    # 4,000 stops on one 100 m edge walk to each other: 16 million
    # footpaths, 305 MiB of columns. Records, their sorted copy and the
    # columns copied from them took nearly three times that, past the cap.
    lines = run_capped(FOOTPATHS_ON_ONE_EDGE.replace("STOPS", "4000"), timeout=300, cap=3 << 29)
    assert lines[0] == "ok", lines[0]
    count, last_from, last_to, size = (int(word) for word in lines[1].split())
    assert (count, last_from, last_to) == (4000 * 3999, 3999, 3998)
    grown = int(lines[2])
    assert under_sanitizer() or grown < 1.4 * size / 2**20 + 32, f"{grown} MiB for {size / 2**20:.0f} MiB of columns"


@pytest.mark.skipif(under_sanitizer(), reason="the limit follows the address-space cap")
def test_street_footpaths_that_cannot_fit_stop_early_saying_how_large_they_were_heading():
    # 12,000 stops: 144 million footpaths, some 2.7 GiB of columns and 4.8
    # GiB at the peak (each stop's part beside the columns), past half of a
    # 1 GiB cap once a sixteenth of the stops has been walked.
    lines = run_capped(FOOTPATHS_ON_ONE_EDGE.replace("STOPS", "12000"), timeout=300, cap=1 << 30)
    assert lines[0].startswith("MemoryError: the footpaths between 12000 linked stops holds "), lines[0]
    assert " after 750 of 12000 linked stops, on course for about 4.8 GiB: " in lines[0], lines[0]


@pytest.mark.skipif(under_sanitizer(), reason="the limit follows the address-space cap")
def test_a_street_cost_matrix_whose_geometries_cannot_fit_stops_early_saying_how_much():
    # A 2,000-vertex street 50 m a link: every route between its ends draws
    # about 2,000 points, and 400 x 400 of them some 5 GB, past the cap.
    lines = run_capped("""
        lons = [-51.0 + 0.0005 * k for k in range(2000)]
        n = len(lons) - 1
        edges = [(k, k + 1, 48.2) for k in range(n)]
        offsets = list(range(0, 2 * n + 1, 2))
        longitudes = [lon for k in range(n) for lon in (lons[k], lons[k + 1])]
        latitudes = [-30.0] * (2 * n)
        zeros = [0] * n
        net = _tarnio.StreetNetwork(len(lons), edges, offsets, longitudes, latitudes, [12] * n, zeros, zeros, zeros,
                                    [31] * n, [31] * n, zeros, zeros)
        west = [(-30.0, lons[k]) for k in range(400)]
        east = [(-30.0, lons[-1 - k]) for k in range(400)]
        print(outcome(lambda: net.cost_matrix(west, east, "walk", 1e6, 50.0, True)))
        rows = net.cost_matrix(west[:3], east[:2], "walk", 1e6, 50.0, True)
        print(len(rows["geometry"]), rows["travel_time_s"].tolist())
        print(peak_mib())
    """, timeout=120)
    peak = int(lines.pop())
    assert lines[0].startswith("MemoryError: the cost rows of 400 origins × 400 destinations with geometries holds "), \
        lines[0]
    assert "on course for about" in lines[0] and "a result can take in this process" in lines[0], lines[0]
    assert lines[1].startswith("6 [")
    assert under_sanitizer() or peak < 2048, "the rows grew to the cap before the refusal"


def test_memory_errors_say_what_was_too_big(tmp_path):
    lines = run_capped(route_network(tmp_path) + """
        from street_network_grid import grid_payload
        streets = _tarnio.StreetNetwork(**grid_payload())
        points = [STOPS["S1"]] * 200000
        stops = ["S1"] * 200000
        print(outcome(lambda: net.set_street_network(2**32 - 1, [], [0], [], [], [])))
        print(outcome(lambda: streets.travel_time_matrix(points, points, "walk", 600.0, 40.0)))
        print(outcome(lambda: streets.cost_matrix(points, points, "walk", 600.0, 40.0, False)))
        print(outcome(lambda: net._walk_matrix(points, points)))
        print(outcome(lambda: net.mc_frontier_matrix(stops, stops, DATE, "08:00:00", [], 600)))
        print(outcome(lambda: net.travel_time_matrix_from_points(points, points, DATE, "08:00:00")))
    """, timeout=120)
    assert lines[0].startswith("MemoryError: vertex_count=4294967295 needs 64.0 GiB, more than the "), lines[0]
    for line in lines[1:-1]:
        assert line.startswith("MemoryError: the "), line
        assert "of origins × destinations of 200000 × 200000 needs " in line, line
        assert line.endswith("this process can hold"), line
    assert lines[-1].startswith("MemoryError: a matrix of 200000 rows × 200000 columns needs "), lines[-1]


@pytest.mark.parametrize("kind", ["network", "street"])
def test_an_owned_load_reads_the_directory_first_and_only_the_sections(tmp_path, kind):
    # A valid artifact followed by 64 GiB of zeros (a sparse file) was read
    # whole into memory; bytes after the sections are allowed, and the
    # owned load now reads the header and directory first, then the
    # sections alone.
    path = tmp_path / f"{kind}.tarnio"
    lines = run_capped(f"""
        import os
        from conftest import write_feed_dir
        from feeds import line_feed
        from street_network_grid import grid_payload
        if {kind!r} == "network":
            cls = _tarnio.TransportNetwork
            cls.from_gtfs([str(write_feed_dir({str(tmp_path / "feed")!r}, line_feed()))]).save({str(path)!r})
        else:
            cls = _tarnio.StreetNetwork
            cls(**grid_payload()).save({str(path)!r})
        size = os.path.getsize({str(path)!r})
        os.truncate({str(path)!r}, size + (64 << 30))
        print(outcome(lambda: cls.load({str(path)!r})))
        print(outcome(lambda: cls.load({str(path)!r}, mmap="off", verify=True)))
        os.truncate({str(path)!r}, size - 1)
        print(outcome(lambda: cls.load({str(path)!r})))
        print(peak_mib())
    """, timeout=120)
    peak = int(lines.pop())
    assert lines == ["ok", "ok", f"ValueError: '{path}' is corrupted (section bounds); rebuild the network "
                     "from its inputs and save it again"]
    assert under_sanitizer() or peak < 512, "the tail was read"
