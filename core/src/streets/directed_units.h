#pragma once
// Units of the directed operations: a budget in milliseconds from seconds,
// and whole seconds from milliseconds.
#include <cmath>
#include <cstdint>
#include <optional>

#include "streets/walking_units.h"
#include "support/saturate.h"

namespace tarnio::streets {

// floor(max_seconds × 1000) ms, saturated; none unless max_seconds is
// finite and not negative (-0 counts as 0).
inline std::optional<std::uint64_t> budget_millis(double max_seconds) noexcept {
    if (!std::isfinite(max_seconds) || max_seconds < 0.0) return std::nullopt;
    return saturating_u64(std::floor(max_seconds * 1000.0));
}

// ceil(ms / 1000 - 0.000001) clamped to the u32 range, ms taken as f64.
inline std::uint32_t seconds_of_millis(std::uint64_t millis) noexcept {
    return saturating_u32(std::ceil(static_cast<double>(millis) / 1000.0 - SECONDS_TOLERANCE));
}

}  // namespace tarnio::streets
