#pragma once
// The working state of hierarchy construction: per-vertex neighbour lists
// that contraction extends with shortcuts, the witness searches that decide
// which shortcuts are needed, and the importance that orders contraction.
#include <cstdint>
#include <span>
#include <vector>

#include "ch/vertex_meters.h"
#include "graph_search/graph_ids.h"
#include "graph_search/meter_costs.h"
#include "graph_search/min_heap.h"

namespace tarnio::ch {

// Middle of an arc that is an edge of the graph itself, not a shortcut.
inline constexpr std::uint32_t NO_MIDDLE = 4294967295u;

// One entry of a vertex's working neighbour list.
struct Neighbour {
    double weight = 0.0;  // metres
    std::uint32_t target = 0;
    std::uint32_t middle = NO_MIDDLE;

    friend bool operator==(const Neighbour&, const Neighbour&) = default;
};

// A shortcut between two neighbours of a contracted vertex.
struct Shortcut {
    double weight = 0.0;  // metres
    std::uint32_t from = 0;
    std::uint32_t to = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

using NeighbourLists = std::vector<std::vector<Neighbour>>;

// Reused by every witness search of one construction: tentative and
// settled metres, the limits of the pairs' targets (each with its touched
// list) and the heap.
struct WitnessScratch {
    VertexMeters tentative;
    VertexMeters settled;
    VertexMeters pending;
    graph_search::MinHeap heap;
};

// The neighbour list of every vertex from the symmetric adjacency: one entry
// per distinct target in first-slot order, holding the least metres of its
// parallel edges. A loop edge stays as an entry of its own vertex.
NeighbourLists neighbour_lists(std::uint32_t vertex_count, std::span<const std::uint32_t> offsets,
                               std::span<const std::uint32_t> targets, std::span<const double> meters);

// Records a shortcut to `target` in one neighbour list: appended when the list
// has no entry for the target; otherwise it replaces the entry when that is
// longer, or equally long with a greater middle (so an equal-weight shortcut
// displaces a graph arc).
void add_shortcut_entry(std::vector<Neighbour>& list, std::uint32_t target, double weight, std::uint32_t middle);

// The shortcuts that contracting `vertex` needs: one per pair of its live
// neighbours (entries whose target is not contracted) without a witness path
// that avoids the vertex, in pair order. A witness search is bounded by the
// pair's metres plus 1e-9 and gives up after expanding 199 vertices.
std::vector<Shortcut> shortcuts_for(VertexIdx vertex, const NeighbourLists& lists,
                                    std::span<const std::uint8_t> contracted, WitnessScratch& scratch);

// The contraction priority of a vertex: the shortcuts it would add, plus its
// contracted neighbours so far, minus its live neighbours.
std::int64_t importance(VertexIdx vertex, const NeighbourLists& lists, std::span<const std::uint8_t> contracted,
                        std::span<const std::uint32_t> deleted_neighbours, WitnessScratch& scratch);

}  // namespace tarnio::ch
