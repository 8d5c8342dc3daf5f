#pragma once
// Rounding and comparison helpers for coordinates and distances.
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnio {

// Rounds to the nearest integer, ties to even, and saturates to the i32
// range; NaN gives 0. Coordinates in 1e-7 degree go through this, so a value
// beyond about ±214.75 degrees clamps instead of wrapping.
inline std::int32_t round_half_even_i32(double value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // nearbyint rounds ties to even under the default rounding mode.
    const double rounded = std::nearbyint(value);
    if (rounded <= lo) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// min and max that ignore a NaN operand: the other one is taken (NaN only
// when both are NaN).
inline double nan_min(double a, double b) noexcept {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

inline double nan_max(double a, double b) noexcept {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

}  // namespace tarnio
