#pragma once
// The arithmetic every emissions-aware router prices rides with. Routers
// compare their Pareto sets against one another bit for bit, so each of
// them must take the same steps in the same precision:
//
// - ride_kilometres: the ridden metres are the difference of two stored
//   single-precision cumulative distances, taken in single precision and
//   only then widened to double (the stored values are what every router
//   reads; widening first would give other bits on long trips);
// - round6: ride grams are rounded to 6 decimals after every ride, so
//   that the order in which rides are summed cannot change a total;
// - bucket_key: the coarse emissions criterion of the bags, the grams
//   divided by the bucket width and floored, saturated into 64 bits;
// - total_order_key: an unsigned key whose order is the IEEE 754 total
//   order of doubles, for sorts that must be deterministic on every value.
#include <bit>
#include <cmath>
#include <cstdint>

#include "support/saturate.h"

namespace tarnio::emissions {

// x × 1000000 rounded half away from zero, divided by 1000000.
inline double round6(double grams) noexcept { return std::round(grams * 1000000.0) / 1000000.0; }

// Kilometres between two cumulative distances in metres of one trip.
inline double ride_kilometres(float from_metres, float to_metres) noexcept {
    const float metres = to_metres - from_metres;
    return static_cast<double>(metres) / 1000.0;
}

// floor(grams / bucket) as an i64, clamped to the i64 range, NaN giving 0.
// The bucket is positive and finite (the caller checks).
inline std::int64_t bucket_key(double grams, double bucket) noexcept {
    return saturating_i64(std::floor(grams / bucket));
}

// Negative values (sign bit set) have every bit flipped, the others only
// the sign bit set: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
inline std::uint64_t total_order_key(double value) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

}  // namespace tarnio::emissions
