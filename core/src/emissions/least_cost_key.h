#pragma once
// The key by which every least-cost choice compares a journey's grams: the
// plain sum of its rides' grams (metres x factor / 1000 each), snapped to
// 1e-10 g, then rounded to 6 decimals, halves away from zero.
//
// The snap absorbs the last bits binary arithmetic leaves on a sum of
// decimal grams, so that journeys riding the same grams in other pieces
// share a key: 0.1 + 0.2 against 0.3, and 0.0297255 + 0.936711
// (0.9664364999999999 in doubles) against 0.9664365, which both round up
// to 0.966437 at the half microgram. Grams that differ by a microgram or
// more keep keys apart. Rounding each ride before adding would not do: it
// prices the same grams a microgram apart when they are split otherwise.
//
// The key counts micrograms (an integral double), so that it compares
// without a last division. It never decreases as the grams grow, and NaN
// grams give a NaN key, which compares false with everything.
#include <cmath>

namespace tarnio::emissions {

inline double least_cost_key(double grams) noexcept {
    // Below this many grams, grams x 1e10 stays under 2^52: the snapped
    // count of tenths of a nanogram is exact, and so is its division by
    // 1e4 at a half, which std::round then takes away from zero. Beyond,
    // a double holds no tenth of a nanogram to snap.
    constexpr double SNAPPED_BELOW = 450000.0;
    if (!(std::fabs(grams) < SNAPPED_BELOW)) return std::round(grams * 1e6);
    const double tenths_of_nanograms = std::round(grams * 1e10);
    return std::round(tenths_of_nanograms / 1e4);
}

}  // namespace tarnio::emissions
