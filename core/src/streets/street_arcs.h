#pragma once
// A street graph's adjacency as the search templates walk it: its slots
// forward, and its incoming arcs priced by the forward slot each reverses.
#include "graph_search/arcs.h"
#include "streets/street_network.h"

namespace tarnio::graph {

// The graph's slots as arcs: each vertex's row, each slot's target.
inline graph_search::CompressedArcs forward_arcs(const StreetNetwork& network) noexcept {
    return {network.adjacency_offsets(), network.slot_targets()};
}

// Each vertex's incoming arcs (built on first use), read backwards.
inline graph_search::IncomingArcs incoming_arcs(const StreetNetwork& network) {
    const ReverseAdjacency& reverse = network.reverse_adjacency();
    return {reverse.offsets, reverse.sources, reverse.forward_slots};
}

}  // namespace tarnio::graph
