/*
 * Keeps the best label per destination slot by offering each label to its stop's own slot or to
 * the slots its stop walks to, dropping travel over the budget and taking a slot's first offer
 * without comparison.
 */
#include "routers/mcraptor/fold.h"

#include "routers/cost_row/least_cost.h"
#include "routers/time_sums.h"

namespace tarnio::mcraptor::search {

void MatrixFold::offer(FoldBest& best, double grams, std::uint32_t travel, std::uint32_t index,
                       double metres) const noexcept {
    if (budget && travel > *budget) return;
    const bool better =
        !best.set || costs::least_cost_beats(grams, travel, best.grams, best.travel, costs::Objective::Emissions);
    if (better) best = {true, grams, travel, index, metres};
}

void MatrixFold::fold(const bag::Label& label, std::uint32_t index) {
    const std::uint32_t travel = label.arrival - label.departure;
    if (mode == TargetMode::Stops) {
        // Slots are stored one higher than their index, so 0 marks a stop that is no destination
        // and 3 means bests[2].
        const std::uint32_t slot = slot_of_stop[label.stop];
        if (slot != 0) offer(bests[slot - 1], label.grams, travel, index, 0.0);
        return;
    }
    if (label.kind == bag::Label::Kind::Access) return;
    for (const SlotEgress& walk : egress_by_stop[label.stop])
        offer(bests[walk.slot], label.grams, saturating_sum(travel, walk.seconds), index, walk.metres);
}

}  // namespace tarnio::mcraptor::search
