/*
 * Turns a feed's leading stops into footpaths by measuring each ordered pair on a sphere and
 * keeping those within a radius. Each kept edge carries the measured metres and the walking
 * seconds derived from them, so its two costs agree. The work grows with the square of the stop
 * count.
 */
#pragma once
// Straight-line footpaths for the benchmarks: a stand-in for street walks.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "model/feed.h"
#include "support/saturate.h"
#include "transfers/transfers.h"

namespace tarnio::bench {

// Haversine formula: arguments in degrees, result in metres, symmetric in the two points.
inline double metres_between(double lat_a, double lon_a, double lat_b, double lon_b) {
    constexpr double earth_radius = 6371008.8;
    constexpr double to_radians = std::numbers::pi / 180.0;
    const double d_lat = (lat_b - lat_a) * to_radians;
    const double d_lon = (lon_b - lon_a) * to_radians;
    const double h = std::sin(d_lat / 2) * std::sin(d_lat / 2) +
                     std::cos(lat_a * to_radians) * std::cos(lat_b * to_radians) * std::sin(d_lon / 2) *
                         std::sin(d_lon / 2);
    return 2 * earth_radius * std::asin(std::sqrt(h));
}

// Every ordered pair of the first `stop_count` stops within `radius`
// metres, walked at 1.2 m/s, as an installed (non-transitive) set.
inline Transfers straight_line_footpaths(const gtfs::Feed& feed, std::uint32_t stop_count, double radius) {
    std::vector<TransferEdge> edges;
    const auto& stops = feed.stops;
    // `stop_count` must not exceed the feed's stops, as the indexing is unchecked.
    for (std::uint32_t a = 0; a < stop_count; ++a) {
        if (!stops[a].stop_lat || !stops[a].stop_lon) continue;
        for (std::uint32_t b = 0; b < stop_count; ++b) {
            if (a == b || !stops[b].stop_lat || !stops[b].stop_lon) continue;
            const double metres =
                metres_between(*stops[a].stop_lat, *stops[a].stop_lon, *stops[b].stop_lat, *stops[b].stop_lon);
            // Seconds round up, so 400 m / 1.2 = 333.3 becomes 334 and no walk beats 1.2 m/s.
            if (metres <= radius)
                edges.push_back({StopIdx(a), StopIdx(b), saturating_u32(std::ceil(metres / 1.2)), metres});
        }
    }
    Transfers transfers = Transfers::from_edges(stop_count, edges);
    transfers.set_transitive(false);
    return transfers;
}

}  // namespace tarnio::bench
