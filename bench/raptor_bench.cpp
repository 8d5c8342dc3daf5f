// One-to-all RAPTOR queries on the Porto Alegre network, one thread.
//
//     tarnio_raptor_bench [data-folder] [origins]
//
// Builds the timetable from the city's bus and metro feeds (data folder
// defaults to ../shared/data next to the repository), picks seeded random
// origin stops and runs one search per origin at 08:00 on a weekday, with
// at most 7 transfers. Two settings are timed: without footpaths, and with
// straight-line footpaths of up to 400 m at 1.2 m/s, relaxed as an
// installed (non-transitive) set. Each setting reports the mean per query
// for a search state reused across origins (reset in place, as the matrix
// drivers run) and for a fresh search per query.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_footpaths.h"
#include "model/dates.h"
#include "read/read_feed.h"
#include "routers/raptor/matrices.h"
#include "routers/raptor/search.h"
#include "support/saturate.h"
#include "timetable/build_timetable.h"

namespace {

using namespace tarnio;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
    double reused_ms = 0;
    double fresh_ms = 0;
    double reached_share = 0;
};

Timing time_queries(const Timetable& timetable, const Transfers& transfers, const Request& base,
                    const std::vector<std::uint32_t>& origins) {
    Timing timing;
    std::vector<Request> requests;
    for (const std::uint32_t origin : origins) {
        Request request = base;
        request.access = {{StopIdx(origin), 0}};
        requests.push_back(std::move(request));
    }

    raptor::search::Search search(timetable, transfers, requests.front());
    std::uint64_t reached = 0;
    auto start = Clock::now();
    for (const Request& request : requests) {
        search.reset(request);
        search.run(request.departure);
        for (const std::uint32_t best : search.bests(search.rounds())) reached += best != UNREACHED;
    }
    timing.reused_ms = seconds_since(start) * 1000.0 / static_cast<double>(requests.size());
    timing.reached_share =
        static_cast<double>(reached) / static_cast<double>(requests.size() * timetable.stop_count());

    std::uint64_t checksum = 0;
    start = Clock::now();
    for (const Request& request : requests)
        for (const auto& best : Raptor::one_to_all(timetable, transfers, request)) checksum += best.has_value();
    timing.fresh_ms = seconds_since(start) * 1000.0 / static_cast<double>(requests.size());
    if (checksum != reached) std::fprintf(stderr, "warning: fresh and reused searches disagree\n");
    return timing;
}

}  // namespace

int run_benchmark(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : std::string(TARNIO_SHARED_DATA);
    const std::size_t origin_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    const std::vector<std::string> paths = {data + "/porto-alegre/poa_eptc.zip",
                                            data + "/porto-alegre/poa_trensurb.zip"};

    auto start = Clock::now();
    const gtfs::Feed feed = gtfs::feed_from_paths(paths);
    const gtfs::TimetableBuild build = gtfs::build_timetable(feed);
    const Timetable& timetable = build.timetable;
    std::printf("network: %u stops, %zu patterns, %zu trips, %zu stop times (built in %.1f s)\n",
                timetable.stop_count(), timetable.pattern_count(), timetable.trip_count(),
                timetable.stop_times().size(), seconds_since(start));

    // Monday 2019-05-13 and the Sunday before it.
    const gtfs::Date today = gtfs::make_date(2019, 5, 13);
    const gtfs::Date yesterday = gtfs::make_date(2019, 5, 12);
    Request base;
    for (std::uint32_t row = 0; row < build.calendar.service_count(); ++row) {
        base.services_today.push_back(build.calendar.runs_on(row, today));
        base.services_previous_day.push_back(build.calendar.runs_on(row, yesterday));
    }
    base.departure = 8 * 3600;
    base.max_transfers = 7;

    // Origins among the stops some pattern serves.
    std::vector<std::uint32_t> served;
    for (std::uint32_t s = 0; s < timetable.stop_count(); ++s)
        if (!timetable.occurrences_of(StopIdx(s)).empty()) served.push_back(s);
    std::mt19937_64 rng(20190513);
    std::vector<std::uint32_t> origins;
    for (std::size_t i = 0; i < origin_count; ++i) origins.push_back(served[rng() % served.size()]);

    const Transfers no_footpaths = Transfers::empty(timetable.stop_count());
    start = Clock::now();
    const Transfers footpaths = bench::straight_line_footpaths(feed, static_cast<std::uint32_t>(feed.stops.size()), 400.0);
    std::printf("footpaths: %zu edges within 400 m (built in %.1f s)\n", footpaths.transfers().size(),
                seconds_since(start));

    const struct {
        const char* name;
        const Transfers* transfers;
    } settings[] = {{"no footpaths", &no_footpaths}, {"footpaths <= 400 m", &footpaths}};
    for (const auto& setting : settings) {
        const Timing timing = time_queries(timetable, *setting.transfers, base, origins);
        std::printf("%-20s %zu origins at 08:00, %u stops: %.3f ms/query reused search, %.3f ms/query fresh "
                    "search, %.1f%% of stops reached\n",
                    setting.name, origins.size(), timetable.stop_count(), timing.reused_ms, timing.fresh_ms,
                    timing.reached_share * 100.0);
    }
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run_benchmark(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "raptor benchmark: %s\n", error.what());
        return 1;
    }
}
