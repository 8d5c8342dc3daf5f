/*
 * Decides whether a direct walk is kept beside the journeys found, by comparing its arrival with
 * the earliest arrival among them.
 */
#include "runtime/frontiers/walk_alternative.h"

#include <algorithm>
#include <limits>

#include "routers/time_sums.h"

namespace tarnio::frontiers {

bool walk_kept(std::span<const Journey> journeys, std::uint32_t departure, std::uint32_t walk_seconds,
               std::optional<std::uint32_t> max_slower) noexcept {
    const std::optional<std::uint32_t> arrival = arrival_sum(departure, walk_seconds);
    if (!arrival) return false;
    if (!max_slower || journeys.empty()) return true;
    std::uint32_t earliest = std::numeric_limits<std::uint32_t>::max();
    for (const Journey& journey : journeys) earliest = std::min(earliest, journey.arrival);
    // With an earliest arrival of 36000 and a `max_slower` of 600, a walk arriving at 36600 stays
    // and one arriving at 36601 does not.
    return *arrival <= saturating_sum(earliest, *max_slower);
}

}  // namespace tarnio::frontiers
