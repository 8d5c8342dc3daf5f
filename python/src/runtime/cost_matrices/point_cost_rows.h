#pragma once
// The forward cost matrices between coordinate points: one search per
// (slot, origin) or per origin's departure window from the origin's walked
// stops, destinations reached through their egress walks, then the direct
// walk competing in every cell. Runs inside the worker pool, without the
// interpreter lock; every argument was checked before.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/cost_matrices/point_cost_steps.h"
#include "runtime/network/router_gates.h"

namespace tarnio::cost_matrices {

struct ZoneRefinement;

// Per (slot, origin), slot-major: the fastest journey to each destination,
// over the whole-day ULTRA shortcuts when the call excludes nothing and
// such a set is installed, else over the footpaths; an equal-time walk
// beats a ridden row. Progress "travel_cost_matrix" per request.
PointCostRows point_travel_cost_rows(const PointCostCall& call, network::TimeRouter router, const std::string& date,
                                     const std::vector<std::uint32_t>& slots);

// What a least-cost point run reads beside the call.
struct PointLeastCost {
    std::uint32_t departure = 0;
    std::uint32_t window = 1;
    std::optional<std::uint32_t> budget;
    costs::Objective objective = costs::Objective::Emissions;
    const ZoneRefinement* zone_refinement = nullptr;  // RAPTOR only
};

// Per origin: the objective-best journey to each destination within the
// budget over the departure window, on the footpaths (never ULTRA
// shortcuts), the direct walk taking part; exact zone fares refined after
// the walks. Progress "travel_cost_matrix" per origin.
PointCostRows point_least_cost_rows(const PointCostCall& call, network::TimeRouter router, const std::string& date,
                                    const PointLeastCost& run);

}  // namespace tarnio::cost_matrices
