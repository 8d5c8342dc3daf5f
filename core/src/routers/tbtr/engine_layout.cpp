/*
 * Lays every slot's arrivals end to end in one array, with a table of where each slot starts,
 * beside the stop lanes built from the same day.
 */
#include "routers/tbtr/engine_layout.h"

#include <limits>
#include <utility>

#include "support/errors.h"
#include "support/memory.h"

namespace tarnio::tbtr {

// day_ must stay declared before stop_lanes_, whose arguments read it once `day` is moved from.
EngineLayout::EngineLayout(std::shared_ptr<const DayTimetable> day)
    : day_(std::move(day)), stop_lanes_(day_->slots(), day_->boardings(), day_->timetable().stop_count()) {
    const SlotTable& slots = day_->slots();
    slot_arrival_begin_.reserve(slots.slot_count());
    for (std::uint32_t slot = 0; slot < slots.slot_count(); ++slot) {
        // Taken before the slot's own arrivals are appended: slots of 3 and 2 stops begin at 0 and
        // 3.
        slot_arrival_begin_.push_back(static_cast<std::uint32_t>(slot_arrivals_.size()));
        const SlotTable::Run run = slots.run(ViewTrip(slot));
        for (std::uint32_t i = 0; i < run.stop_count; ++i)
            slot_arrivals_.push_back(run.arrival(static_cast<StopPosition>(i)));
    }
    // The array only grows, so this one check covers every offset narrowed above.
    require(slot_arrivals_.size() < std::numeric_limits<std::uint32_t>::max(),
            "internal error: day view exceeds 32-bit offsets");
}

std::shared_ptr<const EngineLayout> EngineLayout::for_day(std::shared_ptr<const DayTimetable> day) {
    return std::make_shared<const EngineLayout>(std::move(day));
}

std::size_t EngineLayout::bytes() const noexcept {
    return stop_lanes_.bytes() + held_bytes(slot_arrival_begin_) + held_bytes(slot_arrivals_);
}

}  // namespace tarnio::tbtr
