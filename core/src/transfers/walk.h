#pragma once
// One footpath as the searches relax it.
#include <cstdint>
#include <span>

#include "timetable/ids.h"

namespace tarnio {

// An edge as the searches relax it: target and seconds only, half a
// Transfer, so that a stop's footpaths take half the cache lines.
struct Walk {
    StopIdx target;
    std::uint32_t seconds = 0;
};
static_assert(sizeof(Walk) == 8, "Walk is a hot-path record; keep its size a conscious choice");

// Whether each slice of `walks` that `offsets` cuts ascends strictly by
// target: each target at most once, in order. Every set built from edges
// does; a decoded record need not.
inline bool slices_ascend_strictly(std::span<const std::uint32_t> offsets, std::span<const Walk> walks) {
    for (std::size_t stop = 0; stop + 1 < offsets.size(); ++stop)
        for (std::uint32_t k = offsets[stop] + 1; k < offsets[stop + 1]; ++k)
            if (!(walks[k - 1].target < walks[k].target)) return false;
    return true;
}

}  // namespace tarnio
