#include "ch/contraction.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "support/errors.h"

namespace tarnio::ch {
namespace {

constexpr std::uint32_t WITNESS_EXPANSION_LIMIT = 199;
constexpr double WITNESS_TOLERANCE = 1e-9;

Neighbour* find_entry(std::vector<Neighbour>& list, std::uint32_t target) {
    for (Neighbour& entry : list)
        if (entry.target == target) return &entry;
    return nullptr;
}

// Settles, in scratch.settled, the vertices that a witness search from
// `source` pops before giving up, with their metres. The search avoids
// `avoided` and every contracted vertex, pushes nothing above `limit` and
// stops once WITNESS_EXPANSION_LIMIT vertices have been expanded, or once
// the `pending` vertices marked in scratch.pending are all settled.
//
// A search towards one target b with a limit L pops exactly the vertices of
// this search that lie within L, in the same order, until it pops b; so b
// has a witness of at most L metres exactly when this search settled it
// within L. One search per source thus answers every pair of that source.
void settle_witness_candidates(std::uint32_t source, std::uint32_t avoided, double limit, std::size_t pending,
                               const NeighbourLists& lists, std::span<const std::uint8_t> contracted,
                               WitnessScratch& scratch) {
    VertexMeters& tentative = scratch.tentative;
    tentative.prepare(lists.size());
    scratch.settled.prepare(lists.size());
    scratch.heap.clear();
    tentative.set(source, 0.0);
    scratch.heap.push({graph_search::heap_key(0.0), source});
    std::uint32_t expanded = 0;
    while (!scratch.heap.empty()) {
        const auto [key, x] = scratch.heap.pop();
        const double d = std::bit_cast<double>(key);
        if (d > limit) return;
        if (d > tentative.at(x)) continue;
        // The 200th vertex is settled (it may be a pair's target) but not
        // expanded.
        scratch.settled.set(x, d);
        if (scratch.pending.at(x) != VertexMeters::UNREACHED && --pending == 0) return;
        if (expanded == WITNESS_EXPANSION_LIMIT) return;
        for (const Neighbour& entry : lists[x]) {
            const std::uint32_t n = entry.target;
            if (n == avoided || contracted[n]) continue;
            const double m = d + entry.weight;
            if (m <= limit && m < tentative.at(n)) {
                tentative.set(n, m);
                scratch.heap.push({graph_search::heap_key(m), n});
            }
        }
        ++expanded;
    }
}

// Calls emit(shortcut) for every pair i < j of live entries of the vertex
// (a = target i, b = target j, w = their summed weights) that has no witness
// path from a to b of at most w + 1e-9 metres avoiding the vertex, in pair
// order.
template <class Emit>
void for_each_shortcut(std::uint32_t vertex, const NeighbourLists& lists, std::span<const std::uint8_t> contracted,
                       WitnessScratch& scratch, Emit&& emit) {
    const std::vector<Neighbour>& list = lists[vertex];
    const auto live = [&](std::size_t i) { return !contracted[list[i].target]; };
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!live(i)) continue;
        scratch.pending.prepare(lists.size());
        double widest = -1.0;
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (!live(j)) continue;
            const double limit = (list[i].weight + list[j].weight) + WITNESS_TOLERANCE;
            scratch.pending.set(list[j].target, limit);
            widest = std::max(widest, limit);
        }
        if (scratch.pending.empty()) continue;
        const std::uint32_t a = list[i].target;
        settle_witness_candidates(a, vertex, widest, scratch.pending.touched().size(), lists, contracted, scratch);
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (!live(j)) continue;
            const double weight = list[i].weight + list[j].weight;
            const std::uint32_t b = list[j].target;
            if (!(scratch.settled.at(b) <= weight + WITNESS_TOLERANCE)) emit(Shortcut{weight, a, b});
        }
    }
}

}  // namespace

NeighbourLists neighbour_lists(std::uint32_t vertex_count, std::span<const std::uint32_t> offsets,
                               std::span<const std::uint32_t> targets, std::span<const double> meters) {
    require(offsets.size() == std::size_t{vertex_count} + 1,
            "internal error: hierarchy input: adjacency offsets do not match the vertices");
    require(targets.size() == meters.size() && offsets.back() == targets.size(),
            "internal error: hierarchy input: slot arrays do not match the adjacency offsets");
    NeighbourLists lists(vertex_count);
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        require(offsets[v] <= offsets[v + 1], "internal error: hierarchy input: adjacency offsets decrease");
        std::vector<Neighbour>& list = lists[v];
        for (std::uint32_t slot = offsets[v]; slot < offsets[v + 1]; ++slot) {
            const std::uint32_t target = targets[slot];
            require(target < vertex_count, "internal error: hierarchy input: a slot targets a vertex out of range");
            if (Neighbour* entry = find_entry(list, target)) {
                if (meters[slot] < entry->weight) *entry = Neighbour{meters[slot], target, NO_MIDDLE};
            } else {
                list.push_back(Neighbour{meters[slot], target, NO_MIDDLE});
            }
        }
    }
    return lists;
}

void add_shortcut_entry(std::vector<Neighbour>& list, std::uint32_t target, double weight, std::uint32_t middle) {
    Neighbour* entry = find_entry(list, target);
    if (entry == nullptr) {
        list.push_back(Neighbour{weight, target, middle});
        return;
    }
    if (entry->weight > weight || (entry->weight == weight && entry->middle > middle)) {
        entry->weight = weight;
        entry->middle = middle;
    }
}

std::vector<Shortcut> shortcuts_for(VertexIdx vertex, const NeighbourLists& lists,
                                    std::span<const std::uint8_t> contracted, WitnessScratch& scratch) {
    std::vector<Shortcut> shortcuts;
    for_each_shortcut(vertex.value(), lists, contracted, scratch, [&](const Shortcut& s) { shortcuts.push_back(s); });
    return shortcuts;
}

std::int64_t importance(VertexIdx vertex, const NeighbourLists& lists, std::span<const std::uint8_t> contracted,
                        std::span<const std::uint32_t> deleted_neighbours, WitnessScratch& scratch) {
    std::int64_t shortcut_count = 0;
    for_each_shortcut(vertex.value(), lists, contracted, scratch, [&](const Shortcut&) { ++shortcut_count; });
    std::int64_t live = 0;
    for (const Neighbour& entry : lists[vertex.index()])
        if (!contracted[entry.target]) ++live;
    return shortcut_count + std::int64_t{deleted_neighbours[vertex.index()]} - live;
}

}  // namespace tarnio::ch
