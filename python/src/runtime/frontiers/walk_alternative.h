#pragma once
// How a direct walk competes with the multicriteria journeys of a
// coordinate query or a point frontier cell.
#include <cstdint>
#include <optional>
#include <span>

#include "journey/journey.h"

namespace tarnio::frontiers {

// Whether the walking-only journey leaving at `departure` and taking
// `walk_seconds` stays beside the journeys: always without `max_slower` or
// without journeys; otherwise when it arrives no later than the earliest
// journey's arrival plus `max_slower` (both sums saturating at 4294967295).
bool walk_kept(std::span<const Journey> journeys, std::uint32_t departure, std::uint32_t walk_seconds,
               std::optional<std::uint32_t> max_slower) noexcept;

}  // namespace tarnio::frontiers
