#pragma once
// Goal-directed search on the same template pieces as Dijkstra's: the same
// arcs, metric, labels and recorder, relaxed by relax_arcs, but the queue
// orders by f = cost + a lower bound of the remaining cost (then cost, then
// vertex), and a goal hears each settled vertex and ends the search once the
// least f exceeds its best answer. For u64 metrics (the sums saturate).
#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "graph_search/dijkstra.h"
#include "graph_search/millis_costs.h"

namespace tarnio::graph_search {

struct AstarEntry {
    std::uint64_t f = 0;
    std::uint64_t g = 0;
    std::uint32_t vertex = 0;

    // By f, then g, then vertex.
    friend auto operator<=>(const AstarEntry&, const AstarEntry&) = default;
};

class AstarHeap {
public:
    void clear() noexcept { entries_.clear(); }
    bool empty() const noexcept { return entries_.empty(); }
    void push(const AstarEntry& entry) {
        entries_.push_back(entry);
        std::push_heap(entries_.begin(), entries_.end(), std::greater<>{});
    }
    AstarEntry pop() {
        std::pop_heap(entries_.begin(), entries_.end(), std::greater<>{});
        const AstarEntry top = entries_.back();
        entries_.pop_back();
        return top;
    }

private:
    std::vector<AstarEntry> entries_;
};

// Seeds within the bound of `limit`, then settles vertices by f until the
// queue empties or goal.done(f) answers true for the least f; goal.settle
// hears every settled vertex with its cost. heuristic(vertex) is evaluated
// on every push.
template <class Arcs, class Metric, class Labels, class Heuristic, class Goal, class Recorder = NoPaths>
void run_astar(const Arcs& arcs, const Metric& metric, std::span<const typename Metric::Seed> seeds, Labels& labels,
               AstarHeap& heap, typename Metric::Cost limit, const Heuristic& heuristic, Goal& goal,
               Recorder&& recorder = {}) {
    using Cost = typename Metric::Cost;
    const Cost bound = Metric::bound(limit);
    const auto push = [&](std::uint32_t vertex, Cost cost) {
        heap.push(AstarEntry{saturating_add(cost, heuristic(vertex)), cost, vertex});
    };
    seed_labels<Metric>(seeds, labels, bound, recorder, push);
    while (!heap.empty()) {
        const AstarEntry top = heap.pop();
        if (goal.done(top.f)) return;
        if (top.g > labels.at(top.vertex)) continue;
        goal.settle(top.vertex, top.g);
        relax_arcs(arcs, metric, labels, top.vertex, top.g, bound, recorder, push);
    }
}

}  // namespace tarnio::graph_search
