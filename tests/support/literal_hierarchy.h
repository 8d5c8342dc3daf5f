#pragma once
// The walking contraction hierarchy built the slow, literal way, to check the
// library's construction against: full neighbour lists that keep every entry
// they ever had, one fresh witness search per pair of live neighbours (its
// tentative metres in a map, giving up at the 200th expansion), the
// importance recomputed from scratch at every pop and the shortcuts searched
// again when the vertex is contracted.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "ch/contraction.h"
#include "ch/fingerprint.h"
#include "ch/hierarchy.h"
#include "graph_search/meter_costs.h"

namespace tarnio::literal_hierarchy {

using ch::Neighbour;
using ch::NeighbourLists;
using ch::NO_MIDDLE;
using ch::Shortcut;

inline Neighbour* entry_for(std::vector<Neighbour>& list, std::uint32_t target) {
    for (Neighbour& entry : list)
        if (entry.target == target) return &entry;
    return nullptr;
}

// One entry per distinct target in first-slot order, with the least metres.
inline NeighbourLists lists_of(std::uint32_t vertex_count, std::span<const std::uint32_t> offsets,
                               std::span<const std::uint32_t> targets, std::span<const double> meters) {
    NeighbourLists lists(vertex_count);
    for (std::uint32_t v = 0; v < vertex_count; ++v)
        for (std::uint32_t slot = offsets[v]; slot < offsets[v + 1]; ++slot) {
            Neighbour* entry = entry_for(lists[v], targets[slot]);
            if (entry == nullptr)
                lists[v].push_back({meters[slot], targets[slot], NO_MIDDLE});
            else if (meters[slot] < entry->weight)
                *entry = {meters[slot], targets[slot], NO_MIDDLE};
        }
    return lists;
}

// Lowers (or adds) the entry for `target`: a smaller weight wins, an equal one
// takes the smaller middle.
inline void record_shortcut(std::vector<Neighbour>& list, std::uint32_t target, double weight, std::uint32_t middle) {
    Neighbour* entry = entry_for(list, target);
    if (entry == nullptr)
        list.push_back({weight, target, middle});
    else if (entry->weight > weight || (entry->weight == weight && entry->middle > middle))
        *entry = {weight, target, middle};
}

inline bool has_witness(std::uint32_t vertex, std::uint32_t a, std::uint32_t b, double limit,
                        const NeighbourLists& lists, const std::vector<std::uint8_t>& contracted) {
    std::map<std::uint32_t, double> tentative{{a, 0.0}};
    std::set<std::pair<std::uint64_t, std::uint32_t>> heap{{graph_search::heap_key(0.0), a}};
    int expanded = 0;
    while (!heap.empty()) {
        const auto [key, x] = *heap.begin();
        heap.erase(heap.begin());
        const double d = std::bit_cast<double>(key);
        if (d > limit) return false;
        if (d > tentative[x]) continue;
        if (x == b) return true;
        if (expanded == 199) return false;
        for (const Neighbour& n : lists[x]) {
            if (n.target == vertex || contracted[n.target]) continue;
            const double m = d + n.weight;
            const auto it = tentative.find(n.target);
            if (m <= limit && (it == tentative.end() || m < it->second)) {
                tentative[n.target] = m;
                heap.emplace(graph_search::heap_key(m), n.target);
            }
        }
        ++expanded;
    }
    return false;
}

// The shortcuts of contracting `vertex`: a fresh search for every pair of its
// live entries, in pair order.
inline std::vector<Shortcut> shortcuts(std::uint32_t vertex, const NeighbourLists& lists,
                                       const std::vector<std::uint8_t>& contracted) {
    std::vector<Neighbour> live;
    for (const Neighbour& n : lists[vertex])
        if (!contracted[n.target]) live.push_back(n);
    std::vector<Shortcut> found;
    for (std::size_t i = 0; i < live.size(); ++i)
        for (std::size_t j = i + 1; j < live.size(); ++j) {
            const double w = live[i].weight + live[j].weight;
            if (!has_witness(vertex, live[i].target, live[j].target, w + 1e-9, lists, contracted))
                found.push_back({w, live[i].target, live[j].target});
        }
    return found;
}

inline ch::ContractionHierarchy build(std::uint32_t n, std::span<const std::uint32_t> offsets,
                                      std::span<const std::uint32_t> targets, std::span<const double> meters) {
    NeighbourLists lists = lists_of(n, offsets, targets, meters);
    std::vector<std::uint8_t> contracted(n, 0);
    std::vector<std::uint32_t> deleted(n, 0);
    ch::ContractionHierarchy ch;
    ch.rank.assign(n, 0);
    const auto priority = [&](std::uint32_t v) {
        std::int64_t live = 0;
        for (const Neighbour& e : lists[v]) live += contracted[e.target] ? 0 : 1;
        return static_cast<std::int64_t>(shortcuts(v, lists, contracted).size()) + deleted[v] - live;
    };
    std::set<std::pair<std::int64_t, std::uint32_t>> queue;
    for (std::uint32_t v = 0; v < n; ++v) queue.emplace(priority(v), v);
    std::uint32_t counter = 0;
    while (!queue.empty()) {
        const auto [p, v] = *queue.begin();
        queue.erase(queue.begin());
        if (contracted[v]) continue;
        const std::int64_t fresh = priority(v);
        if (!(fresh <= p || queue.empty() || fresh <= queue.begin()->first)) {
            queue.emplace(fresh, v);
            continue;
        }
        ch.rank[v] = counter;
        contracted[v] = 1;
        for (const Shortcut& s : shortcuts(v, lists, contracted)) {
            record_shortcut(lists[s.from], s.to, s.weight, v);
            record_shortcut(lists[s.to], s.from, s.weight, v);
        }
        for (const Neighbour& e : lists[v])
            if (!contracted[e.target]) ++deleted[e.target];
        ++counter;
    }
    // Entries towards a higher rank were live when their vertex was
    // contracted and never changed after it, so the full lists give the arcs.
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<Neighbour> up;
        for (const Neighbour& e : lists[v])
            if (ch.rank[e.target] > ch.rank[v]) up.push_back(e);
        std::stable_sort(up.begin(), up.end(), [](const Neighbour& a, const Neighbour& b) { return a.target < b.target; });
        for (const Neighbour& e : up) {
            ch.up_targets.push_back(e.target);
            ch.up_weights.push_back(e.weight);
            ch.up_middles.push_back(e.middle);
        }
        ch.up_offsets.push_back(static_cast<std::uint32_t>(ch.up_targets.size()));
    }
    ch.graph_fingerprint = ch::graph_fingerprint(offsets, targets, meters);
    return ch;
}

}  // namespace tarnio::literal_hierarchy
