#pragma once
// One footpath as the searches relax it.
#include <cstdint>

#include "timetable/ids.h"

namespace tarnio {

// An edge as the searches relax it: target and seconds only, half a
// Transfer, so that a stop's footpaths take half the cache lines.
struct Walk {
    StopIdx target;
    std::uint32_t seconds = 0;
};
static_assert(sizeof(Walk) == 8, "Walk is a hot-path record; keep its size a conscious choice");

}  // namespace tarnio
