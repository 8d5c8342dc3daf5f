#pragma once
// Dijkstra's search as one template over (arcs, metric): the arcs say which
// vertices follow which (a street graph's slots, a hierarchy's upward arcs),
// the metric what an arc costs, how costs add, which arcs may be used and
// how far a bound reaches. Everything is resolved at compile time, so the
// loop over the arcs makes no indirect call.
//
// Labels: at(vertex) and set(vertex, cost) over a state prepared by the
// caller (unset vertices at the metric's UNREACHED). A recorder hears of
// roots and improvements (a path search keeps predecessors, a plain one
// nothing). A stop test runs on each settled vertex and ends the search
// when it answers true.
#include <cstdint>
#include <span>
#include <type_traits>

#include "graph_search/min_heap.h"
#include "graph_search/search_state.h"

namespace tarnio::graph_search {

// Keeps no predecessors.
struct NoPaths {
    static void root(std::uint32_t) noexcept {}
    static void improved(std::uint32_t, std::uint32_t, std::uint32_t) noexcept {}
};

// Settles every vertex within the bound.
struct NeverStop {
    constexpr bool operator()(std::uint32_t) const noexcept { return false; }
};

// Whether a recorder hears of ties: a head reached again at exactly its
// current cost (a recorder that keeps the smaller predecessor on equal costs
// declares KEEPS_TIES; the others cost nothing for it).
template <class Recorder>
concept HearsTies = std::remove_cvref_t<Recorder>::KEEPS_TIES;

// Relaxes every permitted arc of `vertex`, settled at `at`: a head whose cost
// stays within the bound and improves is labelled, recorded and handed to
// push(head, cost); an equal cost goes to a recorder that hears ties.
template <class Arcs, class Metric, class Labels, class Recorder, class Push>
inline void relax_arcs(const Arcs& arcs, const Metric& metric, Labels& labels, std::uint32_t vertex,
                       typename Metric::Cost at, typename Metric::Cost bound, Recorder& recorder, Push&& push) {
    using Cost = typename Metric::Cost;
    for (std::uint32_t arc = arcs.first(vertex); arc < arcs.end(vertex); ++arc) {
        const std::uint32_t index = arcs.cost_index(arc);
        if (!metric.permits(index)) continue;
        const Cost reached = metric.extend(at, index);
        const std::uint32_t head = arcs.head(arc);
        if constexpr (HearsTies<Recorder>) {
            if (reached > bound) continue;
            const Cost current = labels.at(head);
            if (reached < current) {
                labels.set(head, reached);
                recorder.improved(head, vertex, index);
                push(head, reached);
            } else if (reached == current && current != Metric::UNREACHED) {
                recorder.tied(head, vertex, index);
            }
        } else if (reached <= bound && reached < labels.at(head)) {
            labels.set(head, reached);
            recorder.improved(head, vertex, index);
            push(head, reached);
        }
    }
}

// Labels every seed within the bound that improves its vertex, as a root,
// and hands it to push(vertex, cost).
template <class Metric, class Labels, class Recorder, class Push>
inline void seed_labels(std::span<const typename Metric::Seed> seeds, Labels& labels, typename Metric::Cost bound,
                        Recorder& recorder, Push&& push) {
    for (const auto& seed : seeds) {
        const typename Metric::Cost cost = Metric::seed_cost(seed);
        if (cost <= bound && cost < labels.at(seed.vertex)) {
            labels.set(seed.vertex, cost);
            recorder.root(seed.vertex);
            push(seed.vertex, cost);
        }
    }
}

// Seeds the labels from the seeds within the metric's bound of `limit`, then
// settles vertices in cost order (ties by smaller vertex), relaxing each
// permitted arc whose cost stays within the bound and improves its head.
template <class Arcs, class Metric, class Labels, class Recorder = NoPaths, class Stop = NeverStop>
void run_dijkstra(const Arcs& arcs, const Metric& metric, std::span<const typename Metric::Seed> seeds, Labels& labels,
                  MinHeap& heap, typename Metric::Cost limit, Recorder&& recorder = {}, Stop&& stop = {}) {
    using Cost = typename Metric::Cost;
    const Cost bound = Metric::bound(limit);
    seed_labels<Metric>(seeds, labels, bound, recorder,
                        [&](std::uint32_t vertex, Cost cost) { heap.push(HeapEntry{Metric::key(cost), vertex}); });
    while (!heap.empty()) {
        const HeapEntry top = heap.pop();
        const Cost at = Metric::cost_of_key(top.key);
        if (at > labels.at(top.vertex)) continue;
        if (stop(top.vertex)) return;
        relax_arcs(arcs, metric, labels, top.vertex, at, bound, recorder,
                   [&](std::uint32_t head, Cost reached) { heap.push(HeapEntry{Metric::key(reached), head}); });
    }
}

// Keeps each vertex's predecessor: the vertex it was reached from and the
// edge of the arc (a root gets none).
template <class State>
class PathRecorder {
public:
    PathRecorder(State& state, std::span<const std::uint32_t> arc_edges) noexcept
        : state_(state), arc_edges_(arc_edges) {}
    void root(std::uint32_t vertex) noexcept { state_.previous[vertex] = {}; }
    void improved(std::uint32_t vertex, std::uint32_t from, std::uint32_t arc) noexcept {
        state_.previous[vertex] = {from, arc_edges_[arc]};
    }

private:
    State& state_;
    std::span<const std::uint32_t> arc_edges_;
};

// Keeps predecessors like PathRecorder, and on a tie takes the smaller
// (vertex, edge) pair, unless the arc is free: a zero-cost arc never takes
// over a predecessor, so a chain never gains a detour of free arcs.
template <class State, class Metric>
class TieBreakingPathRecorder {
public:
    static constexpr bool KEEPS_TIES = true;

    TieBreakingPathRecorder(State& state, const Metric& metric, std::span<const std::uint32_t> arc_edges) noexcept
        : state_(state), metric_(metric), arc_edges_(arc_edges) {}
    void root(std::uint32_t vertex) noexcept { state_.previous[vertex] = {}; }
    void improved(std::uint32_t vertex, std::uint32_t from, std::uint32_t arc) noexcept {
        state_.previous[vertex] = {from, arc_edges_[arc]};
    }
    void tied(std::uint32_t vertex, std::uint32_t from, std::uint32_t arc) noexcept {
        if (metric_.is_free(arc)) return;
        const Predecessor candidate{from, arc_edges_[arc]};
        if (candidate < state_.previous[vertex]) state_.previous[vertex] = candidate;
    }

private:
    State& state_;
    const Metric& metric_;
    std::span<const std::uint32_t> arc_edges_;
};

// A bounded search over a search state: every vertex within the bound.
template <class Arcs, class Metric, class State>
void bounded_search(const Arcs& arcs, const Metric& metric, std::span<const typename Metric::Seed> seeds,
                    State& state, typename Metric::Cost limit) {
    state.prepare(arcs.vertex_count());
    run_dijkstra(arcs, metric, seeds, state, state.heap, limit);
}

// A search that keeps predecessors and stops once both targets are settled
// (or everything within the bound is).
template <class Arcs, class Metric, class State>
void path_search(const Arcs& arcs, const Metric& metric, std::span<const std::uint32_t> arc_edges,
                 std::span<const typename Metric::Seed> seeds, std::uint32_t target_a, std::uint32_t target_b,
                 State& state, typename Metric::Cost limit) {
    state.prepare_with_previous(arcs.vertex_count());
    bool settled_a = false;
    bool settled_b = false;
    run_dijkstra(arcs, metric, seeds, state, state.heap, limit, PathRecorder<State>(state, arc_edges),
                 [&](std::uint32_t vertex) {
                     if (vertex == target_a) settled_a = true;
                     if (vertex == target_b) settled_b = true;
                     return settled_a && settled_b;
                 });
}

}  // namespace tarnio::graph_search
