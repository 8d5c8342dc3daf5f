// Trip-based routing on the Porto Alegre network (city buses and metro):
// transfer-set generation at one and at all threads, one-to-all query time
// of TBTR against RAPTOR over the same origins, and the cost and least-cost
// matrices of both families (crow-fly trip distances, one emission factor
// per route type).
//
//     tarnio_tbtr_bench [data folder] [date YYYY-MM-DD] [departure hour]
//         [costs [repeats [cost|least|both] [closed|cleared|closed-cleared]]]
//
// The departure defaults to 08:00; the bus sample runs from 11:00 to
// 17:00: pass 13 to time the searches while the buses run. "costs" times
// only the cost and least-cost drivers of both families with the 400 m
// footpaths, `repeats` times (default 5), alternating TBTR and RAPTOR
// within each repeat: one thread in thread CPU time, all threads in wall
// time, with the load average and the ratios; "cost" or "least" after the
// repeats times that driver pair alone (for profiles); "closed" after that
// gives both families the 400 m footpaths closed over chains of walks
// (millions of edges, some thousands a stop) instead. Both sets are flagged
// transitive for the cost drivers, so that both families walk by the same
// rule; "cleared" keeps the 400 m set's flag cleared, as an installed set
// has it (a ride then walks on from every stop where it is the earliest
// ride), and "closed-cleared" the closed set's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "bench_closed_footpaths.h"
#include "bench_networks.h"
#include "model/dates.h"
#include "read/read_feed.h"
#include "geometry/trip_geometry.h"
#include "routers/raptor/drivers.h"
#include "routers/raptor/matrices.h"
#include "routers/raptor/search.h"
#include "routers/tbtr/engine.h"
#include "routers/tbtr/matrix.h"
#include "support/saturate.h"
#include "timetable/build_timetable.h"

namespace {

using namespace tarnio;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<bool> services_on(const gtfs::ServiceCalendar& calendar, gtfs::Date date) {
    std::vector<bool> mask(calendar.service_count());
    for (std::uint32_t row = 0; row < mask.size(); ++row) mask[row] = calendar.runs_on(row, date);
    return mask;
}

// Footpaths between stops at most 400 m apart as the crow flies, walked at
// 1 m/s: a stand-in for street footpaths, not closed under chaining.
Transfers nearby_footpaths(const gtfs::Feed& feed, std::uint32_t stop_count) {
    constexpr double EARTH_RADIUS = 6371000.0;
    constexpr double LIMIT = 400.0;
    std::vector<TransferEdge> edges;
    const auto& stops = feed.stops;
    for (std::uint32_t a = 0; a < stop_count; ++a) {
        if (!stops[a].stop_lat || !stops[a].stop_lon) continue;
        const double lat_a = *stops[a].stop_lat * M_PI / 180.0;
        for (std::uint32_t b = 0; b < stop_count; ++b) {
            if (a == b || !stops[b].stop_lat || !stops[b].stop_lon) continue;
            const double lat_b = *stops[b].stop_lat * M_PI / 180.0;
            const double x = (*stops[b].stop_lon - *stops[a].stop_lon) * M_PI / 180.0 * std::cos((lat_a + lat_b) / 2);
            const double metres = EARTH_RADIUS * std::hypot(x, lat_b - lat_a);
            if (metres <= LIMIT) edges.push_back({StopIdx(a), StopIdx(b), saturating_u32(std::ceil(metres)), metres});
        }
    }
    Transfers footpaths = Transfers::from_edges(stop_count, edges);
    footpaths.set_transitive(false);
    return footpaths;
}

// One-to-all per request on one thread, TBTR with a reused search state
// against RAPTOR with a reset search, and whether they agree.
void compare_queries(const Timetable& timetable, const Transfers& footpaths, const std::vector<bool>& today,
                     const std::vector<bool>& previous, const std::vector<Request>& requests, const char* label) {
    const tbtr::TbtrEngine engine = tbtr::TbtrEngine::for_date(timetable, footpaths, today, previous);
    tbtr::SearchState state(engine);
    std::vector<std::vector<std::optional<std::uint32_t>>> tbtr_rows;
    auto start = Clock::now();
    for (const Request& request : requests)
        tbtr_rows.push_back(engine.one_to_all(state, request.departure, request.access, request.max_transfers));
    const double tbtr_seconds = seconds_since(start);

    raptor::search::Search search(timetable, footpaths, requests.front());
    std::vector<std::vector<std::uint32_t>> raptor_rows;
    start = Clock::now();
    for (const Request& request : requests) {
        search.reset(request);
        search.run(request.departure);
        const auto bests = search.bests(search.rounds());
        raptor_rows.emplace_back(bests.begin(), bests.end());
    }
    const double raptor_seconds = seconds_since(start);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < requests.size(); ++i)
        for (std::uint32_t s = 0; s < timetable.stop_count(); ++s)
            if (tbtr_rows[i][s].value_or(UNREACHED) != raptor_rows[i][s]) ++differing;

    const double count = static_cast<double>(requests.size());
    std::printf("one-to-all, %zu origins at %02u:%02u, 7 transfers, one thread, %s:\n", requests.size(),
                requests.front().departure / 3600, requests.front().departure / 60 % 60, label);
    std::printf("  TBTR   %.3f ms per query (%u slots in %u lanes)\n", 1000.0 * tbtr_seconds / count,
                engine.view().slot_count(), engine.view().lane_count());
    std::printf("  RAPTOR %.3f ms per query\n", 1000.0 * raptor_seconds / count);
    std::printf("  arrivals differing: %zu\n", differing);
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double load_average() {
    double load = -1.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1.0;
        std::fclose(file);
    }
    return load;
}

double origins_per_second(std::size_t origins, Clock::time_point start) {
    return static_cast<double>(origins) / seconds_since(start);
}

std::size_t rows_differing(const tbtr::TbtrEngine::CostRows& a, const tbtr::TbtrEngine::CostRows& b) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) {
            ++differing;
            continue;
        }
        for (std::size_t j = 0; j < a[i].size(); ++j) {
            const auto& x = a[i][j];
            const auto& y = b[i][j];
            const bool same = x.target == y.target && x.travel_time == y.travel_time && x.rides == y.rides &&
                              x.transit_distance == y.transit_distance && x.walk_distance == y.walk_distance &&
                              (x.emissions == y.emissions || (std::isnan(x.emissions) && std::isnan(y.emissions)));
            if (!same) ++differing;
        }
    }
    return differing;
}

// What both families' cost drivers take: a transitive copy of the
// footpaths (the rule both families then share; or a copy as installed,
// the flag cleared), crow-fly trip distances,
// one emission factor per route type, every stop as a target and the TBTR
// engine over the copy. Built in place: the inputs and the engine refer to
// its members.
struct CostSetup {
    CostSetup(const gtfs::Feed& feed, const Timetable& timetable, const Transfers& footpaths,
              const std::vector<bool>& today, const std::vector<bool>& previous, bool flagged = true)
        : transitive(flagged_copy(footpaths, flagged)),
          distances(bench::crow_fly_distances(feed, timetable, distance_rows)),
          factors(bench::route_type_factors(feed, timetable)),
          inputs{.trip_geometry = distances, .trip_factors = factors},
          targets(every_stop(timetable)),
          engine(tbtr::TbtrEngine::for_date(timetable, transitive, today, previous)) {}
    CostSetup(const CostSetup&) = delete;
    CostSetup& operator=(const CostSetup&) = delete;

    static Transfers flagged_copy(const Transfers& footpaths, bool flagged) {
        Transfers copy = footpaths;
        copy.set_transitive(flagged);
        return copy;
    }
    static std::vector<StopIdx> every_stop(const Timetable& timetable) {
        std::vector<StopIdx> stops;
        for (std::uint32_t s = 0; s < timetable.stop_count(); ++s) stops.push_back(StopIdx(s));
        return stops;
    }

    const Transfers transitive;
    std::vector<std::vector<float>> distance_rows;
    const geometry::TripGeometry distances;
    const std::vector<double> factors;
    const raptor::costs::CostInputs inputs;
    const std::vector<StopIdx> targets;
    const tbtr::TbtrEngine engine;
};

// Cost and least-cost matrices to every stop, TBTR against RAPTOR on the
// same requests and a transitive copy of the footpaths (the rule both
// families then share), at one and at all threads.
void compare_cost_matrices(const gtfs::Feed& feed, const Timetable& timetable, const Transfers& footpaths,
                           const std::vector<bool>& today, const std::vector<bool>& previous,
                           const std::vector<Request>& requests, const char* label) {
    const CostSetup setup(feed, timetable, footpaths, today, previous);
    const Transfers& transitive = setup.transitive;
    const raptor::costs::CostInputs& inputs = setup.inputs;
    const std::vector<StopIdx>& targets = setup.targets;
    const tbtr::TbtrEngine& engine = setup.engine;

    constexpr std::uint32_t WINDOW = 3600;
    std::size_t candidates = 0;
    for (const Request& request : requests)
        candidates += raptor::matrices::departure_candidates(timetable, request, WINDOW).size();
    std::printf("cost matrices, %zu origins at %02u:%02u to all %u stops, 7 transfers, %s:\n", requests.size(),
                requests.front().departure / 3600, requests.front().departure / 60 % 60, timetable.stop_count(), label);
    {
        // The searches alone, one thread: a matrix pass per request against
        // a RAPTOR run per request.
        tbtr::MatrixState state(engine, 7);
        auto start = Clock::now();
        for (const Request& request : requests) {
            state.reset(engine);
            engine.matrix_pass(request.departure, request.access, state);
        }
        const double pass_ms = 1000.0 * seconds_since(start) / static_cast<double>(requests.size());
        raptor::search::Search search(timetable, transitive, requests.front());
        start = Clock::now();
        for (const Request& request : requests) {
            search.reset(request);
            search.run(request.departure);
        }
        const double run_ms = 1000.0 * seconds_since(start) / static_cast<double>(requests.size());
        std::printf("  search alone, one thread: TBTR matrix pass %.3f ms, RAPTOR run %.3f ms per request\n",
                    pass_ms, run_ms);
    }
    std::printf("  least-cost window of 1 h: %.1f candidate departures (matrix passes) per request\n",
                static_cast<double>(candidates) / static_cast<double>(requests.size()));
    for (const std::uint8_t max_transfers : {7, 255}) {
        const tbtr::MatrixState state(engine, max_transfers);
        std::printf("  MatrixState for max_transfers %u: %.1f MB per task\n", max_transfers,
                    static_cast<double>(state.table_bytes()) / 1e6);
    }
    const int all_threads = tbb::info::default_concurrency();
    for (const int threads : {1, all_threads}) {
        tbb::task_arena arena(threads);
        arena.execute([&] {
            auto start = Clock::now();
            const auto tbtr = engine.cost_matrix_with_progress(requests, targets, inputs, nullptr);
            const double tbtr_rate = origins_per_second(requests.size(), start);
            start = Clock::now();
            const auto raptor = raptor::drivers::cost_matrix_with_progress(timetable, transitive, requests, targets,
                                                                           inputs, nullptr);
            const double raptor_rate = origins_per_second(requests.size(), start);
            std::printf("  cost matrix, %d thread(s): TBTR %.1f origins/s, RAPTOR %.1f origins/s, rows differing %zu\n",
                        threads, tbtr_rate, raptor_rate, rows_differing(tbtr, raptor));

            const std::span<const Request> some(requests.data(), std::min<std::size_t>(requests.size(), 50));
            start = Clock::now();
            const auto tbtr_least = engine.least_cost_matrix_with_progress(some, WINDOW, targets, std::nullopt, inputs,
                                                                           raptor::costs::Objective::Emissions, nullptr);
            const double tbtr_least_rate = origins_per_second(some.size(), start);
            start = Clock::now();
            const auto raptor_least = raptor::drivers::least_cost_matrix_with_progress(
                timetable, transitive, some, WINDOW, targets, std::nullopt, inputs,
                raptor::costs::Objective::Emissions, nullptr);
            const double raptor_least_rate = origins_per_second(some.size(), start);
            std::printf("  least-cost matrix (1 h), %zu origins, %d thread(s): TBTR %.2f origins/s, RAPTOR %.2f "
                        "origins/s, rows differing %zu\n",
                        some.size(), threads, tbtr_least_rate, raptor_least_rate,
                        rows_differing(tbtr_least, raptor_least));
        });
    }
}

// The median of a list of ratios (it is sorted in place).
double median(std::vector<double>& ratios) {
    if (ratios.empty()) return 0.0;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t middle = ratios.size() / 2;
    return ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

// The cost and least-cost drivers alone, TBTR and RAPTOR taking turns on
// the same requests and transitive-flagged footpaths, which goes first
// changing from repeat to repeat: per request milliseconds (thread CPU at
// one thread, wall time at all threads), the load average before each
// repeat and TBTR / RAPTOR; at the end, the median of each ratio over the
// repeats. This machine's speed drifts within a minute: a ratio taken within
// one repeat and its median over many say more than any single time.
void time_cost_drivers(const gtfs::Feed& feed, const Timetable& timetable, const Transfers& footpaths,
                       const std::vector<bool>& today, const std::vector<bool>& previous,
                       const std::vector<Request>& requests, int repeats, const std::string& only,
                       const char* footpaths_label, bool flagged) {
    const CostSetup setup(feed, timetable, footpaths, today, previous, flagged);
    constexpr std::uint32_t WINDOW = 3600;
    const double count = static_cast<double>(requests.size());
    std::printf("cost drivers, %zu origins at %02u:%02u to all %u stops, 7 transfers, %s %s; ms "
                "per request (1 thread: thread CPU, all: wall)\n",
                requests.size(), requests.front().departure / 3600, requests.front().departure / 60 % 60,
                timetable.stop_count(), footpaths_label, flagged ? "flagged transitive" : "flag cleared");
    const int all_threads = tbb::info::default_concurrency();
    // One timed call: per-request ms and a fingerprint of the rows' sizes.
    const auto timed = [&](int threads, auto&& call) {
        const double cpu = thread_cpu_seconds();
        const auto start = Clock::now();
        const auto rows = call();
        const double seconds = threads == 1 ? thread_cpu_seconds() - cpu : seconds_since(start);
        std::size_t size = 0;
        for (const auto& row : rows) size += row.size();
        return std::pair{1000.0 * seconds / count, size};
    };
    const bool cost = only != "least";
    const bool least = only != "cost";
    const auto& [transitive, distance_rows, distances, factors, inputs, targets, engine] = setup;
    using Rows = tbtr::TbtrEngine::CostRows;
    const auto tbtr_cost_rows = [&] {
        return cost ? engine.cost_matrix_with_progress(requests, targets, inputs, nullptr) : Rows();
    };
    const auto raptor_cost_rows = [&] {
        return cost ? raptor::drivers::cost_matrix_with_progress(timetable, transitive, requests, targets, inputs,
                                                                 nullptr)
                    : Rows();
    };
    const auto tbtr_least_rows = [&] {
        return least ? engine.least_cost_matrix_with_progress(requests, WINDOW, targets, std::nullopt, inputs,
                                                              raptor::costs::Objective::Emissions, nullptr)
                     : Rows();
    };
    const auto raptor_least_rows = [&] {
        return least ? raptor::drivers::least_cost_matrix_with_progress(timetable, transitive, requests, WINDOW,
                                                                        targets, std::nullopt, inputs,
                                                                        raptor::costs::Objective::Emissions, nullptr)
                     : Rows();
    };
    // Per thread setting (one, all): the repeats' cost and least-cost ratios.
    std::vector<double> cost_ratios[2];
    std::vector<double> least_ratios[2];
    for (int repeat = 0; repeat < repeats; ++repeat) {
        const bool tbtr_first = repeat % 2 == 0;
        for (const int setting : {0, 1}) {
            const int threads = setting == 0 ? 1 : all_threads;
            const double load = load_average();
            tbb::task_arena arena(threads);
            arena.execute([&] {
                // Each pair in this repeat's order.
                const auto pair = [&](auto&& tbtr_call, auto&& raptor_call) {
                    if (tbtr_first) {
                        const auto tbtr = timed(threads, tbtr_call);
                        return std::pair{tbtr, timed(threads, raptor_call)};
                    }
                    const auto raptor = timed(threads, raptor_call);
                    return std::pair{timed(threads, tbtr_call), raptor};
                };
                const auto [tbtr_cost, raptor_cost] = pair(tbtr_cost_rows, raptor_cost_rows);
                const auto [tbtr_least, raptor_least] = pair(tbtr_least_rows, raptor_least_rows);
                const double cost_ratio = tbtr_cost.first / raptor_cost.first;
                const double least_ratio = tbtr_least.first / raptor_least.first;
                if (cost) cost_ratios[setting].push_back(cost_ratio);
                if (least) least_ratios[setting].push_back(least_ratio);
                std::printf("  repeat %d, %d thread(s), load %.2f, %s first: cost TBTR %.3f RAPTOR %.3f (%.3fx); "
                            "least-cost (1 h) TBTR %.3f RAPTOR %.3f (%.3fx); rows %zu/%zu %zu/%zu\n",
                            repeat, threads, load, tbtr_first ? "TBTR" : "RAPTOR", tbtr_cost.first,
                            raptor_cost.first, cost_ratio, tbtr_least.first, raptor_least.first, least_ratio,
                            tbtr_cost.second, raptor_cost.second, tbtr_least.second, raptor_least.second);
            });
        }
    }
    for (const int setting : {0, 1}) {
        std::printf("median over %d repeats, %d thread(s), TBTR / RAPTOR:", repeats, setting == 0 ? 1 : all_threads);
        if (cost) std::printf(" cost %.3f", median(cost_ratios[setting]));
        if (least) std::printf(" least-cost (1 h) %.3f", median(least_ratios[setting]));
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : TARNIO_SHARED_DATA;
    const std::string date_text = argc > 2 ? argv[2] : "2019-05-13";
    const std::uint32_t departure_hour = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 8;
    const std::vector<std::string> paths = {data + "/porto-alegre/poa_eptc.zip", data + "/porto-alegre/poa_trensurb.zip"};
    for (const auto& path : paths)
        if (!std::filesystem::exists(path)) {
            std::printf("skipped: %s not found\n", path.c_str());
            return 0;
        }

    const gtfs::Feed feed = gtfs::feed_from_paths(paths);
    const gtfs::TimetableBuild build = gtfs::build_timetable(feed);
    const Timetable& timetable = build.timetable;
    const auto date = gtfs::parse_record_date(date_text);
    if (!date) {
        std::printf("bad date %s\n", date_text.c_str());
        return 1;
    }
    const std::vector<bool> today = services_on(build.calendar, *date);
    const std::vector<bool> previous = services_on(build.calendar, gtfs::add_days(*date, -1));
    const Transfers footpaths = nearby_footpaths(feed, timetable.stop_count());
    std::printf("network: %u stops, %zu patterns, %zu trips, %zu footpaths; date %s\n", timetable.stop_count(),
                timetable.pattern_count(), timetable.trip_count(), footpaths.transfers().size(), date_text.c_str());

    const bool costs_only = argc > 4 && std::string(argv[4]) == "costs";
    const int repeats = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    const int all_threads = tbb::info::default_concurrency();
    for (const int threads : {1, all_threads}) {
        if (costs_only) break;
        tbb::task_arena arena(threads);
        double best = 1e300;
        std::size_t count = 0;
        for (int repeat = 0; repeat < 3; ++repeat) {
            const auto start = Clock::now();
            const tbtr::TransferSet set =
                arena.execute([&] { return tbtr::TbtrEngine::transfers_for_date(timetable, today, previous); });
            best = std::min(best, seconds_since(start));
            count = set.transfer_count();
        }
        std::printf("transfer set: %zu transfers in %.3f s at %d thread(s) (best of 3)\n", count, best, threads);
    }

    // 200 origins spread over the stops that some pattern serves.
    std::vector<std::uint32_t> served;
    for (std::uint32_t s = 0; s < timetable.stop_count(); ++s)
        if (!timetable.occurrences_of(StopIdx(s)).empty()) served.push_back(s);
    std::vector<Request> requests;
    for (std::size_t i = 0; i < 200 && !served.empty(); ++i) {
        Request request;
        request.access = {{StopIdx(served[i * served.size() / 200]), 0}};
        request.services_today = today;
        request.services_previous_day = previous;
        request.departure = departure_hour * 3600;
        request.max_transfers = 7;
        requests.push_back(std::move(request));
    }
    if (costs_only) {
        const std::string only = argc > 6 ? argv[6] : "";
        const std::string set = argc > 7 ? argv[7] : "";
        const bool flagged = set != "cleared" && set != "closed-cleared";
        if (set == "closed" || set == "closed-cleared")
            time_cost_drivers(feed, timetable, bench::closed_footpaths(footpaths), today, previous, requests, repeats,
                              only, "footpaths within 400 m closed over chains of walks", flagged);
        else
            time_cost_drivers(feed, timetable, footpaths, today, previous, requests, repeats, only,
                              "footpaths within 400 m", flagged);
        return 0;
    }
    compare_queries(timetable, footpaths, today, previous, requests, "footpaths within 400 m, non-transitive");
    const Transfers none = Transfers::empty(timetable.stop_count());
    compare_queries(timetable, none, today, previous, requests, "no footpaths");
    compare_cost_matrices(feed, timetable, none, today, previous, requests, "no footpaths");
    compare_cost_matrices(feed, timetable, footpaths, today, previous, requests,
                          "footpaths within 400 m flagged transitive (not closed: rows may differ)");
    return 0;
}
