#pragma once
// Contraction of every vertex in importance order, with lazy updates: a
// popped vertex's importance is evaluated afresh, and it goes back into the
// queue when that exceeds both its old priority and the next one's.
#include <cstdint>
#include <vector>

#include "ch/contraction.h"

namespace tarnio::ch {

struct Contraction {
    std::vector<std::uint32_t> rank;
    // Per vertex, its neighbour entries when it was contracted towards the
    // vertices still uncontracted then: exactly those of higher rank.
    NeighbourLists upward;
};

// Contracts every vertex of the lists (which it empties). The evaluations
// run on the worker pool of the calling thread's arena, the same for any
// number of workers: the next few queue entries are evaluated together on
// the same lists, and an evaluation is used only while none of the lists it
// read has changed since, so it is the one the vertex would get when popped.
Contraction contract_all(WorkingLists& lists);

}  // namespace tarnio::ch
