// Trip-based routing on the Porto Alegre network (city buses and metro):
// transfer-set generation at one and at all threads, and one-to-all query
// time of TBTR against RAPTOR over the same origins.
//
//     tarnio_tbtr_bench [data folder] [date YYYY-MM-DD]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "model/dates.h"
#include "read/read_feed.h"
#include "routers/raptor/search.h"
#include "routers/tbtr/engine.h"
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
    std::printf("one-to-all, %zu origins at 08:00, 7 transfers, one thread, %s:\n", requests.size(), label);
    std::printf("  TBTR   %.3f ms per query (%u slots in %u lanes)\n", 1000.0 * tbtr_seconds / count,
                engine.view().slot_count(), engine.view().lane_count());
    std::printf("  RAPTOR %.3f ms per query\n", 1000.0 * raptor_seconds / count);
    std::printf("  arrivals differing: %zu\n", differing);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : TARNIO_SHARED_DATA;
    const std::string date_text = argc > 2 ? argv[2] : "2019-05-13";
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

    const int all_threads = tbb::info::default_concurrency();
    for (const int threads : {1, all_threads}) {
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
        request.departure = 8 * 3600;
        request.max_transfers = 7;
        requests.push_back(std::move(request));
    }
    compare_queries(timetable, footpaths, today, previous, requests, "footpaths within 400 m, non-transitive");
    const Transfers none = Transfers::empty(timetable.stop_count());
    compare_queries(timetable, none, today, previous, requests, "no footpaths");
    return 0;
}
