#pragma once
// The scratch state of hierarchy searches and its per-thread instance.
#include "ch/vertex_meters.h"
#include "streets/search_state.h"
#include "support/thread_scratch.h"

namespace tarnio::ch {

struct ChScratch {
    // (metres bits, vertex) entries, ties popping the smaller vertex.
    streets::MinHeap heap;
    // The current upward search space: metres per vertex.
    VertexMeters dist;
    // The result of the last one-to-many query: metres per reached target.
    VertexMeters found;
};

// Each thread's scratch, created empty on its first hierarchy query and kept
// for the thread's lifetime. A query borrows it exclusively until its result
// has been read.
inline constexpr ThreadScratch<ChScratch> CH_SCRATCH{};

}  // namespace tarnio::ch
