#pragma once
// The profiling lines of the multicriteria matrices: one "MCRAPTOR-ORIGIN"
// line per origin request and an "MCRAPTOR-ORIGINS" summary of their wall
// times, then the merged statistics.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "routers/mcraptor/stats.h"

namespace tarnio::mcraptor::products {

// What one origin request of a frontier matrix leaves for profiling.
struct OriginProfile {
    McRaptorStats stats;
    std::uint64_t wall_ns = 0;
    std::uint64_t journeys = 0;  // over all its destination lists
};

std::string origin_line(std::size_t index, const OriginProfile& origin);
// Needs at least one origin.
std::string origins_line(std::span<const OriginProfile> origins);

// The merged record of the origins, in request order.
McRaptorStats merged_stats(std::span<const McRaptorStats> records);

// With profiling enabled and at least one origin: every origin line, the
// summary, then the merged statistics labelled "frontier_matrix".
void report_frontier_matrix(std::span<const OriginProfile> origins);

}  // namespace tarnio::mcraptor::products
