#pragma once
// The walking searches of a street graph: its forward slots under the metre
// metric, driven by the shared Dijkstra template. A later metric (a profile's
// milliseconds per slot) runs the same template over the same arcs.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "graph_search/dijkstra.h"
#include "streets/search_state.h"
#include "streets/street_arcs.h"
#include "streets/street_network.h"

namespace tarnio::graph {

using streets::SearchState;
using streets::Seed;

// Walking metres per slot.
inline graph_search::MeterCosts walking_meters(const StreetNetwork& network) noexcept {
    return graph_search::MeterCosts(network.slot_meters());
}

// Appends the two seeds of a snap: its edge's endpoints at the metres along
// the edge plus the snap distance plus `offset`.
inline void seeds_of(const StreetNetwork& network, const Snap& snap, double offset, std::vector<Seed>& seeds) {
    const double length = network.edge_lengths()[snap.edge.index()];
    seeds.push_back(Seed{network.edge_from(snap.edge).value(), snap.fraction * length + (snap.distance + offset)});
    seeds.push_back(
        Seed{network.edge_to(snap.edge).value(), (1.0 - snap.fraction) * length + (snap.distance + offset)});
}

// Leaves in the state every vertex within limit + 1e-9 metres of the seeds,
// with its least metres.
inline void bounded_dijkstra(const StreetNetwork& network, std::span<const Seed> seeds, SearchState& state,
                             double limit) {
    graph_search::bounded_search(forward_arcs(network), walking_meters(network), seeds, state, limit);
}

// An unbounded search with predecessors (vertex, edge) that stops once both
// targets are settled.
inline void dijkstra_with_paths(const StreetNetwork& network, std::span<const Seed> seeds, std::uint32_t target_a,
                                std::uint32_t target_b, SearchState& state) {
    graph_search::path_search(forward_arcs(network), walking_meters(network), network.slot_edges(), seeds, target_a,
                              target_b, state, std::numeric_limits<double>::infinity());
}

}  // namespace tarnio::graph
