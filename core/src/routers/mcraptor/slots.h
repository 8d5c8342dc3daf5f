#pragma once
// The destination slots of a multicriteria matrix: one per distinct
// destination stop (stop mode), or one per destination reached over the
// egress map (egress mode).
#include <cstdint>
#include <span>
#include <vector>

#include "routers/mcraptor/targets.h"

namespace tarnio::mcraptor::products {

struct DestinationSlots {
    // Per timetable stop: 0 when no destination is there, else its slot + 1.
    std::vector<std::uint32_t> slot_of_stop;
    // Per destination, its slot.
    std::vector<std::uint32_t> slot_of_destination;
    std::uint32_t slot_count = 0;
};

// Numbers the distinct destination stops in first-seen order; repeats share
// their stop's slot. InternalError for a destination at or beyond
// `stop_count`.
DestinationSlots number_slots(std::uint32_t stop_count, std::span<const std::uint32_t> destinations);

// A destination slot reached from a stop after a walk of `seconds`.
struct EgressTriple {
    std::uint32_t stop = 0;
    std::uint32_t slot = 0;
    std::uint32_t seconds = 0;
    friend bool operator==(const EgressTriple&, const EgressTriple&) = default;
};

// The egress map flat: stops in increasing order, each stop's slots in the
// map's order, the metres dropped.
std::vector<EgressTriple> frontier_egress_entries(std::span<const std::vector<search::SlotEgress>> egress_by_stop);

}  // namespace tarnio::mcraptor::products
