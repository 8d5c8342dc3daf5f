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
// On a lane whose trips ride different installed distances (per-trip
// shapes) a higher factor over a shorter ride may add fewer grams, so there
// `next` is simply the nearest later slot with a finite factor.
//
// Trips without a finite factor are never boarded. NONE ends a chain.
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/trip_geometry.h"
#include "routers/tbtr/view.h"

namespace tarnio::mctbtr {

inline constexpr std::uint32_t NONE = 0xFFFFFFFF;

class CleanerChains {
public:
    // InternalError when `factors` (per TripIdx) misses a trip of the view.
    // Without `geometry` every lane counts as sharing its distances.
    static CleanerChains build(const tbtr::DayView& view, std::span<const double> factors,
                               const geometry::TripGeometry* geometry = nullptr);

    std::uint32_t first(tbtr::ViewTrip slot) const noexcept { return first_[slot.index()]; }
    std::uint32_t next(tbtr::ViewTrip slot) const noexcept { return next_[slot.index()]; }
    std::span<const std::uint32_t> firsts() const noexcept { return first_; }
    // Whether the lane's trips share their distances, so that factors alone
    // rank its trips' rides.
    bool boards_by_factor(std::uint32_t lane) const noexcept { return by_factor_[lane] != 0; }

    // Calls visit(slot) for every slot of the chain that starts at the
    // earliest boardable `slot`.
    template <class Visit>
    void walk(tbtr::ViewTrip slot, Visit&& visit) const {
        for (std::uint32_t at = first_[slot.index()]; at != NONE; at = next_[at]) visit(tbtr::ViewTrip(at));
    }

private:
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint8_t> by_factor_;  // per lane
};

// The factor of a slot's trip, checked against the factor list.
double slot_factor(const tbtr::DayView& view, std::span<const double> factors, tbtr::ViewTrip slot);

}  // namespace tarnio::mctbtr
