#pragma once
// The scratch state of hierarchy searches and its per-thread instance.
#include <cstdint>

#include "ch/min_heap.h"
#include "ch/vertex_meters.h"

namespace tarnio::ch {

struct ChScratch {
    MinHeap<std::uint64_t> heap;
    // The current upward search space: metres per vertex.
    VertexMeters dist;
    // The result of the last one-to-many query: metres per reached target.
    VertexMeters found;
};

// The calling thread's scratch, created empty on its first hierarchy query
// and kept for the thread's lifetime. A query uses it exclusively until its
// result has been read; hierarchy queries never nest on one thread.
ChScratch& ch_scratch();

}  // namespace tarnio::ch
