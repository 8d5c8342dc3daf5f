#pragma once
// The street-policy cost matrix: the caller has reduced every point's
// street choices to one cell per stop; one mode-blind RAPTOR cost search
// per origin runs from the cells' seconds alone, then the street metres and
// grams of the cells the journey used are attributed to its row, and a
// direct street trip between the two points may replace it. Runs inside
// the worker pool, without the interpreter lock; every argument was
// checked before.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/router/request.h"
#include "runtime/cost_matrices/policy_cost_row.h"
#include "runtime/network/profile_cache.h"
#include "runtime/network/transport_network.h"
#include "support/progress.h"

namespace tarnio::cost_matrices {

// What a cell's street choice adds to a row that starts or ends through
// its stop. `emission_factor` prices vehicle_network_m per kilometre; the
// transfer factor prices transfer_network_m per unit as given.
struct StreetShare {
    double vehicle_network_m = 0.0;
    double vehicle_connector_m = 0.0;
    double walk_m = 0.0;
    double emission_factor = 0.0;
    double transfer_network_m = 0.0;
    double transfer_total_m = 0.0;
    bool transfer_rental = false;
};

struct PolicyCell {
    StopIdx stop;
    std::uint32_t seconds = 0;
    StreetShare share;
};

// Per stop the share of the cell a search uses when a point lists the stop
// more than once: the least seconds, the first of equal ones.
using StreetShares = std::unordered_map<StopIdx, StreetShare>;
StreetShares street_shares(std::span<const PolicyCell> cells);

// Adds the shares of the row's access and egress stops (when the maps hold
// them) to its walk distance, street metres and emissions; a NaN factor
// with positive vehicle metres makes the emissions NaN.
PolicyCostRow attribute_street_shares(costs::CostRow row, const StreetShares* access, const StreetShares* egress,
                                      double transfer_factor);

// The direct street trip between the points of a call, under one mode.
struct DirectMode {
    const graph::StreetNetwork* graph = nullptr;
    network::SharedProfile profile;
    double walk_budget = 0.0;
    bool geometries = false;
    bool has_fares = false;
};

struct PolicyCostCall {
    const network::TransportNetwork& network;
    const Transfers& transfers;
    std::span<const Request> requests;  // one per origin, seeded with the cells' seconds
    std::span<const std::vector<PolicyCell>> access;
    std::span<const std::vector<PolicyCell>> egress;
    std::span<const graph::LatLon> origins;
    std::span<const graph::LatLon> destinations;
    const costs::CostInputs& inputs;
    double transfer_factor = 0.0;
    std::optional<DirectMode> direct;
};

struct PolicyCostRows {
    std::vector<std::vector<PolicyCostRow>> rows;
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
};

// Folds each origin's direct trips into its rows: a candidate replaces a
// slower row, or one as fast that rides or uses a rental; a destination
// without a row gets it; rows end sorted by destination. Identical points
// give a 0 s, 0 m trip.
void fold_direct_walks(PolicyCostRows& result, const PolicyCostCall& call);

// The whole run: searches (progress "travel_cost_matrix" per origin),
// attribution, then the direct fold when the call has a direct mode.
PolicyCostRows policy_cost_rows(const PolicyCostCall& call, ProgressSink* progress);

}  // namespace tarnio::cost_matrices
