#pragma once
// The street-only queries over one graph and a compiled profile: a single
// trip's seconds, the vertices reached from a point, the time matrix as one
// uint32 buffer and the long-format cost rows. Interpreter-free; callers
// resolve the profile first (streets::compiled) and release the
// interpreter lock around the searches.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/streets/street_network.h"
#include "streets/directed_legs.h"
#include "streets/directed_rows.h"
#include "support/progress.h"

namespace tarnio::streets {

inline constexpr std::uint32_t UNREACHED_SECONDS = 4294967295u;

// Whole seconds from origin to destination within max_seconds, or none.
// Both points must snap (ValueError naming "origin" or "destination");
// identical coordinates take 0 seconds under a finite, non-negative budget.
std::optional<std::uint32_t> travel_time(const StreetNetwork& net, const graph::CompiledStreetProfile& profile,
                                         graph::LatLon origin, graph::LatLon destination, double max_seconds,
                                         double max_snap_distance);

// The vertices reached from the point, in the order first reached, with
// their coordinates and unrounded seconds (time axis) or metres; empty
// when the point does not snap or the budget is not a finite, non-negative
// number.
struct ReachedColumns {
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    std::vector<double> costs;
};
enum class ReachAxis { Time, Distance };
ReachedColumns reached_vertices(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                                ReachAxis axis, graph::LatLon origin, double budget, double max_snap_distance);

// The matrix rows as one row-major buffer, UNREACHED_SECONDS where a cell
// has no time. `cells` must be rows × destinations (checked_buffer_size).
std::vector<std::uint32_t> matrix_cells(const directed::DirectedMatrix& matrix, std::size_t cells);

// One reachable cell of a cost matrix.
struct CostCell {
    std::uint32_t travel_time_s = 0;
    double network_distance = 0.0;
    double connector_distance = 0.0;
    std::optional<std::vector<graph::LonLat>> geometry;
    std::vector<graph::TimedEdgePiece> street_edges;
};

struct CostRows {
    std::vector<std::vector<std::optional<CostCell>>> rows;
    std::vector<std::optional<Snap>> origin_snaps;
    std::vector<std::optional<Snap>> destination_snaps;
};

// The true profile re-weighted by one multiplier per edge, each finite and
// at least 1; a ValueError naming the multipliers and the rule they break
// (the count, or the first value that is not finite or below 1), or the
// profile's unrepresentable-cost error.
graph::CompiledStreetProfile weighted_profile(const graph::StreetNetwork& graph,
                                              const graph::CompiledStreetProfile& truth,
                                              std::span<const double> multipliers);

struct CostQuery {
    const graph::CompiledStreetProfile* truth = nullptr;     // snaps and reported seconds
    const graph::CompiledStreetProfile* weighted = nullptr;  // the search profile when given
    double max_seconds = 0.0;
    double max_snap_distance = 0.0;
    bool geometries = false;
    bool street_edges = false;
};

// One row per origin, in parallel; the progress sink ticks once per origin.
CostRows cost_rows(const graph::StreetNetwork& graph, std::span<const graph::LatLon> origins,
                   std::span<const graph::LatLon> destinations, const CostQuery& query, ProgressSink* progress);

}  // namespace tarnio::streets
