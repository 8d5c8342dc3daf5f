#pragma once
// Rule fares over the five routes of the routing kit's random networks:
// route types, a transfer allowance, pair fares with an unpriced pair, so
// that rows priced with them carry fares and NaNs alike.
#include <limits>
#include <utility>

#include "fares/fare_tables.h"

namespace tarnio::rule_fares {

inline fares::FareTables random_network_fares() {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    fares::RuleFares::Fields fields;
    fields.route_type = {0, 1, 0, 1, 0};  // the random networks use routes 0 to 4
    fields.route_fare = {1.5, 2.0, 1.0, 3.0, 2.5};
    fields.unlimited_transfers = {false, true};
    fields.allow_same_route = {false, false};
    fields.pair_fare = {1.0, 2.5, NaN, 3.0};
    fields.max_discounted_transfers = 2;
    fields.transfer_allowance = 1200.0;
    fields.fare_cap = NaN;
    return fares::FareTables(fares::RuleFares(std::move(fields)));
}

}  // namespace tarnio::rule_fares
