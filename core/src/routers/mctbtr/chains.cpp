/*
 * Links the slots of each lane for boarding: first_ gives the nearest slot at or after a given one
 * whose factor is finite, next_ the following candidate from there. Both are filled in one
 * backward walk per lane.
 */
#include "routers/mctbtr/chains.h"

#include <cmath>

#include "routers/mcraptor/lane_distances.h"
#include "support/errors.h"

namespace tarnio::mctbtr {

double slot_factor(const tbtr::DayView& view, std::span<const double> factors, tbtr::ViewTrip slot) {
    const std::size_t trip = view.slot_trip()[slot.index()].index();
    require(trip < factors.size(), "internal error: the factors do not cover every trip of the view");
    return factors[trip];
}

CleanerChains CleanerChains::build(const tbtr::DayView& view, std::span<const double> factors,
                                   const geometry::TripGeometry* geometry) {
    CleanerChains chains;
    // Without a geometry, all lanes compare by factor alone.
    chains.by_factor_ = geometry != nullptr ? mcraptor::lanes_with_shared_distances(view, *geometry)
                                            : std::vector<std::uint8_t>(view.lane_count(), 1);
    const std::vector<std::uint8_t>& by_factor = chains.by_factor_;
    chains.first_.assign(view.slot_count(), NONE);
    chains.next_.assign(view.slot_count(), NONE);
    const std::span<const std::uint32_t> lanes = view.lane_slot_offsets();
    std::vector<std::uint32_t> stack;
    for (std::uint32_t lane = 0; lane < view.lane_count(); ++lane) {
        stack.clear();
        std::uint32_t carry = NONE;
        // Going backwards keeps later candidates on the stack, nearest on top. With shared
        // distances and factors 5, 3, 4, slot 1 pops slot 2 and links to NONE, then slot 0 links
        // to slot 1. Equal factors are popped too.
        for (std::uint32_t slot = lanes[lane + 1]; slot-- > lanes[lane];) {
            const double factor = slot_factor(view, factors, tbtr::ViewTrip(slot));
            if (std::isfinite(factor)) {
                // Sharing distances, a later trip is worth boarding only
                // when cleaner by factor; otherwise the next one always is.
                while (by_factor[lane] != 0 && !stack.empty() &&
                       slot_factor(view, factors, tbtr::ViewTrip(stack.back())) >= factor)
                    stack.pop_back();
                chains.next_[slot] = stack.empty() ? NONE : stack.back();
                stack.push_back(slot);
                carry = slot;
            }
            // A slot without a finite factor takes the next usable slot here, while its next_
            // stays NONE.
            chains.first_[slot] = carry;
        }
    }
    return chains;
}

}  // namespace tarnio::mctbtr
