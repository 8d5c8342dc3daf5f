#pragma once
// The point warnings of the point queries (binding/query_warnings.h) for
// the two kinds of street graph: the walking network of a transport
// network, and a street network under one mode's profile. Each snaps the
// call's points once more to see which land on street islands; the counts
// of unsnapped points are the ones the call reports.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "streets/directed_search.h"
#include "streets/street_network.h"

namespace tarnio::binding {

// The positions each list of a call left unsnapped, as it reports them.
struct UnsnappedCounts {
    std::size_t from = 0;
    std::size_t to = 0;
};

// Over the walking network, whose points snap onto any edge.
void warn_about_walking_points(const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                               std::span<const graph::LatLon> destinations, double max_snap_distance,
                               UnsnappedCounts unsnapped);

// Over a street network under `mode`'s profile, from the call's own snaps;
// the islands are the pieces of the edges the profile may use.
void warn_about_street_snaps(const graph::StreetNetwork& network, std::string_view mode,
                             const graph::CompiledStreetProfile& profile,
                             std::span<const std::optional<streets::Snap>> origin_snaps,
                             std::span<const std::optional<streets::Snap>> destination_snaps);

// The same, snapping the points as the profile's searches do.
void warn_about_street_points(const graph::StreetNetwork& network, std::string_view mode,
                              const graph::CompiledStreetProfile& profile, std::span<const graph::LatLon> origins,
                              std::span<const graph::LatLon> destinations, double max_snap_distance);

}  // namespace tarnio::binding
