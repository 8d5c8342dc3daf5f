#pragma once
// A* between two snapped points under a compiled profile: the directed
// forward search, ordered by a lower bound of the remaining time: the
// straight-line metres to a small circle around the destination's
// endpoints, measured with conservative metres per degree over the latitude
// band the budget can reach, at the profile's greatest speed over any arc
// chord (computed once per profile).
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "streets/directed_search.h"

namespace tarnio::graph {

// A vertex's (longitude, latitude): the end of the first edge in its row
// that lies at the vertex; none for a vertex without outgoing slots.
std::optional<LonLat> vertex_coordinate(const StreetNetwork& network, VertexIdx vertex);

// The greatest chord speed (m/s) over the profile's permitted arcs: +inf
// when a free arc joins distinct points, max_speed when no permitted arc
// has a positive chord.
double chord_speed_bound(const StreetNetwork& network, const CompiledStreetProfile& profile);

// One query's lower bound of the remaining millis.
struct AstarHeuristic {
    LonLat center{0.0, 0.0};
    // (longitude, latitude) metres per degree, lower bounds over the band.
    std::pair<double, double> meters_per_degree{0.0, 0.0};
    double radius = 0.0;
    double millis_per_meter = 0.0;
    std::uint64_t offset = 0;

    // destinations: one or two endpoints.
    static AstarHeuristic make(const std::vector<LonLat>& coordinates, std::span<const Endpoint> seeds,
                               std::span<const Endpoint> destinations, double speed_bound, std::uint64_t budget);
    std::uint64_t operator()(LonLat at) const noexcept;
};

// The least arrival at the destination within the budget, starting from
// the initial candidate (the same-edge time, if any).
std::optional<std::uint64_t> directed_astar(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                            std::span<const Endpoint> seeds, const Snap& destination,
                                            std::optional<std::uint64_t> initial, std::uint64_t budget,
                                            DirectedState& state);
// The same, keeping predecessors for the route.
std::optional<std::uint64_t> directed_astar_with_paths(const StreetNetwork& network,
                                                       const CompiledStreetProfile& profile,
                                                       std::span<const Endpoint> seeds, const Snap& destination,
                                                       std::optional<std::uint64_t> initial, std::uint64_t budget,
                                                       DirectedState& state);

}  // namespace tarnio::graph
