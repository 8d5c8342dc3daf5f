#pragma once
// The walking closure's records. The batch of a round's ride arrivals at
// stops with footpaths is McRAPTOR's footpath batch: per stop only the
// arrivals no other arrival of the round beats on (arrival, bucket), grams
// breaking an exact tie and the first offered keeping a full one, walk; a
// point's label is its index in the round's ride-arrival list.
#include <cstdint>

#include "routers/mcraptor/footpath_batch.h"
#include "timetable/ids.h"

namespace tarnio::mctbtr {

using ClosureBatch = mcraptor::search::FootpathBatch;

// A walk arrival to board from in the next ride.
struct WalkBoard {
    double grams = 0.0;
    std::uint32_t segment = 0;
    std::uint32_t stop = 0;
    std::uint32_t arrival = 0;
    std::uint32_t seconds = 0;
    StopPosition alight_position = 0;
};

}  // namespace tarnio::mctbtr
