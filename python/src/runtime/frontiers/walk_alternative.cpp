#include "runtime/frontiers/walk_alternative.h"

#include <algorithm>
#include <limits>

namespace tarnio::frontiers {
namespace {

std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint32_t>::max() : sum;
}

}  // namespace

bool walk_kept(std::span<const Journey> journeys, std::uint32_t departure, std::uint32_t walk_seconds,
               std::optional<std::uint32_t> max_slower) noexcept {
    if (!max_slower || journeys.empty()) return true;
    std::uint32_t earliest = std::numeric_limits<std::uint32_t>::max();
    for (const Journey& journey : journeys) earliest = std::min(earliest, journey.arrival);
    return saturating_sum(departure, walk_seconds) <= saturating_sum(earliest, *max_slower);
}

}  // namespace tarnio::frontiers
