#pragma once
// Double-to-integer conversions that are defined for every input. A plain
// cast of NaN or of an out-of-range double is undefined behaviour; these
// truncate toward zero, clamp to the target's range and map NaN to 0.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tarnio {

template <std::integral T>
constexpr T saturating_cast(double value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr T lo = std::numeric_limits<T>::min();
    constexpr T hi = std::numeric_limits<T>::max();
    // Both bounds are exactly representable as powers of two (or zero),
    // so comparing against them in double is exact.
    if (value <= static_cast<double>(lo)) return lo;
    if (value >= std::ldexp(1.0, std::numeric_limits<T>::digits)) return hi;
    return static_cast<T>(value);
}

constexpr std::uint32_t saturating_u32(double value) noexcept { return saturating_cast<std::uint32_t>(value); }
constexpr std::uint64_t saturating_u64(double value) noexcept { return saturating_cast<std::uint64_t>(value); }
constexpr std::int64_t saturating_i64(double value) noexcept { return saturating_cast<std::int64_t>(value); }

}  // namespace tarnio
