#pragma once
// The checks both fare frontier tables open with, in their fixed order, and
// the call record their runs read. Run with the interpreter lock held.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cost_matrices/fare_tables.h"
#include "fares/fare_tables.h"
#include "runtime/fare_frontiers/frontier_runs.h"
#include "runtime/network/transport_network.h"

namespace tarnio::binding::fare_frontiers {

enum class FareForm { Rule, Zone };

// The window, the departure step, the cutoffs, then the fare tables and
// their form: the parsed tables, or ValueError (or the parser's error) at
// the first check that fails.
fares::FareTables checked_fare_tables(const network::TransportNetwork& network, std::uint32_t window,
                                      std::optional<std::uint32_t> departure_step,
                                      const std::vector<double>& cutoffs, FaresDict fares, FareForm form);

// What the engine of the call reads after the departure is checked: the
// services of the date and the day before, then the query record. The
// record refers to `tables` and `cutoffs`, which outlive the call's run.
struct FrontierOptions {
    std::uint8_t max_transfers = 7;
    std::optional<std::uint32_t> max_duration;
    std::optional<std::uint32_t> departure_step;
    bool exact = true;       // the rule engine's discipline
    bool seed_walks = true;  // the zone engine's walks from the origin
};
tarnio::fare_frontiers::FrontierCall frontier_call(const network::TransportNetwork& network,
                                                   const fares::FareTables& tables,
                                                   const std::vector<double>& cutoffs, const std::string& date,
                                                   std::uint32_t departure, std::uint32_t window,
                                                   const FrontierOptions& options);

}  // namespace tarnio::binding::fare_frontiers
