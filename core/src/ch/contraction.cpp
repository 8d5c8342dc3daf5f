#include "ch/contraction.h"

#include <cstddef>

#include "support/errors.h"

namespace tarnio::ch {
namespace {

constexpr std::uint32_t WITNESS_EXPANSION_LIMIT = 199;

Neighbour* find_entry(std::vector<Neighbour>& list, std::uint32_t target) {
    for (Neighbour& entry : list)
        if (entry.target == target) return &entry;
    return nullptr;
}

// Whether a path from a to b of at most `limit` metres avoids `avoided` and
// every contracted vertex, found within the expansion limit.
bool has_witness(std::uint32_t a, std::uint32_t b, std::uint32_t avoided, double limit, const NeighbourLists& lists,
                 std::span<const std::uint8_t> contracted, WitnessScratch& scratch) {
    VertexMeters& tentative = scratch.tentative;
    tentative.prepare(lists.size());
    scratch.heap.clear();
    tentative.set(a, 0.0);
    scratch.heap.push(meters_key(0.0), a);
    std::uint32_t expanded = 0;
    while (!scratch.heap.empty()) {
        const auto [key, x] = scratch.heap.pop();
        const double d = key_meters(key);
        if (d > limit) return false;
        if (d > tentative.at(x)) continue;
        if (x == b) return true;
        if (expanded == WITNESS_EXPANSION_LIMIT) return false;
        for (const Neighbour& entry : lists[x]) {
            const std::uint32_t n = entry.target;
            if (n == avoided || contracted[n]) continue;
            const double m = d + entry.weight;
            if (m <= limit && m < tentative.at(n)) {
                tentative.set(n, m);
                scratch.heap.push(meters_key(m), n);
            }
        }
        ++expanded;
    }
    return false;
}

// Calls emit(shortcut) for every shortcut of the vertex, in pair order.
template <class Emit>
void for_each_shortcut(std::uint32_t vertex, const NeighbourLists& lists, std::span<const std::uint8_t> contracted,
                       WitnessScratch& scratch, Emit&& emit) {
    const std::vector<Neighbour>& list = lists[vertex];
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (contracted[list[i].target]) continue;
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (contracted[list[j].target]) continue;
            const double weight = list[i].weight + list[j].weight;
            const std::uint32_t a = list[i].target;
            const std::uint32_t b = list[j].target;
            if (!has_witness(a, b, vertex, weight + 1e-9, lists, contracted, scratch)) emit(Shortcut{weight, a, b});
        }
    }
}

}  // namespace

NeighbourLists neighbour_lists(std::uint32_t vertex_count, std::span<const std::uint32_t> offsets,
                               std::span<const std::uint32_t> targets, std::span<const double> meters) {
    require(offsets.size() == std::size_t{vertex_count} + 1, "hierarchy input: adjacency offsets do not match the vertices");
    require(targets.size() == meters.size() && offsets.back() == targets.size(),
            "hierarchy input: slot arrays do not match the adjacency offsets");
    NeighbourLists lists(vertex_count);
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        require(offsets[v] <= offsets[v + 1], "hierarchy input: adjacency offsets decrease");
        std::vector<Neighbour>& list = lists[v];
        for (std::uint32_t slot = offsets[v]; slot < offsets[v + 1]; ++slot) {
            const std::uint32_t target = targets[slot];
            require(target < vertex_count, "hierarchy input: a slot targets a vertex out of range");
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

std::vector<Shortcut> shortcuts_for(std::uint32_t vertex, const NeighbourLists& lists,
                                    std::span<const std::uint8_t> contracted, WitnessScratch& scratch) {
    std::vector<Shortcut> shortcuts;
    for_each_shortcut(vertex, lists, contracted, scratch, [&](const Shortcut& s) { shortcuts.push_back(s); });
    return shortcuts;
}

std::int64_t importance(std::uint32_t vertex, const NeighbourLists& lists, std::span<const std::uint8_t> contracted,
                        std::span<const std::uint32_t> deleted_neighbours, WitnessScratch& scratch) {
    std::int64_t shortcut_count = 0;
    for_each_shortcut(vertex, lists, contracted, scratch, [&](const Shortcut&) { ++shortcut_count; });
    std::int64_t live = 0;
    for (const Neighbour& entry : lists[vertex])
        if (!contracted[entry.target]) ++live;
    return shortcut_count + std::int64_t{deleted_neighbours[vertex]} - live;
}

}  // namespace tarnio::ch
