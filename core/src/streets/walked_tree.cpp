/*
 * Turns predecessor chains into indexed entries in two passes: a climb collects vertices until it
 * meets a known one or a root, then the collected vertices are added from the top down, so that
 * each parent's entry exists before its child needs it. The search state is read by reference and
 * has to stay unchanged while the tree is in use.
 */
#include "streets/walked_tree.h"

#include "streets/directed_legs.h"

namespace tarnio::graph {

std::uint32_t WalkedTree::entry_of(std::uint32_t vertex) {
    std::vector<std::uint32_t> unwalked;
    std::uint32_t parent = NO_ENTRY;
    std::uint32_t v = vertex;
    while (true) {
        if (const auto known = index_.find(v); known != index_.end()) {
            parent = known->second;
            break;
        }
        unwalked.push_back(v);
        // A chain without a cycle cannot hold more vertices than the network, so this ends a climb
        // that would otherwise never stop.
        if (unwalked.size() > std::size_t{network_.vertex_count()} + 1)
            throw InternalError("predecessor chain exceeds the vertex count");
        const std::uint32_t up = state_.previous[v].vertex;
        if (up == graph_search::NO_VERTEX) break;
        v = up;
    }
    for (auto it = unwalked.rbegin(); it != unwalked.rend(); ++it) parent = add(*it, parent);
    return parent;
}

std::uint32_t WalkedTree::add(std::uint32_t vertex, std::uint32_t parent) {
    Entry entry{.vertex = vertex, .first_point = static_cast<std::uint32_t>(points_.size())};
    if (parent != NO_ENTRY) {
        // This reference is valid only until the push_back below, which may move the entries.
        const Entry& up = entries_[parent];
        const EdgeIdx edge(state_.previous[vertex].edge);
        entry.edge = edge.value();
        entry.parent = parent;
        entry.slot = arc_slot(network_, VertexIdx(up.vertex), VertexIdx(vertex), edge);
        entry.meters = up.meters + network_.edge_lengths()[edge.index()];
        const bool forward = network_.edge_from(edge).value() == up.vertex;
        const std::vector<LonLat> drawn = network_.edge_slice(edge, forward ? 0.0 : 1.0, forward ? 1.0 : 0.0);
        points_.insert(points_.end(), drawn.begin(), drawn.end());
        entry.point_count = static_cast<std::uint32_t>(drawn.size());
    }
    const auto index = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(entry);
    index_.emplace(vertex, index);
    return index;
}

}  // namespace tarnio::graph
