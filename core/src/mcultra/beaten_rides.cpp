/*
 * Compares the labels of a bag pairwise once per stop, keeping at most two riders per label, whose
 * slots each lane then looks up; find must therefore run first, on the same bag.
 */
#include "mcultra/beaten_rides.h"

#include <algorithm>

#include "routers/tbtr/slots.h"

namespace tarnio::mcultra {

void RidersBeating::find(std::span<const OneLabel> bag, std::span<const std::uint32_t> walks) {
    const std::size_t count = bag.size();
    witness_.assign(count, NO_RIDER);
    candidate_.assign(count, NO_RIDER);
    const auto arrives_first = [&](std::uint32_t held, std::size_t j) {
        return held == NO_RIDER || bag[j].arrival < bag[held].arrival;
    };
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j) {
            if (bag[j].arrival <= bag[i].arrival) continue;
            if (walks[j] == NO_WALK) {
                if (arrives_first(witness_[i], j)) witness_[i] = static_cast<std::uint32_t>(j);
            } else if (walks[i] != NO_WALK && j < i && arrives_first(candidate_[i], j)) {
                // Reached only when both rides are candidates and j stands earlier in the bag, so
                // a label whose rides are witnesses never gets a candidate rider.
                candidate_[i] = static_cast<std::uint32_t>(j);
            }
        }
}

void RidersBeating::slots_beaten(std::span<const std::uint32_t> first_slots,
                                 std::vector<std::uint32_t>& beaten_from) const {
    constexpr std::uint32_t NONE = tbtr::NO_SLOT.value();
    const auto slot_of = [&](std::uint32_t rider) { return rider == NO_RIDER ? NONE : first_slots[rider]; };
    beaten_from.resize(first_slots.size());
    // The minimum relies on NONE ordering after every real slot: slot 7 and NONE give 7.
    for (std::size_t i = 0; i < first_slots.size(); ++i)
        beaten_from[i] = first_slots[i] == NONE ? NONE : std::min(slot_of(witness_[i]), slot_of(candidate_[i]));
}

}  // namespace tarnio::mcultra
