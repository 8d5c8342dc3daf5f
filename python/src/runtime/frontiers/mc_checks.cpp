/*
 * Each check throws a ValueError for an argument out of range and otherwise returns without
 * effect.
 */
#include "runtime/frontiers/mc_checks.h"

#include <cmath>

#include "support/errors.h"

namespace tarnio::frontiers {

void check_bucket(double bucket) {
    if (!(std::isfinite(bucket) && bucket > 0.0)) throw ValueError("bucket must be a positive number of grams");
}

void check_window(std::uint32_t window) {
    if (window == 0) throw ValueError("window must be a positive number of seconds");
}

void check_slack(double slack) {
    // NaN is not below 0, so the finiteness test is what rejects it.
    if (!std::isfinite(slack) || slack < 0.0) throw ValueError("slack must be a non-negative number of seconds");
}

void check_max_options(std::optional<std::uint64_t> max_options) {
    // An absent cap compares unequal to 0 and passes.
    if (max_options == std::uint64_t{0}) throw ValueError("max_options must be a positive integer");
}

}  // namespace tarnio::frontiers
