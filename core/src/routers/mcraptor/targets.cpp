/*
 * Checks the slot map that a target mode reads, so that its slots can index the per-slot bags;
 * mode None reads neither map and passes with whatever it is given.
 */
#include "routers/mcraptor/targets.h"

#include "support/errors.h"

namespace tarnio::mcraptor::search {

void require_slot_maps(TargetMode mode, std::span<const std::uint32_t> slot_of_stop,
                       std::span<const std::vector<SlotEgress>> egress_by_stop, std::uint32_t stop_count,
                       std::size_t slot_count) {
    // Stop entries are slot plus one, so the bound includes slot_count: with 3 slots, 3 names slot
    // 2.
    if (mode == TargetMode::Stops) {
        require(slot_of_stop.size() == stop_count, "the slot map must be per stop");
        for (const std::uint32_t slot : slot_of_stop)
            require(slot <= slot_count, "a destination slot beyond the slots");
    } else if (mode == TargetMode::Egress) {
        // Egress slots are stored unshifted, hence the strict bound.
        require(egress_by_stop.size() == stop_count, "the egress map must be per stop");
        for (const auto& walks : egress_by_stop)
            for (const SlotEgress& walk : walks) require(walk.slot < slot_count, "a destination slot beyond the slots");
    }
}

}  // namespace tarnio::mcraptor::search
