// The backward (arrive-by) search on two real networks, on one core.
//
//     tarnio_reverse_bench [data folder] [destinations] [single queries] [poa|zug|both]
//                          [all|matrices|stop-matrix|workers|closed]
//
// Networks (bench_networks.h): Porto Alegre on 2019-05-13, arrive by 15:00,
// and Canton Zug on 2021-05-04, arrive by 10:00; 7 transfers, footpaths on.
// Six figures per network:
//   - per backward search, one-to-all from seeded random destinations, as
//     the arrive-by matrices run them (the batched driver on a one-worker
//     arena, per-stop states folded into a fingerprint);
//   - per destination of the arrive-by stop matrix (every served stop an
//     origin) on a one-worker arena, and of its percentiles over the hour
//     before the deadline (10th, 50th, 90th; a mark a minute), beside a
//     forward one-to-all per origin on the same arena leaving an hour
//     before the deadline, the clock around which the arrive-by journeys
//     leave;
//   - per single backward search one-to-all made the way a lone caller makes
//     it (a fresh search on its own);
//   - per single arrive-by query (one origin, one destination: the
//     backward search and the forward replays of its departures).
// `matrices` times the matrices and the forward one-to-all only,
// `stop-matrix` the stop matrix and the forward one-to-all.
// `closed` times the matrices and the forward one-to-all on Porto
// Alegre with its footpaths closed over chains of walks (11.5 million), a
// set dense enough that its walk steps are most of the work.
// `workers` times the arrive-by stop matrix on arenas of 1, 2, 4 and 8
// workers: wall seconds, the process's CPU seconds (all workers) and the
// CPU per destination against one worker's, which rises with the workers
// when they contend for memory or shared state, whatever the machine's
// load.
// Figures are the calling thread's CPU time. Each figure comes with a
// fingerprint of its results: two builds agree when their fingerprints do.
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
#include "routers/raptor/drivers.h"
#include "routers/reverse/matrices.h"
#include "routers/reverse/profile.h"

namespace {

using namespace tarnio;
using bench::Fingerprint;
using bench::Network;
using bench::thread_seconds;
namespace rs = reverse::search;

std::vector<Request> destination_requests(const Network& network, std::size_t count) {
    const std::vector<std::uint32_t> served = bench::served_stops(network.build.timetable);
    std::mt19937_64 rng(20210504);
    std::vector<Request> requests;
    for (std::size_t i = 0; i < count; ++i) {
        Request request;
        request.egress = {{StopIdx(served[rng() % served.size()]), 0}};
        request.access = {{StopIdx(served[rng() % served.size()]), 0}};
        request.services_today = network.today;
        request.services_previous_day = network.previous;
        request.departure = network.departure;
        request.max_transfers = 7;
        requests.push_back(std::move(request));
    }
    return requests;
}

void add_states(Fingerprint& print, const std::vector<std::vector<rs::StopState>>& per_stop) {
    for (const auto& states : per_stop) {
        print.add(static_cast<std::uint32_t>(states.size()));
        for (const rs::StopState& state : states) {
            print.add(state.round);
            print.add(state.time);
            print.add(state.arrival);
        }
    }
}

// The batched backward searches on one worker.
void time_batched(const Network& network, const ReversedTransfers& reversed, const std::vector<Request>& requests) {
    const Timetable& timetable = network.build.timetable;
    tbb::task_arena arena(1);
    std::vector<std::uint64_t> prints;
    const double start = thread_seconds();
    arena.execute([&] {
        prints = rs::reverse_one_to_all_fold_with_progress(
            timetable, reversed, requests,
            [](std::size_t, const std::vector<std::vector<rs::StopState>>& states) {
                Fingerprint print;
                add_states(print, states);
                return print.value;
            },
            nullptr);
    });
    const double per_search = (thread_seconds() - start) * 1e6 / static_cast<double>(requests.size());
    Fingerprint print;
    for (const std::uint64_t value : prints) {
        print.add(static_cast<std::uint32_t>(value));
        print.add(static_cast<std::uint32_t>(value >> 32));
    }
    std::printf("%-13s batched backward searches: %9.1f us per destination over %zu   fingerprint %016llx\n",
                network.name.c_str(), per_search, requests.size(), static_cast<unsigned long long>(print.value));
}

// The arrive-by stop matrix from every served stop to the requests'
// destinations, and forward one-to-all searches from as many origins an
// hour before the deadline, both on one worker.
void time_matrix(const Network& network, const ReversedTransfers& reversed, const std::vector<Request>& requests,
                 bool with_percentiles) {
    const Timetable& timetable = network.build.timetable;
    std::vector<StopIdx> origins;
    for (const std::uint32_t stop : bench::served_stops(timetable)) origins.push_back(StopIdx(stop));
    std::vector<StopIdx> destinations;
    std::vector<Request> forward;
    for (const Request& request : requests) {
        destinations.push_back(request.egress.front().stop);
        Request from = request;
        from.access = {{request.egress.front().stop, 0}};
        from.egress.clear();
        from.departure = request.departure - 3600;
        forward.push_back(std::move(from));
    }
    tbb::task_arena arena(1);
    drivers::FlatRows rows;
    double start = thread_seconds();
    arena.execute([&] {
        rows = reverse::matrices::arrive_by_time_matrix_with_progress(timetable, reversed, requests, destinations,
                                                                      origins, nullptr);
    });
    const double per_destination = (thread_seconds() - start) * 1e6 / static_cast<double>(requests.size());
    Fingerprint print;
    for (const std::uint32_t value : rows.values) print.add(value);
    // A one-hour window of deadlines a minute apart ending at the deadline.
    std::vector<std::uint32_t> marks;
    for (std::uint32_t k = 60; k-- > 0;) marks.push_back(requests.front().departure - 60 * k);
    const double percentiles[] = {10, 50, 90};
    drivers::FlatRows window_rows;
    start = thread_seconds();
    if (with_percentiles) {
        arena.execute([&] {
            window_rows = reverse::matrices::arrive_by_time_percentiles_with_progress(
                timetable, reversed, requests, destinations, origins, marks, percentiles, nullptr);
        });
    }
    const double per_window = (thread_seconds() - start) * 1e6 / static_cast<double>(requests.size());
    Fingerprint window_print;
    for (const std::uint32_t value : window_rows.values) window_print.add(value);
    drivers::FlatRows forward_rows;
    start = thread_seconds();
    arena.execute([&] {
        forward_rows = raptor::drivers::one_to_all_many_with_progress(timetable, network.footpaths, forward, nullptr);
    });
    const double per_origin = (thread_seconds() - start) * 1e6 / static_cast<double>(forward.size());
    std::printf("%-13s arrive-by stop matrix: %9.1f us per destination over %zu x %zu   fingerprint %016llx\n",
                network.name.c_str(), per_destination, origins.size(), requests.size(),
                static_cast<unsigned long long>(print.value));
    if (with_percentiles)
        std::printf("%-13s arrive-by percentiles, 1 h:  %9.1f us per destination (%.2fx the matrix)   "
                    "fingerprint %016llx\n",
                    network.name.c_str(), per_window, per_window / per_destination,
                    static_cast<unsigned long long>(window_print.value));
    std::printf("%-13s forward one-to-all an hour earlier: %9.1f us per origin (%.2fx)\n", network.name.c_str(),
                per_origin, per_destination / per_origin);
}

// The arrive-by stop matrix from every served stop, on arenas of 1 to 8
// workers.
void time_workers(const Network& network, const ReversedTransfers& reversed, const std::vector<Request>& requests) {
    const Timetable& timetable = network.build.timetable;
    std::vector<StopIdx> origins;
    for (const std::uint32_t stop : bench::served_stops(timetable)) origins.push_back(StopIdx(stop));
    std::vector<StopIdx> destinations;
    for (const Request& request : requests) destinations.push_back(request.egress.front().stop);
    double one_wall = 0;
    double one_cpu = 0;
    for (const int workers : {1, 2, 4, 8}) {
        tbb::task_arena arena(workers);
        drivers::FlatRows rows;
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = bench::process_seconds();
        arena.execute([&] {
            rows = reverse::matrices::arrive_by_time_matrix_with_progress(timetable, reversed, requests,
                                                                          destinations, origins, nullptr);
        });
        const double cpu = bench::process_seconds() - cpu_start;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        if (workers == 1) {
            one_wall = wall;
            one_cpu = cpu;
        }
        Fingerprint print;
        for (const std::uint32_t value : rows.values) print.add(value);
        std::printf("%-13s arrive-by stop matrix, %d workers: %7.2f s wall (%.2fx one), %7.2f s CPU, "
                    "%8.1f us CPU per destination (%.2fx one)   fingerprint %016llx\n",
                    network.name.c_str(), workers, wall, one_wall / wall, cpu,
                    cpu * 1e6 / static_cast<double>(requests.size()), cpu / one_cpu,
                    static_cast<unsigned long long>(print.value));
    }
}

// Lone backward searches and lone arrive-by queries, a fresh search each.
void time_single(const Network& network, const ReversedTransfers& reversed, const std::vector<Request>& requests,
                 std::size_t count) {
    const Timetable& timetable = network.build.timetable;
    count = std::min(count, requests.size());
    const std::uint32_t tags[] = {0};
    Fingerprint search_print;
    double start = thread_seconds();
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto& states : rs::reverse_one_to_all_tagged(timetable, reversed, requests[i], tags)) {
            search_print.add(static_cast<std::uint32_t>(states.size()));
            for (const rs::TaggedStopState& state : states) search_print.add(state.time);
        }
    }
    const double per_search = (thread_seconds() - start) * 1e6 / static_cast<double>(count);

    Fingerprint route_print;
    std::size_t journeys = 0;
    start = thread_seconds();
    for (std::size_t i = 0; i < count; ++i) {
        for (const Journey& journey : rs::reverse_route(timetable, network.footpaths, reversed, requests[i])) {
            route_print.add(journey.departure);
            route_print.add(journey.arrival);
            ++journeys;
        }
    }
    const double per_route = (thread_seconds() - start) * 1e6 / static_cast<double>(count);
    std::printf("%-13s single backward search: %9.1f us   fingerprint %016llx\n", network.name.c_str(), per_search,
                static_cast<unsigned long long>(search_print.value));
    std::printf("%-13s single arrive-by query: %9.1f us   %zu journeys over %zu queries, fingerprint %016llx\n",
                network.name.c_str(), per_route, journeys, count, static_cast<unsigned long long>(route_print.value));
}

void report(const Network& network, std::size_t destinations, std::size_t singles, std::string_view mode) {
    const bool matrices_only = mode == "matrices" || mode == "stop-matrix";
    const Timetable& timetable = network.build.timetable;
    std::printf("%s: %u stops, %zu patterns, %zu trips, %zu footpaths\n", network.name.c_str(),
                timetable.stop_count(), timetable.pattern_count(), timetable.trip_count(),
                network.footpaths.transfers().size());
    const ReversedTransfers reversed = ReversedTransfers::build_grouped(network.footpaths);
    const std::vector<Request> requests = destination_requests(network, std::max(destinations, singles));
    const std::vector<Request> batch(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(destinations));
    if (mode == "workers") {
        time_workers(network, reversed, batch);
        return;
    }
    if (!matrices_only) time_batched(network, reversed, batch);
    time_matrix(network, reversed, batch, mode != "stop-matrix");
    if (!matrices_only) time_single(network, reversed, requests, singles);
}

}  // namespace

int run_benchmark(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : std::string(TARNIO_SHARED_DATA);
    const std::size_t destinations = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500;
    const std::size_t singles = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 50;
    const std::string_view networks = argc > 4 ? argv[4] : "both";
    const std::string_view mode = argc > 5 ? argv[5] : "all";
    if (mode == "closed") {
        auto network = bench::porto_alegre(data, 15 * 3600);
        if (!network) {
            std::printf("skipped Porto Alegre: feeds not found under %s\n", data.c_str());
            return 0;
        }
        network->footpaths = bench::closed_footpaths(network->footpaths);
        network->name = "PoA closed";
        const double build_start = thread_seconds();
        const ReversedTransfers reversed = ReversedTransfers::build_grouped(network->footpaths);
        std::printf("PoA closed: %zu footpaths reversed in %.2f s (%s)\n", reversed.incoming().size(),
                    thread_seconds() - build_start, reversed.walk_groups() != nullptr ? "grouped" : "not grouped");
        report(*network, destinations, singles, "matrices");
        return 0;
    }
    bench::for_each_selected_network(data, networks, 15 * 3600, 10 * 3600,
                                     [&](const bench::Network& network) { report(network, destinations, singles, mode); });
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run_benchmark(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reverse benchmark: %s\n", error.what());
        return 1;
    }
}
