/*
 * Links each slot to the first finite factor at or after it in its lane and, if its own is finite,
 * to the next strictly smaller one, in one backward pass per lane.
 */
#include "mcultra/cleaner_slots.h"

#include "support/errors.h"

namespace tarnio::mcultra {

CleanerSlots::CleanerSlots(const tbtr::DayView& view, const Timetable& timetable, std::span<const double> factors)
    : slots_(view, timetable) {
    require(factors.size() == timetable.trip_count(), "internal error: one factor per trip expected");
    const std::uint32_t count = slots_.slot_count();
    slot_factor_.resize(count);
    for (std::uint32_t slot = 0; slot < count; ++slot) slot_factor_[slot] = factors[view.slot_trip()[slot].index()];
    first_finite_.assign(count, NO_SLOT_LINK);
    next_cleaner_.assign(count, NO_SLOT_LINK);
    const auto lane_slots = view.lane_slot_offsets();
    std::vector<std::uint32_t> stack;  // finite slots of the lane's tail, factors rising from the top
    for (std::uint32_t lane = 0; lane < view.lane_count(); ++lane) {
        stack.clear();
        std::uint32_t next_finite = NO_SLOT_LINK;
        // The test sees the slot before the decrement, so the body starts at the lane's last slot
        // and an empty lane is skipped.
        for (std::uint32_t slot = lane_slots[lane + 1]; slot-- > lane_slots[lane];) {
            const double factor = slot_factor_[slot];
            if (std::isfinite(factor)) {
                while (!stack.empty() && slot_factor_[stack.back()] >= factor) stack.pop_back();
                // Equal factors were popped too, so the link is strictly cleaner. Factors 5, 3, 4
                // link the first slot to the second and the others to none.
                next_cleaner_[slot] = stack.empty() ? NO_SLOT_LINK : stack.back();
                stack.push_back(slot);
                next_finite = slot;
            }
            first_finite_[slot] = next_finite;
        }
    }
}

}  // namespace tarnio::mcultra
