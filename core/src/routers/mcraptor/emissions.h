#pragma once
// How the multicriteria searches compare emissions: by bucket. The key of
// grams g under a bucket width b is floor(g / b) as an i64, saturating at
// the i64 bounds, NaN giving 0; b is positive and finite.
#include <cmath>
#include <cstdint>

#include "support/saturate.h"

namespace tarnio::mcraptor {

inline std::int64_t bucket_key(double grams, double bucket) noexcept {
    return saturating_i64(std::floor(grams / bucket));
}

}  // namespace tarnio::mcraptor
