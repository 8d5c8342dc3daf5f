"""Single queries lay out the trips that run on their date once per network
and pair of service masks and keep the layout: on every date (weekdays,
weekends, a removed and an added service day, runs carried over midnight),
with and without excluded routes, trips and stops, after installs and after
a save and load, the answers of a network that has served many queries
are those of a network built afresh for each one."""

import pytest

from conftest import write_feed_dir
from feeds import AGENCY, clock_text
from tarnio._tarnio import TransportNetwork

STOPS = {"A": (0.0, 0.0), "B": (0.0, 0.01), "C": (0.0, 0.02), "D": (0.01, 0.02), "E": (0.01, 0.03)}
# (service, route, trip, first departure, stops, seconds per hop)
RUNS = [
    ("WD", "R1", "R1-a", 8 * 3600, "ABC", 300),
    ("WD", "R1", "R1-b", 8 * 3600 + 1200, "ABC", 300),
    ("WE", "R2", "R2-a", 8 * 3600 + 600, "ABC", 420),
    ("WD", "R3", "R3-a", 8 * 3600 + 900, "CDE", 240),
    ("WE", "R3", "R3-b", 8 * 3600 + 1500, "CDE", 240),
    ("EX", "R4", "R4-a", 8 * 3600 + 300, "BDE", 200),
    # Over midnight: the next day's early answers ride them too.
    ("WD", "R5", "R5-night", 23 * 3600 + 50 * 60, "ABCE", 600),
    ("WE", "R5", "R5-late", 24 * 3600 + 10 * 60, "ACE", 600),
]
CALENDAR = (
    "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
    "WD,1,1,1,1,1,0,0,20240101,20241231\n"
    "WE,0,0,0,0,0,1,1,20240101,20241231\n"
    "EX,0,0,0,0,0,0,0,20240101,20241231\n"
)
# Wednesday 2024-01-10 runs no weekday trips; Thursday 2024-01-11 adds EX.
CALENDAR_DATES = "service_id,date,exception_type\nWD,20240110,2\nEX,20240111,1\n"
# Two Tuesdays share their masks (today's services and the day before's);
# every other pair differs.
DATES = ["2024-01-08", "2024-01-09", "2024-01-10", "2024-01-11", "2024-01-13", "2024-01-14", "2024-01-16"]
EXCLUSIONS = [{}, {"exclude_routes": ["R1"]}, {"exclude_trips": ["R3-a", "R5-night"]}, {"exclude_stops": ["D"]}]
FOOTPATHS = [("C", "D", 60, 70.0), ("D", "C", 60, 70.0)]
# A kilometre per hop; the weekend runs are the cleanest.
DISTANCES = [(trip, [1000.0 * k for k in range(len(path))], "shape_dist") for _, _, trip, _, path, _ in RUNS]
FACTORS = [(trip, 40.0 if service == "WE" else 90.0) for service, _, trip, _, _, _ in RUNS]


def feed_files():
    trips = ["route_id,service_id,trip_id"]
    times = ["trip_id,arrival_time,departure_time,stop_id,stop_sequence"]
    for service, route, trip, start, path, hop in RUNS:
        trips.append(f"{route},{service},{trip}")
        times += [f"{trip},{clock_text(start + k * hop)},{clock_text(start + k * hop)},{stop},{k + 1}"
                  for k, stop in enumerate(path)]
    routes = "".join(f"R{k},,{k},Line {k},3\n" for k in range(1, 6))
    return {
        "agency.txt": AGENCY,
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
        + "".join(f"{s},{s},{lat},{lon}\n" for s, (lat, lon) in STOPS.items()),
        "routes.txt": "route_id,agency_id,route_short_name,route_long_name,route_type\n" + routes,
        "trips.txt": "\n".join(trips) + "\n",
        "stop_times.txt": "\n".join(times) + "\n",
        "calendar.txt": CALENDAR,
        "calendar_dates.txt": CALENDAR_DATES,
    }


@pytest.fixture(scope="module")
def feed(tmp_path_factory):
    return str(write_feed_dir(tmp_path_factory.mktemp("days"), feed_files()))


def network(feed, footpaths=()):
    net = TransportNetwork.from_gtfs([feed])
    net.set_trip_distances(DISTANCES)
    if footpaths:
        net.set_transfers(list(footpaths))
    return net


def stop_index(stop):
    return list(STOPS).index(stop)


def answers(net, date, exclusion):
    """Every single query that lays out the day, forward and arrive-by."""
    routes, trips, stops = (exclusion.get(k, []) for k in ("exclude_routes", "exclude_trips", "exclude_stops"))
    return [
        net.travel_times_from_stop("A", date, "07:55:00", **exclusion),
        net.travel_times_from_stop("A", date, "00:00:00", **exclusion),
        net.travel_times_from_stop("E", date, "09:30:00", arrive_by=True, **exclusion),
        net.travel_times_from_stop("E", date, "01:00:00", arrive_by=True, **exclusion),
        net.route_between_stops("A", "E", date, "07:55:00", geometries=False, **exclusion),
        net.route_between_stops("A", "E", date, "07:50:00", window=3600, geometries=False, **exclusion),
        net.route_between_stops("A", "E", date, "09:30:00", arrive_by=True, geometries=False, **exclusion),
        net.route_between_stops("A", "E", date, "09:30:00", window=3600, arrive_by=True, geometries=False,
                                **exclusion),
        net.mc_route_between_stops("A", "E", date, "07:55:00", FACTORS, window=1800, router="raptor",
                                   geometries=False, **exclusion),
        net._arrive_by_reaches([("E", 0)], date, "09:30:00", 7, routes, trips, stops),
        net._arrive_by_percentile_reaches([("E", 0)], date, "08:30:00", 3600, 50.0, 7, routes, trips, stops),
        net._arrive_by_nearest(["A", "B"], ["D", "E"], date, "09:30:00", 7, routes, trips, stops),
        net._carriage_travel_times([("A", 0, False)], [("B", 60)], date, "07:55:00", 3, "allow"),
    ]


def cold_answers(feed, footpaths=()):
    """Per (date, exclusion), the answers of a network built for that call."""
    return {(date, k): answers(network(feed, footpaths), date, exclusion)
            for date in DATES for k, exclusion in enumerate(EXCLUSIONS)}


def warm_answers(net):
    return {(date, k): answers(net, date, exclusion) for date in DATES for k, exclusion in enumerate(EXCLUSIONS)}


def test_the_fixture_tells_the_dates_and_exclusions_apart(feed):
    cold = cold_answers(feed)
    assert len({repr(cold[date, 0]) for date in DATES}) == len(DATES) - 1
    for k in range(1, len(EXCLUSIONS)):
        assert any(cold[date, k] != cold[date, 0] for date in DATES)


def test_warm_answers_equal_cold_ones_on_every_date_and_exclusion(feed):
    cold = cold_answers(feed)
    net = network(feed)
    assert net._day_timetable_cache == (0, 0)
    # Dates interleaved with exclusions, twice over: the second pass and
    # the reversed one find their layouts kept or laid out again.
    assert warm_answers(net) == cold
    assert warm_answers(net) == cold
    reversed_order = {(date, k): answers(net, date, EXCLUSIONS[k])
                      for date in reversed(DATES) for k in reversed(range(len(EXCLUSIONS)))}
    assert reversed_order == cold
    kept, size = net._day_timetable_cache
    assert kept == 4 and size > 0  # bounded; six distinct pairs of masks


def saved_and_loaded(net, tmp_path):
    path = tmp_path / "saved.tarnio"
    net.save(str(path))
    return TransportNetwork.load(str(path))


def test_installs_and_loads_give_fresh_answers(feed, tmp_path):
    plain, walked = cold_answers(feed), cold_answers(feed, FOOTPATHS)
    assert plain != walked  # the footpaths show in the answers
    net = network(feed)
    assert warm_answers(net) == plain
    net.set_transfers(FOOTPATHS)
    assert warm_answers(net) == walked
    net.set_transfers([])
    assert warm_answers(net) == plain
    net.set_transfers(FOOTPATHS)

    loaded = saved_and_loaded(net, tmp_path)
    assert loaded._day_timetable_cache == (0, 0)
    assert warm_answers(loaded) == walked
    assert warm_answers(net) == walked


def test_mctbtr_routes_on_the_cached_set_equal_cold_ones(feed):
    def mctbtr_network():
        net = network(feed)
        net.compute_mctbtr_transfers("2024-01-09", FACTORS)
        return net

    def route(net, date, departure):
        return net.mc_route_between_stops("A", "E", date, departure, FACTORS, router="tbtr", geometries=False)

    dates = ("2024-01-09", "2024-01-13", "2024-01-16")
    queries = [(date, clock) for date in dates for clock in ("07:55:00", "00:00:00")]
    cold = [route(mctbtr_network(), date, clock) for date, clock in queries]
    assert cold[0] and cold[0] != cold[2]  # routes found; the weekend differs
    net = mctbtr_network()
    for _ in range(2):
        assert [route(net, date, clock) for date, clock in queries] == cold


# TBTR calls and small batched matrices build their engines over the
# network's kept layout of the date (and, without a precomputed set for the
# date, its kept same-stop transfer set); RAPTOR matrices board on the kept
# day timetable.

MATRIX_ORIGINS = ["A", "B", "C"]


def listed(columns):
    """Columns as lists, NaN (no fare) as None so that equal rows compare equal."""
    return {name: [None if value != value else value for value in column.tolist()]
            for name, column in columns.items()}


def tbtr_answers(net, date, exclusion, workers=None):
    """Every TBTR call, and the RAPTOR matrices (exclusions rule TBTR out)."""
    access = [("A", 0), ("B", 120)]
    tables = [[("A", 0)], [("B", 0), ("C", 300)]]
    matrix_slots = ["00:00:00", "07:55:00", "08:20:00"]
    return [
        net._travel_times_with_access(access, date, "07:55:00", 7, router="tbtr", workers=workers),
        net._travel_times_with_access(access, date, "00:00:00", 7, router="tbtr", workers=workers),
        net._travel_times_with_access(access, date, "07:55:00", 1, router="tbtr", workers=workers),
        net._time_matrix_with_access(tables, tables, date, "07:55:00", 7, router="tbtr", workers=workers),
        net.travel_time_matrix(MATRIX_ORIGINS, date, matrix_slots, router="tbtr", workers=workers).tolist(),
        net.travel_time_percentiles(MATRIX_ORIGINS, date, "07:30:00", 3600, [10, 50, 90], router="tbtr",
                                    workers=workers).tolist(),
        listed(net.travel_cost_matrix(MATRIX_ORIGINS, date, "07:55:00", FACTORS, router="tbtr", workers=workers)),
        net.travel_time_matrix(MATRIX_ORIGINS, date, matrix_slots, router="raptor", workers=workers,
                               **exclusion).tolist(),
        net.travel_time_percentiles(MATRIX_ORIGINS, date, "07:30:00", 3600, [50], router="raptor",
                                    workers=workers, **exclusion).tolist(),
        net._time_matrix_with_access(tables, tables, date, "07:55:00", 7, router="raptor", workers=workers,
                                     **exclusion),
    ]


def cold_tbtr_answers(feed, footpaths=(), set_dates=()):
    answers_by_call = {}
    for date in DATES:
        for k, exclusion in enumerate(EXCLUSIONS):
            net = network(feed, footpaths)
            for set_date in set_dates:
                net.compute_tbtr_transfers(set_date)
            answers_by_call[date, k] = tbtr_answers(net, date, exclusion)
    return answers_by_call


def warm_table(call, net, workers=None):
    """Per (date, exclusion), the answers of call on one network reused throughout."""
    return {(date, k): call(net, date, exclusion, workers) for date in DATES for k, exclusion in enumerate(EXCLUSIONS)}


def warm_tbtr_answers(net, workers=None):
    return warm_table(tbtr_answers, net, workers)


@pytest.fixture(scope="module")
def cold_tbtr(feed):
    return cold_tbtr_answers(feed), cold_tbtr_answers(feed, FOOTPATHS)


def test_tbtr_fixture_tells_dates_and_footpaths_apart(cold_tbtr):
    plain, walked = cold_tbtr
    assert len({repr(plain[date, 0]) for date in DATES}) == len(DATES) - 1
    assert plain != walked
    # The weekend days run the same services and differ only in the runs
    # carried over from the day before.
    assert plain["2024-01-13", 0] != plain["2024-01-14", 0]


def test_tbtr_calls_on_kept_layouts_equal_cold_ones(feed, cold_tbtr):
    plain, _ = cold_tbtr
    net = network(feed)
    assert net._tbtr_day_cache == (0, 0, 0)
    assert warm_tbtr_answers(net) == plain
    layouts, sets, size = net._tbtr_day_cache
    assert layouts == 4 and sets == 4 and size > 0  # bounded; six distinct pairs of masks
    assert warm_tbtr_answers(net, workers=8) == plain
    reversed_order = {(date, k): tbtr_answers(net, date, EXCLUSIONS[k])
                      for date in reversed(DATES) for k in reversed(range(len(EXCLUSIONS)))}
    assert reversed_order == plain


def test_one_tbtr_layout_per_pair_of_masks(feed):
    net = network(feed)
    tbtr_answers(net, "2024-01-09", {})
    layouts, sets, size = net._tbtr_day_cache
    assert (layouts, sets) == (1, 1) and size > 0
    assert net._day_timetable_cache[0] == 1  # the layout's day timetable is the kept one
    tbtr_answers(net, "2024-01-16", {})  # the next Tuesday runs the same
    assert net._tbtr_day_cache == (1, 1, size)
    net.compute_tbtr_transfers("2024-01-13")
    tbtr_answers(net, "2024-01-13", {})  # runs on the precomputed set: none generated
    assert net._tbtr_day_cache[:2] == (2, 1)


def test_tbtr_calls_after_installs_and_loads_equal_cold_ones(feed, cold_tbtr, tmp_path):
    plain, walked = cold_tbtr
    net = network(feed)
    assert warm_tbtr_answers(net) == plain
    net.set_transfers(FOOTPATHS)
    assert warm_tbtr_answers(net) == walked
    net.compute_tbtr_transfers("2024-01-13")
    assert warm_tbtr_answers(net) == walked
    net.compute_tbtr_transfers("2024-01-09")
    net.set_transfers([])
    assert warm_tbtr_answers(net) == plain
    net.set_transfers(FOOTPATHS)

    loaded = saved_and_loaded(net, tmp_path)
    assert loaded._tbtr_day_cache == (0, 0, 0)
    assert warm_tbtr_answers(loaded) == walked
    assert warm_tbtr_answers(net) == walked
    assert loaded._tbtr_day_cache[0] == 4


def test_tbtr_calls_from_eight_threads_equal_cold_ones(feed, cold_tbtr):
    from concurrent.futures import ThreadPoolExecutor

    plain, _ = cold_tbtr
    net = network(feed)
    calls = [(date, k) for _ in range(2) for date in DATES for k in range(len(EXCLUSIONS))]
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda call: tbtr_answers(net, call[0], EXCLUSIONS[call[1]], workers=2), calls))
    for call, result in zip(calls, results):
        assert result == plain[call], call


# The arrive-by matrices (stops, percentiles, access tables, points), the
# arrive-by least-cost matrices, and the multicriteria matrices (McRAPTOR
# frontiers and pareto candidates, McTBTR without a precomputed set) board
# on the network's kept day timetable too.

ARRIVE_BY_DESTINATIONS = ["C", "E"]
# A street along the stops A-B-C-D-E, each stop linked at its own vertex.
STREET_EDGES = [(0, 1), (1, 2), (2, 3), (3, 4)]
STREET_LINKS = [("A", 0, 0.0, 0.0), ("B", 1, 0.0, 0.0), ("C", 2, 0.0, 0.0), ("D", 3, 0.0, 0.0), ("E", 3, 1.0, 0.0)]
POINTS = [STOPS["A"], STOPS["B"], STOPS["E"]]
WALKING = dict(walking_speed_kmph=3.6, max_walking_time=600.0)


def street_network(feed, footpaths=()):
    from street_payloads import payload

    net = network(feed, footpaths)
    net.set_street_network(*payload(list(STOPS.values()), STREET_EDGES, STREET_LINKS))
    return net


def plain(value):
    """A result as plain lists and dicts, NaN as None, so equal results compare equal."""
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if hasattr(value, "tolist"):
        return plain(value.tolist())
    if isinstance(value, float) and value != value:
        return None
    return value


def shared_day_answers(net, date, exclusion, workers=None):
    """One answer per call form that takes the kept day timetable."""
    tables = [[("A", 0)], [("B", 0), ("C", 300)]]
    egress = [[("C", 0)], [("E", 0), ("D", 240)]]
    to = ARRIVE_BY_DESTINATIONS
    pool = {} if workers is None else {"workers": workers}
    return plain([
        net._arrive_by_time_matrix(MATRIX_ORIGINS, to, date, "09:30:00", **pool, **exclusion),
        net._arrive_by_time_matrix(MATRIX_ORIGINS, to, date, "01:00:00", **pool, **exclusion),
        net._arrive_by_time_percentiles(MATRIX_ORIGINS, to, date, "08:20:00", 3600, [10, 50, 90], **pool,
                                        **exclusion),
        net._arrive_by_time_matrix_with_access(tables, egress, date, "09:30:00", **pool, **exclusion),
        net._arrive_by_time_matrix_from_points(POINTS, POINTS, date, "09:30:00", **WALKING, **pool, **exclusion),
        net._arrive_by_time_percentiles_from_points(POINTS, POINTS, date, "08:20:00", 3600, [50], **WALKING,
                                                    **pool, **exclusion),
        net._arrive_by_least_cost_matrix(MATRIX_ORIGINS, date, "08:20:00", 3600, FACTORS, to_stops=to, **pool,
                                         **exclusion),
        net._arrive_by_least_cost_matrix_from_points(POINTS, POINTS, date, "08:20:00", 3600, FACTORS, **WALKING,
                                                     **pool, **exclusion),
        net.least_cost_matrix(MATRIX_ORIGINS, date, "07:50:00", 3600, FACTORS, to_stops=to, candidates="pareto",
                              router="raptor", **pool, **exclusion),
        net.mc_frontier_matrix(MATRIX_ORIGINS, to, date, "07:50:00", FACTORS, 3600, router="raptor", **exclusion),
        net.mc_frontier_matrix_from_points(POINTS, POINTS, date, "07:50:00", FACTORS, 3600, router="raptor",
                                           **WALKING, **exclusion),
        # McTBTR refuses exclusions.
        None if exclusion else net.mc_frontier_matrix(MATRIX_ORIGINS, to, date, "07:50:00", FACTORS, 3600,
                                                      router="tbtr"),
    ])


def cold_shared_day_answers(feed, footpaths=()):
    return {(date, k): shared_day_answers(street_network(feed, footpaths), date, exclusion)
            for date in DATES for k, exclusion in enumerate(EXCLUSIONS)}


@pytest.fixture(scope="module")
def cold_shared_day(feed):
    return cold_shared_day_answers(feed), cold_shared_day_answers(feed, FOOTPATHS)


def test_every_shared_day_call_tells_dates_exclusions_and_footpaths_apart(cold_shared_day):
    plain_answers, walked = cold_shared_day
    forms = len(plain_answers[DATES[0], 0])
    for form in range(forms):
        assert len({repr(plain_answers[date, 0][form]) for date in DATES}) > 2, form
        excluded = [plain_answers[date, k][form] for date in DATES for k in range(1, len(EXCLUSIONS))]
        assert excluded == [None] * len(excluded) or any(
            plain_answers[date, k][form] != plain_answers[date, 0][form]
            for date in DATES for k in range(1, len(EXCLUSIONS))), form
    assert plain_answers != walked


def test_shared_day_calls_on_kept_days_equal_cold_ones(feed, cold_shared_day):
    plain_answers, walked = cold_shared_day
    net = street_network(feed)
    assert warm_table(shared_day_answers, net) == plain_answers
    assert net._day_timetable_cache[0] == 4  # bounded; six distinct pairs of masks
    assert warm_table(shared_day_answers, net, workers=8) == plain_answers
    reversed_order = {(date, k): shared_day_answers(net, date, EXCLUSIONS[k])
                      for date in reversed(DATES) for k in reversed(range(len(EXCLUSIONS)))}
    assert reversed_order == plain_answers
    net.set_transfers(FOOTPATHS)
    assert warm_table(shared_day_answers, net) == walked
    net.set_transfers([])
    assert warm_table(shared_day_answers, net) == plain_answers


# Single queries, and the matrices that board on the kept day.
@pytest.mark.parametrize("build, call", [(network, answers), (street_network, shared_day_answers)],
                         ids=["single queries", "matrices"])
def test_one_layout_per_pair_of_masks_whatever_the_exclusions(feed, build, call):
    net = build(feed)
    for exclusion in EXCLUSIONS:
        call(net, "2024-01-09", exclusion)
    kept, size = net._day_timetable_cache
    assert kept == 1 and size > 0
    call(net, "2024-01-16", {})  # the next Tuesday runs the same
    assert net._day_timetable_cache == (1, size)
    call(net, "2024-01-10", {})  # the removed weekday service
    assert net._day_timetable_cache[0] == 2
