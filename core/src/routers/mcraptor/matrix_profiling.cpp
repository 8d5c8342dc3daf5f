/*
 * Turns per-origin statistics and wall times into text lines and writes them when profiling is on.
 * The report writes one line per origin while merging their counters, then a summary of how the
 * wall times spread, then the merged record. Times stay in nanoseconds for sorting and ratios and
 * are cut to milliseconds only when printed.
 */
#include "routers/mcraptor/matrix_profiling.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace tarnio::mcraptor::products {

namespace {

// Rounds down, so anything under a millisecond prints as 0.
std::uint64_t whole_milliseconds(std::uint64_t nanoseconds) noexcept { return nanoseconds / 1000000; }

}  // namespace

std::string origin_line(std::size_t index, const OriginProfile& origin) {
    const McRaptorStats& s = origin.stats;
    return fmt::format(
        "MCRAPTOR-ORIGIN index={} wall_ms={} departure_passes={} rounds={} rode_labels={} footpath_relaxations={} "
        "bag_calls={} labels_created={} rows={}\n",
        index, whole_milliseconds(origin.wall_ns), s.departure_passes, s.rounds_entered, s.rode_labels,
        s.footpath_label_edge_relaxations, s.route_bag_calls + s.footpath_bag_calls, s.labels_created,
        origin.journeys);
}

std::string origins_line(std::span<const OriginProfile> origins) {
    std::vector<std::uint64_t> walls;
    walls.reserve(origins.size());
    std::uint64_t relaxations = 0;
    for (const OriginProfile& origin : origins) {
        walls.push_back(origin.wall_ns);
        relaxations += origin.stats.footpath_label_edge_relaxations;
    }
    // The minimum, the percentiles and the maximum are all read by position from the sorted copy;
    // the origins themselves keep request order.
    std::sort(walls.begin(), walls.end());
    const std::size_t n = walls.size();
    // Takes the element at the rounded-down position, without interpolation. With 10 origins, 0.9
    // gives 9 * 0.9 = 8.1, so index 8, the ninth smallest; with 2 origins it gives index 0, the
    // smaller one. With no origins, n - 1 would wrap.
    const auto at = [&](double fraction) {
        return walls[static_cast<std::size_t>(static_cast<double>(n - 1) * fraction)];
    };
    const std::uint64_t slowest = walls.back();
    double share = 0.0;
    // Without any relaxations the share stays 0 instead of dividing by zero.
    if (relaxations > 0) {
        // The last request in request order among those as slow as the slowest.
        const auto last_slowest = std::find_if(origins.rbegin(), origins.rend(),
                                               [&](const OriginProfile& o) { return o.wall_ns == slowest; });
        share = static_cast<double>(last_slowest->stats.footpath_label_edge_relaxations) /
                static_cast<double>(relaxations);
    }
    // The median is raised to at least 1 ns so the ratio never divides by zero.
    const double over_p50 = static_cast<double>(slowest) / static_cast<double>(std::max<std::uint64_t>(at(0.5), 1));
    return fmt::format(
        "MCRAPTOR-ORIGINS min_ms={} p50_ms={} p90_ms={} max_ms={} max_over_p50={:.2f} "
        "slowest_relaxation_share={:.3f}\n",
        whole_milliseconds(walls.front()), whole_milliseconds(at(0.5)), whole_milliseconds(at(0.9)),
        whole_milliseconds(slowest), over_p50, share);
}

McRaptorStats merged_stats(std::span<const McRaptorStats> records) {
    McRaptorStats merged;
    for (const McRaptorStats& record : records) merged.absorb(record);
    return merged;
}

void report_frontier_matrix(std::span<const OriginProfile> origins) {
    // The empty case must stop here, because origins_line reads the first and last wall time
    // unconditionally.
    if (origins.empty() || !profiling_enabled()) return;
    try {
        McRaptorStats merged;
        for (std::size_t i = 0; i < origins.size(); ++i) {
            write_profile_line(origin_line(i, origins[i]));
            merged.absorb(origins[i].stats);
        }
        write_profile_line(origins_line(origins));
        merged.report("frontier_matrix");
    } catch (...) {
        // Profiling output never fails the work it describes.
    }
}

}  // namespace tarnio::mcraptor::products
