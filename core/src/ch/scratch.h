#pragma once
// The scratch state of hierarchy searches and its per-thread instance.
#include <cstdint>
#include <vector>

#include "ch/vertex_meters.h"
#include "graph_search/meter_costs.h"
#include "graph_search/min_heap.h"
#include "support/thread_scratch.h"

namespace tarnio::ch {

struct ChScratch {
    // (metres bits, vertex) entries, ties popping the smaller vertex.
    graph_search::MinHeap heap;
    // The current upward search space: metres per vertex.
    VertexMeters dist;
    // The result of the last one-to-many query: metres per reached target.
    VertexMeters found;
    // Where callers collect the seeds of their next query, so that seeding
    // allocates nothing either.
    std::vector<graph_search::Seed> seeds;
};

// The reached set of a one-to-many query as the stop-link join reads a
// finished walking search: every reached target with its metres, and the
// metres of any vertex (+infinity when not reached).
class FoundReached {
public:
    explicit FoundReached(const VertexMeters& found) : found_(found) {}

    template <class Visit>
    void for_each_reached(Visit&& visit) const {
        for (const std::uint32_t v : found_.touched()) visit(v, found_.at(v));
    }
    double meters_at(std::uint32_t vertex) const noexcept { return found_.at(vertex); }

private:
    const VertexMeters& found_;
};

// Each thread's scratch, created empty on its first hierarchy query and kept
// for the thread's lifetime. A query borrows it exclusively until its result
// has been read.
inline constexpr ThreadScratch<ChScratch> CH_SCRATCH{};

}  // namespace tarnio::ch
