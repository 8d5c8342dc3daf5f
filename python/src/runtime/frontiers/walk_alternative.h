#pragma once
// How a direct walk competes with the multicriteria journeys of a
// coordinate query or a point frontier cell.
#include <cstdint>
#include <optional>
#include <span>

#include "journey/journey.h"

namespace tarnio::frontiers {

// Whether the walking-only journey leaving at `departure` and taking
// `walk_seconds` stays beside the journeys: never when it would arrive at or
// past the end of the router clock (4294967295 reads as unreachable, so
// such a walk is no journey); otherwise always without `max_slower` or
// without journeys, else when it arrives no later than the earliest
// journey's arrival plus `max_slower` (that sum saturating at 4294967295).
bool walk_kept(std::span<const Journey> journeys, std::uint32_t departure, std::uint32_t walk_seconds,
               std::optional<std::uint32_t> max_slower) noexcept;

}  // namespace tarnio::frontiers
