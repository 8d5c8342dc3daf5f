#pragma once
// Which trips an emissions-aware search boards on a lane: the earliest
// boardable trip when its factor is finite, and after it only trips that
// are strictly cleaner than every trip kept before them. Kept as two
// per-slot links so a boarding walks the chain instead of the lane.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "routers/tbtr/slots.h"

namespace tarnio::mcultra {

class CleanerSlots {
public:
    // `factors` is indexed by timetable trip; a trip without a finite
    // factor is never boarded.
    CleanerSlots(const tbtr::DayView& view, const Timetable& timetable, std::span<const double> factors);

    const tbtr::SlotTable& slots() const noexcept { return slots_; }
    double factor(tbtr::ViewTrip slot) const noexcept { return slot_factor_[slot.index()]; }

    // Calls visit(slot) for each trip boarded at (lane, position) at or
    // after `time`, earliest first.
    template <class Visit>
    void for_each_boarded(std::uint32_t lane, StopPosition position, std::uint32_t time, Visit&& visit) const {
        for_each_boarded_from(slots_.earliest_boardable(lane, position, time), visit);
    }
    // The same from the earliest boardable trip (NO_SLOT: none). From a
    // later earliest trip the trips boarded are those boarded from an
    // earlier one that lie past it, and possibly more: a trip is kept when
    // it is cleaner than every trip between the earliest and itself.
    template <class Visit>
    void for_each_boarded_from(tbtr::ViewTrip earliest, Visit&& visit) const {
        if (earliest == tbtr::NO_SLOT) return;
        for (std::uint32_t slot = first_finite_[earliest.index()]; slot != NO_SLOT_LINK; slot = next_cleaner_[slot])
            visit(tbtr::ViewTrip(slot));
    }

private:
    static constexpr std::uint32_t NO_SLOT_LINK = tbtr::NO_SLOT.value();

    tbtr::SlotTable slots_;
    std::vector<double> slot_factor_;
    std::vector<std::uint32_t> first_finite_;  // first slot at or after this one, same lane, finite factor
    std::vector<std::uint32_t> next_cleaner_;  // first later slot, same lane, strictly smaller finite factor
};

}  // namespace tarnio::mcultra
