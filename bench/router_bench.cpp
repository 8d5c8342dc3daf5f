// One-to-all RAPTOR and TBTR on two real networks, per origin on one core,
// and the worker scaling of the one-to-all matrix drivers.
//
//     tarnio_router_bench [data folder] [origins] [verify origins] [scaling 0|1]
//                         [raptor|tbtr|both] [poa|zug|both|poa-closed] [passes]
//
// Networks:
//   - Porto Alegre, city buses and metro, Monday 2019-05-13 at 13:00 (the bus
//     sample runs only from 11:00 to 17:00); footpaths between stops at most
//     400 m apart, walked at 1.2 m/s;
//   - Canton Zug, Tuesday 2021-05-04 at 08:00: a one-year calendar, so most
//     trips of a pattern do not run that day; footpaths are the minimum
//     transfer times of transfers.txt between distinct stops the feed has.
// Each runs with and without footpaths (installed, non-transitive), seeded
// random origins among the served stops, 7 transfers. "poa-closed" (not
// part of "both": it takes long) runs Porto Alegre with its 400 m set
// closed instead (bench_closed_footpaths.h: every stop a chain of those
// walks reaches, at the chain's least time, 11.5 million edges), installed
// and then flagged transitive; its origins default to 200, the others' to
// 2000 (an origin count of 0 asks for the default). Beside the two
// routers, a plain RAPTOR (plain_raptor.h) runs the same searches for best
// arrivals only: what the algorithm itself costs on the network.
//
// Per-origin figures are the thread's CPU time, of the fastest of [passes]
// passes over the origins (default 1), the routers taking turns pass by
// pass; beside them, the median over the passes of RAPTOR over plain and
// TBTR over RAPTOR in the same turn. The scaling figures are wall-clock
// ratios. Besides the times, every setting prints a fingerprint of the
// results: the best arrivals of every timed search, and for the first
// origins every round's arrivals, bests and labels (the journeys are
// rebuilt from them).
// Two builds agree bit for bit when their fingerprints do.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <tbb/task_arena.h>

#include "bench_closed_footpaths.h"
#include "bench_networks.h"
#include "plain_raptor.h"
#include "routers/raptor/drivers.h"
#include "routers/raptor/matrices.h"
#include "routers/raptor/search.h"
#include "routers/tbtr/day_timetable.h"
#include "routers/tbtr/engine.h"

namespace {

using namespace tarnio;
using Clock = std::chrono::steady_clock;
using bench::Fingerprint;
using bench::Network;
using bench::thread_seconds;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void add_label(Fingerprint& print, const raptor::search::Label& label) {
    print.add(static_cast<std::uint32_t>(label.kind));
    if (label.kind == raptor::search::Label::Kind::Unreached) return;
    print.add(label.ride.trip.value());
    print.add(label.ride.board_position);
    print.add(label.ride.alight_position);
    print.add(label.ride.day_offset);
    print.add(label.from.value());
    print.add(label.seconds);
    print.add(label.departure);
    print.add(label.walk);
}

struct Setting {
    const char* name;
    const Transfers* transfers;
};

std::vector<Request> origin_requests(const Network& network, std::size_t count) {
    const Timetable& timetable = network.build.timetable;
    const std::vector<std::uint32_t> served = bench::served_stops(timetable);
    std::mt19937_64 rng(20190513);
    std::vector<Request> requests;
    for (std::size_t i = 0; i < count; ++i) {
        Request request;
        request.access = {{StopIdx(served[rng() % served.size()]), 0}};
        request.services_today = network.today;
        request.services_previous_day = network.previous;
        request.departure = network.departure;
        request.max_transfers = 7;
        requests.push_back(std::move(request));
    }
    return requests;
}

// Every round's arrivals, bests and labels of the first `count` origins.
std::uint64_t state_fingerprint(const Timetable& timetable, const Transfers& transfers,
                                const std::vector<Request>& requests, std::size_t count) {
    raptor::search::Search search(timetable, transfers, requests.front());
    Fingerprint print;
    for (std::size_t i = 0; i < std::min(count, requests.size()); ++i) {
        search.reset(requests[i]);
        search.run(requests[i].departure);
        for (std::uint32_t round = 0; round <= search.rounds(); ++round) {
            for (const std::uint32_t a : search.arrivals(round)) print.add(a);
            for (const std::uint32_t b : search.bests(round)) print.add(b);
            for (const auto& label : search.labels(round)) add_label(print, label);
        }
    }
    return print.value;
}

// Which routers the per-origin runs time (to profile one of them), and
// how many passes over the origins each takes.
struct Routers {
    bool raptor = true;
    bool tbtr = true;
    int passes = 1;
};

// One router's per-origin times, a thread CPU figure per pass over the
// requests. The routers take turns pass by pass, so that a change in the
// machine's speed touches each of them alike.
struct PassTimes {
    std::vector<double> us;

    // On a shared machine the fastest pass is the one least disturbed.
    double best() const { return us.empty() ? 0.0 : *std::min_element(us.begin(), us.end()); }
};

// One pass of `search` over the requests; `rows` keeps its results.
template <class Search>
void time_pass(const std::vector<Request>& requests, std::vector<std::uint32_t>& rows, PassTimes& times,
               Search&& search) {
    rows.clear();
    const double start = thread_seconds();
    for (const Request& request : requests) search(request);
    times.us.push_back((thread_seconds() - start) * 1e6 / static_cast<double>(requests.size()));
}

// The median over the passes of one router's time over another's in the
// same turn: steadier than a ratio of best passes taken minutes apart.
double median_pass_ratio(const PassTimes& numerator, const PassTimes& denominator) {
    std::vector<double> ratios;
    for (std::size_t pass = 0; pass < std::min(numerator.us.size(), denominator.us.size()); ++pass)
        if (denominator.us[pass] > 0.0) ratios.push_back(numerator.us[pass] / denominator.us[pass]);
    if (ratios.empty()) return 0.0;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t middle = ratios.size() / 2;
    return ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2.0;
}

void time_setting(const Network& network, const Setting& setting, const std::vector<Request>& requests,
                  std::size_t verify_count, Routers routers) {
    const Timetable& timetable = network.build.timetable;

    raptor::search::Search search(timetable, *setting.transfers, requests.front());
    // The results are kept during the timed loops and fingerprinted after
    // them: the figures time the searches, not the hashing.
    const std::size_t cells = requests.size() * timetable.stop_count();
    std::vector<std::uint32_t> raptor_rows;
    raptor_rows.reserve(routers.raptor ? cells : 0);
    const auto run_raptor = [&](const Request& request) {
        search.reset(request);
        search.run(request.departure);
        const auto bests = search.bests(search.rounds());
        raptor_rows.insert(raptor_rows.end(), bests.begin(), bests.end());
    };

    // The same searches in the algorithm's plainest form, as a yardstick.
    bench::PlainRaptor plain(timetable, *setting.transfers, requests.front());
    std::vector<std::uint32_t> plain_rows;
    plain_rows.reserve(routers.raptor ? cells : 0);
    const auto run_plain = [&](const Request& request) {
        plain.run(request);
        plain_rows.insert(plain_rows.end(), plain.best().begin(), plain.best().end());
    };

    const tbtr::TbtrEngine engine =
        tbtr::TbtrEngine::for_date(timetable, *setting.transfers, network.today, network.previous);
    tbtr::SearchState state(engine);
    std::vector<std::uint32_t> tbtr_rows;
    tbtr_rows.reserve(routers.tbtr ? cells : 0);
    // As the matrix drivers run it: one run, then the best arrivals read in
    // place.
    const auto run_tbtr = [&](const Request& request) {
        engine.start_one_run(state, request);
        engine.run_once(state, request.departure);
        const auto bests = state.best_arrivals();
        tbtr_rows.insert(tbtr_rows.end(), bests.begin(), bests.end());
    };

    PassTimes raptor_times;
    PassTimes plain_times;
    PassTimes tbtr_times;
    for (int pass = 0; pass < std::max(routers.passes, 1); ++pass) {
        if (routers.raptor) time_pass(requests, raptor_rows, raptor_times, run_raptor);
        if (routers.raptor) time_pass(requests, plain_rows, plain_times, run_plain);
        if (routers.tbtr) time_pass(requests, tbtr_rows, tbtr_times, run_tbtr);
    }
    Fingerprint raptor_print;
    for (const std::uint32_t best : raptor_rows) raptor_print.add(best);
    Fingerprint plain_print;
    for (const std::uint32_t best : plain_rows) plain_print.add(best);
    Fingerprint tbtr_print;
    for (const std::uint32_t best : tbtr_rows) tbtr_print.add(best);

    const std::uint64_t labels = state_fingerprint(timetable, *setting.transfers, requests, verify_count);
    std::printf("%-13s %-13s RAPTOR %8.1f us  TBTR %8.1f us per origin   fingerprints %016llx %s %016llx   "
                "plain RAPTOR %8.1f us (best arrivals %s)   per pass, median: RAPTOR/plain %.3f TBTR/RAPTOR %.3f\n",
                network.name.c_str(), setting.name, raptor_times.best(), tbtr_times.best(),
                static_cast<unsigned long long>(raptor_print.value),
                raptor_print.value == tbtr_print.value ? "==" : "!=", static_cast<unsigned long long>(labels), plain_times.best(),
                plain_print.value == raptor_print.value ? "equal" : "DIFFER", median_pass_ratio(raptor_times, plain_times),
                median_pass_ratio(tbtr_times, raptor_times));
}

// The wall time of one call.
template <class Call>
double wall_seconds(Call&& call) {
    const auto start = Clock::now();
    call();
    return seconds_since(start);
}

// The one-to-all matrix drivers at 1, 2, 4 and 8 workers, each the best of
// five calls, the worker counts taking turns: on a shared machine one slow
// call must not pass for the speed of a worker count.
void time_scaling(const Network& network, const Setting& setting, const std::vector<Request>& requests) {
    const Timetable& timetable = network.build.timetable;
    const tbtr::TbtrEngine engine =
        tbtr::TbtrEngine::for_date(timetable, *setting.transfers, network.today, network.previous);
    constexpr int WORKER_COUNTS[] = {1, 2, 4, 8};
    double raptor_best[4] = {1e300, 1e300, 1e300, 1e300};
    double tbtr_best[4] = {1e300, 1e300, 1e300, 1e300};
    for (int repeat = 0; repeat < 5; ++repeat) {
        for (int k = 0; k < 4; ++k) {
            tbb::task_arena arena(WORKER_COUNTS[k]);
            raptor_best[k] = std::min(raptor_best[k], wall_seconds([&] {
                arena.execute([&] {
                    return raptor::drivers::one_to_all_many_with_progress(timetable, *setting.transfers, requests,
                                                                          nullptr);
                });
            }));
            tbtr_best[k] = std::min(tbtr_best[k], wall_seconds([&] {
                arena.execute([&] { return engine.one_to_all_many_with_progress(requests, nullptr); });
            }));
        }
    }
    std::printf("%-13s %-13s scaling over %zu origins:", network.name.c_str(), setting.name, requests.size());
    for (int k = 0; k < 4; ++k)
        std::printf("  %d: RAPTOR %.2fx TBTR %.2fx", WORKER_COUNTS[k], raptor_best[0] / raptor_best[k],
                    tbtr_best[0] / tbtr_best[k]);
    std::printf("  (1 worker: RAPTOR %.3f s, TBTR %.3f s)\n", raptor_best[0], tbtr_best[0]);
}

void report_network(const Network& network, const std::vector<Request>& requests, std::size_t verify_count,
                    bool scaling, Routers routers) {
    const Timetable& timetable = network.build.timetable;
    std::printf("%s: %u stops, %zu patterns, %zu trips, %zu footpaths\n", network.name.c_str(),
                timetable.stop_count(), timetable.pattern_count(), timetable.trip_count(),
                network.footpaths.transfers().size());
    const double build_start = thread_seconds();
    for (int k = 0; k < 20; ++k) tbtr::DayTimetable::for_date(timetable, network.today, network.previous);
    std::printf("day timetable (the running trips, as RAPTOR boards them) built in %.1f us\n",
                (thread_seconds() - build_start) * 1e6 / 20);
    // Single queries as a caller makes them: a fresh search per request,
    // journeys to one random stop over a 10-minute window.
    {
        const std::size_t single_count = std::min<std::size_t>(requests.size(), 100);
        std::mt19937_64 rng(7);
        double single_start = thread_seconds();
        std::size_t journeys = 0;
        for (std::size_t i = 0; i < single_count; ++i) {
            Request request = requests[i];
            request.egress = {{StopIdx(static_cast<std::uint32_t>(rng() % timetable.stop_count())), 0}};
            journeys += Raptor::route_range(timetable, network.footpaths, request, 600).size();
        }
        std::printf("single RAPTOR queries (fresh search, 10-minute window, footpaths): %.1f us each, %zu journeys\n",
                    (thread_seconds() - single_start) * 1e6 / static_cast<double>(single_count), journeys);
    }
    const Transfers none = Transfers::empty(timetable.stop_count());
    const Setting settings[] = {{"footpaths", &network.footpaths}, {"no footpaths", &none}};
    for (const Setting& setting : settings) time_setting(network, setting, requests, verify_count, routers);
    if (scaling)
        for (const Setting& setting : settings) time_scaling(network, setting, requests);
}

// Porto Alegre with its footpaths closed: the walk step's load when a set
// joins every stop to hundreds of others.
void report_closed_network(const Network& network, const std::vector<Request>& requests, std::size_t verify_count,
                           Routers routers) {
    const Timetable& timetable = network.build.timetable;
    const double closure_start = thread_seconds();
    Transfers closed = bench::closed_footpaths(network.footpaths);
    std::printf("%s: %u stops, %zu patterns, %zu trips, %zu footpaths closed into %zu (in %.1f s), %zu origins\n",
                network.name.c_str(), timetable.stop_count(), timetable.pattern_count(), timetable.trip_count(),
                network.footpaths.transfers().size(), closed.transfers().size(), thread_seconds() - closure_start,
                requests.size());
    time_setting(network, Setting{"closed", &closed}, requests, verify_count, routers);
    closed.set_transitive(true);
    time_setting(network, Setting{"closed, trans", &closed}, requests, verify_count, routers);
}

}  // namespace

int run_benchmark(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : std::string(TARNIO_SHARED_DATA);
    const std::size_t asked_origins = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const std::size_t verify_count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200;
    const bool scaling = argc > 4 ? std::string_view(argv[4]) != "0" : true;
    const std::string_view only = argc > 5 ? argv[5] : "both";
    const std::string_view networks = argc > 6 ? argv[6] : "both";
    const int passes = argc > 7 ? std::atoi(argv[7]) : 1;
    const Routers routers{only != "tbtr", only != "raptor", passes};

    if (networks == "poa-closed") {
        const auto network = bench::porto_alegre(data, 13 * 3600);
        if (!network) {
            std::printf("skipped Porto Alegre: feeds not found under %s\n", data.c_str());
            return 0;
        }
        report_closed_network(*network, origin_requests(*network, asked_origins > 0 ? asked_origins : 200),
                              verify_count, routers);
        return 0;
    }
    const std::size_t origin_count = asked_origins > 0 ? asked_origins : 2000;

    bench::for_each_selected_network(data, networks, 13 * 3600, 8 * 3600, [&](const bench::Network& network) {
        report_network(network, origin_requests(network, origin_count), verify_count, scaling, routers);
    });
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run_benchmark(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "router benchmark: %s\n", error.what());
        return 1;
    }
}
