#pragma once
// Walking units: whole seconds from metres, and the tolerance of every
// walking budget.
#include <cmath>
#include <cstdint>

#include "graph_search/meter_costs.h"
#include "support/saturate.h"

namespace tarnio::streets {

// A cost is within a budget of B metres when it is at most B + this.
inline constexpr double BUDGET_TOLERANCE_METERS = graph_search::METER_TOLERANCE;
// Seconds tolerance: a walk of k seconds plus less than a microsecond of
// floating-point error counts k seconds.
inline constexpr double SECONDS_TOLERANCE = 0.000001;

// ceil(metres / speed - 0.000001), saturated to u32 (NaN and negatives give 0).
inline std::uint32_t walking_seconds(double meters, double speed) noexcept {
    return saturating_u32(std::ceil(meters / speed - SECONDS_TOLERANCE));
}

// The seconds no walk is given: a walk that would take 2**32 - 1 seconds or
// more (a huge budget at a crawling speed) has no arrival a clock can hold,
// so it is left unreached rather than listed at the unreached value.
inline constexpr std::uint32_t UNTIMED_WALK_SECONDS = 4294967295u;

inline bool timeable_walk(std::uint32_t seconds) noexcept { return seconds != UNTIMED_WALK_SECONDS; }

// Speed and time budget both usable: speed finite and positive, budget
// finite and not negative (-0 counts as 0).
inline bool valid_walk(double speed, double max_seconds) noexcept {
    return std::isfinite(speed) && speed > 0.0 && std::isfinite(max_seconds) && max_seconds >= 0.0;
}

}  // namespace tarnio::streets
