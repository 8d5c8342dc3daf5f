#pragma once
// Where a backward step stands in a lane: the trips of a lane never
// overtake, so their arrivals at a position rise with the slot, and the
// trips a label reaches in time are one run of slots from the lane's first.
#include <cstdint>

#include "routers/tbtr/slots.h"
#include "timetable/ids.h"

namespace tarnio::reverse::search {

// The arrival of `slot` at `position`, on its lane's own clock.
inline std::uint32_t lane_arrival(const tbtr::SlotTable& slots, std::uint32_t slot, StopPosition position) noexcept {
    return slots.run(tbtr::ViewTrip(slot)).times[position].arrival;
}

// The first slot of `lane` reaching `position` after `lane_time` (the
// lane's own clock); the lane's end when every slot is in time.
inline std::uint32_t first_slot_arriving_after(const tbtr::SlotTable& slots, std::uint32_t lane, StopPosition position,
                                               std::uint64_t lane_time) noexcept {
    std::uint32_t low = slots.lane_first_slot(lane).value();
    std::uint32_t high = low + slots.lane_size(lane);
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (lane_arrival(slots, middle, position) <= lane_time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace tarnio::reverse::search
