/*
 * Turns the points of a query into two tallies, one for origins and one for destinations, and
 * hands them to warn_about_points, which decides what to say. Each tally holds the list's length,
 * its unsnapped count and its count of points on street islands. The walking variant takes the
 * unsnapped counts from its caller, while the street variants derive them from the snaps. The
 * island flags are fetched once per call for both lists, and not at all when no point snapped.
 */
#include "binding/point_warnings.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "binding/query_warnings.h"
#include "runtime/streets/street_islands.h"

namespace tarnio::binding {
namespace {

using Snaps = std::vector<std::optional<streets::Snap>>;

// Gives one entry per point, in input order, with an empty optional where snap found nothing, so
// the result's size is the number of points and the misses can be counted from it alone.
template <typename Snapper>
Snaps snapped(std::span<const graph::LatLon> points, const Snapper& snap) {
    Snaps snaps;
    snaps.reserve(points.size());
    for (const auto& [latitude, longitude] : points) snaps.push_back(snap(latitude, longitude));
    return snaps;
}

// An empty optional compares equal to std::nullopt, so this counts the points without a snap.
std::size_t unsnapped_count(std::span<const std::optional<streets::Snap>> snaps) {
    return static_cast<std::size_t>(std::count(snaps.begin(), snaps.end(), std::nullopt));
}

// Both lists must be wholly unsnapped. An empty list counts as such, since 0 == 0, so a call
// without points also avoids the island search.
bool none_snapped(std::span<const std::optional<streets::Snap>> origin_snaps,
                  std::span<const std::optional<streets::Snap>> destination_snaps) {
    return unsnapped_count(origin_snaps) == origin_snaps.size() &&
           unsnapped_count(destination_snaps) == destination_snaps.size();
}

// Both lists are looked up in the same flags, so the graph search is paid for once.
std::pair<std::size_t, std::size_t> island_counts(const std::vector<bool>& islands,
                                                  std::span<const std::optional<streets::Snap>> origin_snaps,
                                                  std::span<const std::optional<streets::Snap>> destination_snaps) {
    return {streets::snaps_on_islands(islands, origin_snaps), streets::snaps_on_islands(islands, destination_snaps)};
}

// Island counts only when some point snapped: the piece search walks the
// whole graph.
std::pair<std::size_t, std::size_t> walking_island_counts(
    const graph::StreetNetwork& network, std::span<const std::optional<streets::Snap>> origin_snaps,
    std::span<const std::optional<streets::Snap>> destination_snaps) {
    if (none_snapped(origin_snaps, destination_snaps)) return {0, 0};
    return island_counts(streets::island_edges(network), origin_snaps, destination_snaps);
}

// The same over the pieces the profile's own edges form, kept with the
// profile after its first search.
std::pair<std::size_t, std::size_t> profile_island_counts(
    const graph::StreetNetwork& network, const graph::CompiledStreetProfile& profile,
    std::span<const std::optional<streets::Snap>> origin_snaps,
    std::span<const std::optional<streets::Snap>> destination_snaps) {
    if (none_snapped(origin_snaps, destination_snaps)) return {0, 0};
    return island_counts(streets::island_edges(network, profile), origin_snaps, destination_snaps);
}

}  // namespace

void warn_about_walking_points(const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                               std::span<const graph::LatLon> destinations, double max_snap_distance,
                               UnsnappedCounts unsnapped) {
    const auto snap = [&](double latitude, double longitude) {
        return walking.snap(latitude, longitude, max_snap_distance);
    };
    // The snap vectors are temporaries that the callee sees as spans; they live until the end of
    // this statement, and only the two counts outlast it.
    const auto [origins_on_islands, destinations_on_islands] =
        walking_island_counts(walking, snapped(origins, snap), snapped(destinations, snap));
    warn_about_points({origins.size(), unsnapped.from, origins_on_islands},
                      {destinations.size(), unsnapped.to, destinations_on_islands},
                      {"the walking network", "points are (latitude, longitude) pairs", "the walking network"});
}

void warn_about_street_snaps(const graph::StreetNetwork& network, std::string_view mode,
                             const graph::CompiledStreetProfile& profile,
                             std::span<const std::optional<streets::Snap>> origin_snaps,
                             std::span<const std::optional<streets::Snap>> destination_snaps) {
    const auto [origins_on_islands, destinations_on_islands] =
        profile_island_counts(network, profile, origin_snaps, destination_snaps);
    // The given snaps are enough for the tallies: 5 snaps of which 2 are empty, with 1 on an
    // island, become {5, 2, 1}.
    warn_about_points(
        {origin_snaps.size(), unsnapped_count(origin_snaps), origins_on_islands},
        {destination_snaps.size(), unsnapped_count(destination_snaps), destinations_on_islands},
        {fmt::format("the streets open to mode '{}'", mode),
         "points are (latitude, longitude) pairs, and the street payload must be built for the mode (the modes "
         "of multimodal_streets)",
         "the street network"});
}

void warn_about_street_points(const graph::StreetNetwork& network, std::string_view mode,
                              const graph::CompiledStreetProfile& profile, std::span<const graph::LatLon> origins,
                              std::span<const graph::LatLon> destinations, double max_snap_distance) {
    // The snap goes through the profile, unlike the walking one, so that the counts speak of the
    // streets the mode can use.
    const auto snap = [&](double latitude, double longitude) {
        return graph::snap_for_profile(network, profile, latitude, longitude, max_snap_distance);
    };
    warn_about_street_snaps(network, mode, profile, snapped(origins, snap), snapped(destinations, snap));
}

}  // namespace tarnio::binding
