#pragma once
// The state one thread reuses for search after search under one metric:
// tentative cost per vertex, predecessors for path searches, the touched
// list that makes a reset cost only what the last search reached, the heap,
// and a seed list for callers to collect their next seeds in. The lists
// only grow, so searches allocate nothing once the state has grown to the
// graph.
#include <compare>
#include <cstdint>
#include <vector>

#include "graph_search/min_heap.h"

namespace tarnio::graph_search {

inline constexpr std::uint32_t NO_VERTEX = 4294967295u;

// The vertex a path came from and the edge it came over; none for a root.
struct Predecessor {
    std::uint32_t vertex = NO_VERTEX;
    std::uint32_t edge = NO_VERTEX;

    // By vertex, then edge; none orders after every real pair.
    friend auto operator<=>(const Predecessor&, const Predecessor&) = default;
};

template <class Metric>
class SearchStateOf {
public:
    using Cost = typename Metric::Cost;
    static constexpr Cost UNREACHED = Metric::UNREACHED;

    std::vector<Cost> dist;
    std::vector<Predecessor> previous;
    std::vector<std::uint32_t> touched;
    MinHeap heap;
    // Where callers collect the seeds of their next search, so that seeding
    // allocates nothing either; prepare leaves it alone.
    std::vector<typename Metric::Seed> seeds;

    // Resets the state for a search over n vertices.
    void prepare(std::uint32_t vertex_count) {
        if (dist.size() < vertex_count) dist.resize(vertex_count, UNREACHED);
        for (const std::uint32_t v : touched) {
            dist[v] = UNREACHED;
            if (v < previous.size()) previous[v] = Predecessor{};
        }
        touched.clear();
        heap.clear();
    }
    // The same, with predecessors for n vertices.
    void prepare_with_previous(std::uint32_t vertex_count) {
        if (previous.size() < vertex_count) previous.resize(vertex_count);
        prepare(vertex_count);
    }

    Cost at(std::uint32_t v) const noexcept { return dist[v]; }
    // Sets v's cost, recording it as touched on first reach.
    void set(std::uint32_t v, Cost cost) {
        if (dist[v] == UNREACHED) touched.push_back(v);
        dist[v] = cost;
    }

    // The Reached interface of a finished bounded search.
    template <class Visit>
    void for_each_reached(Visit&& visit) const {
        for (const std::uint32_t v : touched) visit(v, dist[v]);
    }
    Cost meters_at(std::uint32_t v) const noexcept { return dist[v]; }
};

}  // namespace tarnio::graph_search
