#pragma once
// The walking search state each thread keeps (SEARCH_STATE): tentative
// metres per vertex, predecessors for path searches, the touched list that
// makes a reset cost only what the last search reached, and a binary
// min-heap of (metres bits, vertex). The lists only grow, so a thread's
// searches allocate nothing once its state has grown to the graph.
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "support/thread_scratch.h"

namespace tarnio::streets {

inline constexpr std::uint32_t NO_VERTEX = 4294967295u;
inline constexpr double UNREACHED_METERS = std::numeric_limits<double>::infinity();

// A heap entry: the f64 metres as their bit pattern (which orders like the
// number for non-negative values once -0 is turned into +0), then the vertex.
struct HeapEntry {
    std::uint64_t key = 0;
    std::uint32_t vertex = 0;
};

std::uint64_t heap_key(double meters) noexcept;

// Binary min-heap on (key, vertex) over a reusable vector.
class MinHeap {
public:
    void clear() noexcept { entries_.clear(); }
    bool empty() const noexcept { return entries_.empty(); }
    void push(HeapEntry entry);
    HeapEntry pop();

private:
    std::vector<HeapEntry> entries_;
};

struct Predecessor {
    std::uint32_t vertex = NO_VERTEX;
    std::uint32_t edge = NO_VERTEX;
};

// A walking seed: a vertex with its starting metres.
struct Seed {
    std::uint32_t vertex = 0;
    double meters = 0.0;
};

class SearchState {
public:
    std::vector<double> dist;
    std::vector<Predecessor> previous;
    std::vector<std::uint32_t> touched;
    MinHeap heap;
    // Where callers collect the seeds of their next search, so that seeding
    // allocates nothing either; prepare leaves it alone.
    std::vector<Seed> seeds;

    // Resets the state for a search over n vertices.
    void prepare(std::uint32_t vertex_count);
    // The same, with predecessors for n vertices.
    void prepare_with_previous(std::uint32_t vertex_count);

    // Sets v's metres, recording it as touched on first reach.
    void set(std::uint32_t v, double meters) {
        if (dist[v] == UNREACHED_METERS) touched.push_back(v);
        dist[v] = meters;
    }

    // The Reached interface of a finished bounded search.
    template <class Visit>
    void for_each_reached(Visit&& visit) const {
        for (const std::uint32_t v : touched) visit(v, dist[v]);
    }
    double meters_at(std::uint32_t v) const noexcept { return dist[v]; }
};

// The per-thread walking search state.
inline constexpr ThreadScratch<SearchState> SEARCH_STATE{};

}  // namespace tarnio::streets
