// The ULTRA and McULTRA shortcut searches alone on Porto Alegre (city buses
// and metro) over the stop-to-stop walks of its OpenStreetMap walking
// network within 1,800 s at 1 m/s, as compute_ultra_shortcuts builds them:
// wall and CPU time of the search over a departure window on every worker, and a
// fingerprint of each set so that two builds can be checked for identical
// results. McULTRA takes crow-fly trip distances and one factor per route
// type.
//
//     tarnio_ultra_search_bench [ultra|mcultra|both|mcultra-sources] [HH:MM-HH:MM] [threads]
//
// mcultra-sources times McULTRA source by source (on the workers) and lists
// the slowest, since one heavy source bounds the wall time.
//
// Reads the walking payload that tests/support/dump_street_payloads.py
// writes into build/street_payloads; the default window is the whole day.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "bench_networks.h"
#include "mcultra/cleaner_slots.h"
#include "mcultra/search.h"
#include "mcultra/shortcuts.h"
#include "mcultra/stations.h"
#include "support/parallel.h"
#include "routers/tbtr/view.h"
#include "support/street_payload_files.h"
#include "ultra/shortcuts.h"

namespace {

using namespace tarnio;
using Clock = std::chrono::steady_clock;

std::uint32_t clock_of(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text.substr(0, 2)) * 3600 + std::stoul(text.substr(3, 2)) * 60);
}

std::uint64_t fingerprint(const std::vector<Shortcut>& shortcuts) {
    bench::Fingerprint print;
    for (const Shortcut& s : shortcuts) {
        std::uint64_t meters = 0;
        std::memcpy(&meters, &s.meters, sizeof meters);
        for (const std::uint32_t word : {s.from.value(), s.to.value(), s.seconds, static_cast<std::uint32_t>(meters),
                                         static_cast<std::uint32_t>(meters >> 32)})
            print.add(word);
    }
    return print.value;
}

// CPU seconds of the whole process so far (every thread).
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Compute>
void report(const char* name, Compute&& compute) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    const std::vector<Shortcut> shortcuts = compute();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %zu shortcuts in %.3f s (CPU %.3f s), fingerprint %016llx\n", name, shortcuts.size(), seconds,
                cpu_seconds() - cpu_start, static_cast<unsigned long long>(fingerprint(shortcuts)));
}

// McULTRA's search per source, the ten slowest with their seconds and
// shortcut counts.
void report_sources(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
                    const geometry::TripGeometry& distances, const std::vector<double>& factors,
                    std::uint32_t min_departure, std::uint32_t max_departure) {
    const std::uint32_t stop_count = timetable.stop_count();
    const std::vector<StopIdx> stations = mcultra::zero_walk_stations(footpaths, stop_count);
    const mcultra::CleanerSlots cleaner(view, timetable, factors);
    struct Timed {
        double seconds = 0.0;
        std::size_t shortcuts = 0;
        std::uint32_t source = 0;
    };
    const auto start = Clock::now();
    std::vector<Timed> timed = map_with_state(
        stop_count, [] { return std::optional<mcultra::Search>(); },
        [&](std::optional<mcultra::Search>& search, std::size_t stop) {
            if (!search) search.emplace(cleaner, footpaths, distances, stations, stop_count);
            const auto begin = Clock::now();
            const auto found = search->run(StopIdx(static_cast<std::uint32_t>(stop)), min_departure, max_departure);
            return Timed{std::chrono::duration<double>(Clock::now() - begin).count(), found.size(),
                         static_cast<std::uint32_t>(stop)};
        });
    std::printf("McULTRA by source: %.3f s in all\n", std::chrono::duration<double>(Clock::now() - start).count());
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.seconds > b.seconds; });
    double summed = 0.0;
    for (const Timed& t : timed) summed += t.seconds;
    std::printf("  summed over sources %.3f s; slowest:\n", summed);
    for (std::size_t i = 0; i < std::min<std::size_t>(10, timed.size()); ++i)
        std::printf("  stop %u: %.3f s, %zu shortcuts\n", timed[i].source, timed[i].seconds, timed[i].shortcuts);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    const std::string window = argc > 2 ? argv[2] : "";
    const int threads = argc > 3 ? std::stoi(argv[3]) : tbb::info::default_concurrency();
    const std::uint32_t min_departure = window.empty() ? 0 : clock_of(window.substr(0, 5));
    const std::uint32_t max_departure = window.empty() ? 4294967294u : clock_of(window.substr(6, 5));

    auto network = bench::porto_alegre(TARNIO_SHARED_DATA, 0);
    const auto payload = test::read_street_payload(std::string(TARNIO_STREET_PAYLOADS) + "/porto-alegre");
    if (!network || !payload) {
        std::printf("skipped: Porto Alegre feeds or its street payload not found\n");
        return 0;
    }
    const Timetable& timetable = network->build.timetable;
    const graph::StreetNetwork streets = payload->build();
    std::vector<TransferEdge> edges;
    for (const graph::StopTransfer& w : streets.stop_transfers(1.0, 1800.0))
        edges.push_back({w.from, w.to, w.seconds, w.meters});
    const Transfers footpaths = Transfers::from_edges(timetable.stop_count(), edges);
    const tbtr::DayView view = tbtr::DayView::universal(timetable);
    std::printf("porto-alegre: %u stops, %zu footpaths, window %u..%u, %d threads\n", timetable.stop_count(),
                edges.size(), min_departure, max_departure, threads);

    tbb::task_arena arena(threads);
    if (which != "mcultra" && which != "mcultra-sources")
        arena.execute([&] {
            report("ULTRA", [&] {
                return ultra::compute_shortcuts(view, timetable, footpaths, min_departure, max_departure);
            });
        });
    if (which == "mcultra-sources") {
        std::vector<std::vector<float>> rows;
        const geometry::TripGeometry distances = bench::crow_fly_distances(network->feed, timetable, rows);
        const std::vector<double> factors = bench::route_type_factors(network->feed, timetable);
        arena.execute(
            [&] { report_sources(view, timetable, footpaths, distances, factors, min_departure, max_departure); });
        return 0;
    }
    if (which != "ultra") {
        std::vector<std::vector<float>> rows;
        const geometry::TripGeometry distances = bench::crow_fly_distances(network->feed, timetable, rows);
        const std::vector<double> factors = bench::route_type_factors(network->feed, timetable);
        arena.execute([&] {
            report("McULTRA", [&] {
                return mcultra::compute_mcultra_shortcuts(view, timetable, footpaths, distances, factors,
                                                          min_departure, max_departure);
            });
        });
    }
    return 0;
}
