#pragma once
// Which later trips of a lane are still worth boarding: after the earliest
// boardable trip, only a trip with a strictly smaller emission factor can
// lead to a journey the earlier one does not beat (it departs no earlier,
// so it must be cleaner to be worth anything). Per slot, `first` is the
// slot itself when its trip has a finite factor, else the nearest later
// slot of its lane that has one; `next` is the nearest later slot of the
// lane with a strictly smaller factor. Following first, then next, from an
// earliest boardable slot visits every trip worth boarding and no other.
//
// Trips without a finite factor are never boarded. NONE ends a chain.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/tbtr/view.h"

namespace tarnio::mctbtr {

inline constexpr std::uint32_t NONE = 0xFFFFFFFF;

class CleanerChains {
public:
    // InternalError when `factors` (per TripIdx) misses a trip of the view.
    static CleanerChains build(const tbtr::DayView& view, std::span<const double> factors);

    std::uint32_t first(tbtr::ViewTrip slot) const noexcept { return first_[slot.index()]; }
    std::uint32_t next(tbtr::ViewTrip slot) const noexcept { return next_[slot.index()]; }
    std::span<const std::uint32_t> firsts() const noexcept { return first_; }

    // Calls visit(slot) for every slot of the chain that starts at the
    // earliest boardable `slot`.
    template <class Visit>
    void walk(tbtr::ViewTrip slot, Visit&& visit) const {
        for (std::uint32_t at = first_[slot.index()]; at != NONE; at = next_[at]) visit(tbtr::ViewTrip(at));
    }

private:
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> next_;
};

// The factor of a slot's trip, checked against the factor list.
double slot_factor(const tbtr::DayView& view, std::span<const double> factors, tbtr::ViewTrip slot);

}  // namespace tarnio::mctbtr
