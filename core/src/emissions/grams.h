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
//   divided by the bucket width and floored, as a 64-bit key with the
//   order of that quotient (it does not saturate, however fine the bucket);
// - total_order_key: an unsigned key whose order is the IEEE 754 total
//   order of doubles, for sorts that must be deterministic on every value.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include "support/saturate.h"

namespace tarnio::emissions {

// x × 1000000 rounded half away from zero, divided by 1000000.
inline double round6(double grams) noexcept { return std::round(grams * 1000000.0) / 1000000.0; }

// The most grams one ride may price: a journey has at most 256 rides, and
// their sum times 1000000 (round6) must stay below the largest double.
inline constexpr double RIDE_GRAMS_LIMIT = 1e299;

// Whether some ride of a trip with these cumulative distances could price
// more than RIDE_GRAMS_LIMIT grams at this factor, or metres that are not
// finite: the routers' sums would overflow, so such a factor is taken as
// no factor at all. Every ride's single-precision difference of metres is
// at most that of the largest and the smallest distance.
inline bool grams_can_overflow(std::span<const float> distances, double factor) noexcept {
    if (!std::isfinite(factor) || distances.empty()) return false;
    float lowest = distances.front();
    float highest = distances.front();
    for (const float metres : distances) {
        if (!std::isfinite(metres)) return true;
        lowest = std::min(lowest, metres);
        highest = std::max(highest, metres);
    }
    const float widest = highest - lowest;
    return !std::isfinite(widest) || std::fabs(factor) * (static_cast<double>(widest) / 1000.0) > RIDE_GRAMS_LIMIT;
}

// Kilometres between two cumulative distances in metres of one trip.
inline double ride_kilometres(float from_metres, float to_metres) noexcept {
    const float metres = to_metres - from_metres;
    return static_cast<double>(metres) / 1000.0;
}

namespace detail {

// Floors below 2^53 in magnitude are their own keys. Beyond, a floor
// 1.m x 2^e (53 <= e <= 2045) takes 2^53 + ((e - 53) << 52 | m): still
// ordered as the floors, every distinct one apart, and below the i64 limit
// that infinite grams take.
constexpr int MANTISSA_BITS = 52;
constexpr std::uint64_t MANTISSA_MASK = (std::uint64_t{1} << MANTISSA_BITS) - 1;
constexpr double EXACT_LIMIT = 9007199254740992.0;  // 2^53
constexpr int LARGEST_EXPONENT = 2045;

inline std::int64_t wide_magnitude(long exponent, std::uint64_t mantissa) noexcept {
    if (exponent > LARGEST_EXPONENT) {
        exponent = LARGEST_EXPONENT;
        mantissa = MANTISSA_MASK;
    }
    const auto shifted = (static_cast<std::uint64_t>(exponent - 53) << MANTISSA_BITS) | mantissa;
    return static_cast<std::int64_t>((std::uint64_t{1} << 53) + shifted);
}

// |floor(grams / bucket)| of at least 2^53 when the quotient is a double.
inline std::int64_t wide_magnitude_of(double floored) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(floored));
    return wide_magnitude(static_cast<long>(bits >> MANTISSA_BITS) - 1023, bits & MANTISSA_MASK);
}

// |grams / bucket| past the double range (a very fine bucket), its
// exponents taken apart; an integer, as it is far above 2^53.
inline std::int64_t wide_magnitude_past_doubles(double grams, double bucket) noexcept {
    int grams_exponent = 0;
    int bucket_exponent = 0;
    const double grams_fraction = std::frexp(std::fabs(grams), &grams_exponent);
    const double bucket_fraction = std::frexp(bucket, &bucket_exponent);
    int ratio_exponent = 0;
    const double ratio = std::frexp(grams_fraction / bucket_fraction, &ratio_exponent);
    // ratio in [0.5, 1): the quotient is (2 ratio) x 2^exponent.
    const long exponent = long{grams_exponent} - bucket_exponent + ratio_exponent - 1;
    return wide_magnitude(exponent, std::bit_cast<std::uint64_t>(2.0 * ratio) & MANTISSA_MASK);
}

}  // namespace detail

// A key with the order of floor(grams / bucket): equal keys exactly when
// the floors are equal, a smaller key exactly when the floor is smaller.
// Floors below 2^53 in magnitude are the keys themselves; larger ones (a
// bucket far finer than the grams) are packed so that every distinct floor
// keeps its own key instead of saturating: however fine the bucket, it
// never merges grams it separates. NaN grams take key 0, infinite grams
// the i64 limits. The bucket is positive and finite (the caller checks).
inline std::int64_t bucket_key(double grams, double bucket) noexcept {
    if (std::isnan(grams)) return 0;
    if (std::isinf(grams)) return saturating_i64(grams);
    const double quotient = grams / bucket;
    const double floored = std::floor(quotient);
    if (std::fabs(floored) < detail::EXACT_LIMIT) return static_cast<std::int64_t>(floored);
    const std::int64_t magnitude = std::isfinite(quotient) ? detail::wide_magnitude_of(floored)
                                                           : detail::wide_magnitude_past_doubles(grams, bucket);
    return floored > 0 ? magnitude : -magnitude;
}

// Negative values (sign bit set) have every bit flipped, the others only
// the sign bit set: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
inline std::uint64_t total_order_key(double value) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

}  // namespace tarnio::emissions
