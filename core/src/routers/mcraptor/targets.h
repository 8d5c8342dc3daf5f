#pragma once
// Where a McRAPTOR search delivers arrivals besides its own destination
// set: per-slot destination sets of a frontier matrix, reached either at
// destination stops or over egress walks.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/mcraptor/destinations.h"

namespace tarnio::mcraptor::search {

// A destination slot reached on foot from a stop.
struct SlotEgress {
    std::uint32_t slot = 0;
    std::uint32_t seconds = 0;
    double metres = 0.0;
    friend bool operator==(const SlotEgress&, const SlotEgress&) = default;
};

// How destinations are reached: at stops (slot_of_stop: 0 none, else
// slot + 1) or over the egress map (per stop its slots).
enum class TargetMode : std::uint8_t { None, Stops, Egress };

// The per-slot destination sets of one origin of a frontier matrix. The
// maps are borrowed from the caller, one entry per timetable stop; the
// bags are the targets' own.
struct FrontierTargets {
    TargetMode mode = TargetMode::None;
    std::span<const std::uint32_t> slot_of_stop;
    std::span<const std::vector<SlotEgress>> egress_by_stop;
    std::vector<DestinationBag> bags;  // one per slot
};

// InternalError unless the map the mode reads has one entry per stop and
// every slot it names is below slot_count.
void require_slot_maps(TargetMode mode, std::span<const std::uint32_t> slot_of_stop,
                       std::span<const std::vector<SlotEgress>> egress_by_stop, std::uint32_t stop_count,
                       std::size_t slot_count);

}  // namespace tarnio::mcraptor::search
