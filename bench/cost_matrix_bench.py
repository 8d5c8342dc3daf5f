"""Cost matrix benchmark on the Porto Alegre network (buses and metro, no
footpaths) at 13:00 (the bus sample runs from 11:00 to 17:00): crow-fly trip
distances and one emission factor per route type.

travel_cost_matrix beside travel_time_matrix from the same 1,000 origins, on
RAPTOR and on TBTR (the date's transfer set cached first), on 1 worker and on
all, each with a fingerprint of its result (a faster cost matrix must leave
them unchanged). Then, from 200 origins on all workers, least_cost_matrix over 13:00 to
14:00: "time" candidates on RAPTOR and TBTR under both objectives (the city's
rule fares for "fare"), "pareto" on McRAPTOR and on McTBTR (the date's set
cached first), beside travel_cost_matrix at 13:00 times the mean number of
candidate departures per request; and _arrive_by_least_cost_matrix 200 x 200
beside _arrive_by_time_matrix at the 15:00 deadline. Rows/s, peak memory and
the ratios the aims are about.

    python3 bench/cost_matrix_bench.py [data folder] [least-cost origins] [least-cost]

With 0 least-cost origins only the cost and time matrices run.
"""

import datetime
import pathlib
import random
import sys
import zipfile

import tarnio

from bench_common import (DEFAULT_DATA, PORTO_ALEGRE_FEEDS, fingerprint, priced_porto_alegre_network,
                          rate_line, read_table, timed)

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DATA
LEAST_COST_ORIGINS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
# "least-cost" runs the least-cost part alone
ONLY_LEAST_COST = len(sys.argv) > 3 and sys.argv[3] == "least-cost"
DATE = "2019-05-13"
DEPARTURE = "13:00:00"
WINDOW = 3600
DEADLINE = "15:00:00"


def measured(label, run, rows_of):
    result, seconds = timed(run)
    print(f"{rate_line(label, seconds, rows_of(result), 'rows')}  fingerprint {fingerprint(result)}", flush=True)
    return seconds


def main():
    priced = priced_porto_alegre_network(DATA)
    if priced is None:
        return
    net, factors = priced
    _, tbtr_seconds = timed(lambda: net.compute_tbtr_transfers(DATE))
    stops = [s[0] for s in net.stops]
    origins = random.Random(1).choices(stops, k=1000)
    width = tarnio._tarnio._probe_workers()
    if ONLY_LEAST_COST:
        least_cost(net, factors, DATA, width)
        return
    print(f"porto-alegre: {net.stop_count} stops, {net.trip_count} trips, TBTR set for {DATE} in "
          f"{tbtr_seconds:.1f} s; {len(origins)} origins at {DEPARTURE}")

    cells = len(origins) * net.stop_count
    seconds = {}
    for router in ("raptor", "tbtr"):
        for workers in (1, width):
            seconds[router, workers, "time"] = measured(
                f"travel_time_matrix {router} ({workers} workers)",
                lambda: net.travel_time_matrix(origins, DATE, DEPARTURE, router=router, workers=workers),
                lambda matrix: cells)
            seconds[router, workers, "cost"] = measured(
                f"travel_cost_matrix {router} ({workers} workers)",
                lambda: net.travel_cost_matrix(origins, DATE, DEPARTURE, factors, router=router, workers=workers),
                lambda result: len(result["from"]))
    print("ratios (time matrix rows/s counts every cell, reached or not):")
    for router in ("raptor", "tbtr"):
        for workers in (1, width):
            ratio = seconds[router, workers, "cost"] / seconds[router, workers, "time"]
            print(f"  cost / time, {router}, {workers} workers: {ratio:5.2f}x")
    for workers in (1, width):
        ratio = seconds["tbtr", workers, "cost"] / seconds["raptor", workers, "cost"]
        print(f"  TBTR cost / RAPTOR cost, {workers} workers: {ratio:5.2f}x")
    if LEAST_COST_ORIGINS > 0:  # 0 times the cost matrices alone
        least_cost(net, factors, DATA, width)


def running_services(archive, date):
    """The service ids of one feed running on the date."""
    day = datetime.date.fromisoformat(date)
    stamp = day.strftime("%Y%m%d")
    weekday = day.strftime("%A").lower()
    running = {row["service_id"] for row in read_table(archive, "calendar.txt")
               if row[weekday] == "1" and row["start_date"] <= stamp <= row["end_date"]}
    if "calendar_dates.txt" in archive.namelist():
        for row in read_table(archive, "calendar_dates.txt"):
            if row["date"] == stamp:
                (running.add if row["exception_type"] == "1" else running.discard)(row["service_id"])
    return running


def seconds_of(text):
    h, m, sec = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + sec


def interpolated_departures(calls):
    """(stop, departure) of a trip's calls but the last, in order; calls
    without a time get one interpolated by position between the timed ones
    (an estimate: the network repairs them its own way)."""
    timed_at = [(k, seconds_of(c["departure_time"])) for k, c in enumerate(calls) if c["departure_time"]]
    departures = []
    for (k0, t0), (k1, t1) in zip(timed_at, timed_at[1:]):
        for k in range(k0, k1):
            departures.append((calls[k]["stop_id"], t0 + (t1 - t0) * (k - k0) // (k1 - k0)))
    return departures


def mean_candidate_departures(data, origins, start, window):
    """The mean number of departures a least-cost request searches: the
    distinct departures of running trips at its stop in the window, and the
    window's last second (no trip of the day before runs this late)."""
    clocks = {}
    for index, feed in enumerate(PORTO_ALEGRE_FEEDS):
        with zipfile.ZipFile(data / feed) as archive:
            running = running_services(archive, DATE)
            trips = {row["trip_id"] for row in read_table(archive, "trips.txt") if row["service_id"] in running}
            calls = {}
            for row in read_table(archive, "stop_times.txt"):
                if row["trip_id"] in trips:
                    calls.setdefault(row["trip_id"], []).append(row)
        for trip_calls in calls.values():
            trip_calls.sort(key=lambda row: int(row["stop_sequence"]))
            for stop, clock in interpolated_departures(trip_calls):
                if start <= clock < start + window:
                    clocks.setdefault(f"{index}:{stop}", set()).add(clock)
    return sum(len(clocks.get(o, set()) | {start + window - 1}) for o in origins) / len(origins)


def rule_fares(net, data):
    """The city's rule fares, as the integration tests build them."""
    sys.path[:0] = [str(pathlib.Path(__file__).resolve().parents[1] / "tests" / p) for p in ("python", ".")]
    from poa_fares import rule_fares as from_tables
    return from_tables(net, data / "porto-alegre" / "fares_poa.zip")


def least_cost(net, factors, data, width):
    origins = random.Random(2).sample([s[0] for s in net.stops], LEAST_COST_ORIGINS)
    fares = rule_fares(net, data)
    _, mctbtr_seconds = timed(lambda: net.compute_mctbtr_transfers(DATE, factors))
    candidates = mean_candidate_departures(data, origins, 13 * 3600, WINDOW)
    print(f"least-cost: {len(origins)} origins, window {DEPARTURE} + {WINDOW} s, {width} workers; "
          f"{candidates:.1f} candidate departures per request on average; McTBTR set in {mctbtr_seconds:.1f} s")
    seconds = {}
    seconds["travel_cost"] = measured("travel_cost_matrix raptor", lambda: net.travel_cost_matrix(
        origins, DATE, DEPARTURE, factors, router="raptor"), lambda result: len(result["from"]))
    for router in ("raptor", "tbtr"):
        for objective in ("emissions", "fare"):
            seconds["time", router, objective] = measured(
                f"least_cost time {router} {objective}", lambda: net.least_cost_matrix(
                    origins, DATE, DEPARTURE, WINDOW, factors, objective=objective, fares=fares, router=router),
                lambda result: len(result["from"]))
    for router, name in (("raptor", "McRAPTOR"), ("tbtr", "McTBTR")):
        seconds["pareto", router] = measured(
            f"least_cost pareto {name}", lambda: net.least_cost_matrix(
                origins, DATE, DEPARTURE, WINDOW, factors, candidates="pareto", router=router),
            lambda result: len(result["from"]))
    seconds["arrive_by_time"] = measured(
        "_arrive_by_time_matrix", lambda: net._arrive_by_time_matrix(origins, origins, DATE, DEADLINE, 7, [], [], []),
        lambda matrix: matrix.size)
    seconds["arrive_by_cost"] = measured(
        "_arrive_by_least_cost_matrix", lambda: net._arrive_by_least_cost_matrix(
            origins, DATE, DEADLINE, 1, factors, to_stops=origins), lambda result: len(result["from"]))
    measured("_arrive_by_least_cost_matrix 1 h", lambda: net._arrive_by_least_cost_matrix(
        origins, DATE, "14:00:00", WINDOW, factors, to_stops=origins), lambda result: len(result["from"]))
    print("ratios:")
    for objective in ("emissions", "fare"):
        ratio = seconds["time", "raptor", objective] / (seconds["travel_cost"] * candidates)
        print(f"  time RAPTOR {objective} / (travel_cost x candidates): {ratio:5.2f}x (aim at most 2)")
    print(f"  pareto McRAPTOR / time RAPTOR: "
          f"{seconds['pareto', 'raptor'] / seconds['time', 'raptor', 'emissions']:5.2f}x (aim at most 15)")
    print(f"  pareto McTBTR / McRAPTOR: {seconds['pareto', 'tbtr'] / seconds['pareto', 'raptor']:5.2f}x "
          f"(aim below 1)")
    print(f"  arrive-by least cost / arrive-by time: "
          f"{seconds['arrive_by_cost'] / seconds['arrive_by_time']:5.2f}x (aim at most 2)")


if __name__ == "__main__":
    main()
