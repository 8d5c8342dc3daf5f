/*
 * Runs forward cost searches between coordinates and lets the direct walk compete in the rows they
 * return. Both entry points link the points first, turn the origins' walks into requests, search
 * on a time engine, and only then merge the walks. The fastest version searches once per slot and
 * origin; the least-cost version searches a departure window per origin and may finish with
 * zone-fare refinement. The position of a row list gives its origin, which the walk merge relies
 * on.
 */
#include "runtime/cost_matrices/point_cost_rows.h"

#include <numeric>
#include <utility>

#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/fare_frontiers/zone_refinement.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/point_rows.h"
#include "runtime/time_matrices/time_engine.h"

namespace tarnio::cost_matrices {

PointCostRows point_travel_cost_rows(const PointCostCall& call, network::TimeRouter router, const std::string& date,
                                     const std::vector<std::uint32_t>& slots) {
    LinkedPoints linked = link_cost_points(call);
    const std::size_t origin_count = call.origins.size();
    log::ProgressTicker ticker("travel_cost_matrix", drivers::buffer_product(slots.size(), origin_count));
    // The exclusions flag takes part in choosing the transfer set, and the set then decides the
    // router below, so the order of these steps matters.
    const Transfers& transfers = time_matrices::point_transfers(call.network, call.basis.exclusions != nullptr);
    // TBTR's cost labels keep no ride arrival apart from a walk's, and over
    // shortcuts only a ride starts the last walk: such a call runs on RAPTOR.
    const network::TimeRouter chosen = transfers.walks_between_rides() ? network::TimeRouter::Raptor : router;
    const time_matrices::TimeEngine engine =
        time_matrices::time_engine(call.network, chosen, transfers, date, call.basis);
    // Only the unsnapped lists are moved out here; the access, walk_maps and egress members of
    // linked are still needed in the loop.
    PointCostRows result{{}, std::move(linked.unsnapped_from), std::move(linked.unsnapped_to)};
    result.rows.reserve(drivers::buffer_product(slots.size(), origin_count));
    // Every slot of an origin shares its walks and walked metres.
    for (const std::uint32_t slot : slots) {
        const std::vector<Request> requests = location_access_requests(linked.access, slot, call.basis);
        drivers::CostRows rows = time_matrices::on_engine(engine, [&](const auto& e) {
            return e.cost_matrix_to_points_with_progress(requests, linked.walk_maps, linked.egress, call.inputs,
                                                         &ticker);
        });
        // Lists are appended slot by slot, giving index slot * origin_count + origin. With 2 slots
        // and 3 origins, list 4 is slot 1, origin 1. merge_call_walks recovers the origin by
        // modulo, so this layout must not change.
        for (auto& list : rows) result.rows.push_back(std::move(list));
    }
    // Default WalkRules select the fastest comparison, with no budget or latest mark. The walk
    // matrix does not depend on the slot, so it is computed once for all of them.
    merge_call_walks(call, result.rows, direct_walk_matrix(call), WalkRules{});
    return result;
}

PointCostRows point_least_cost_rows(const PointCostCall& call, network::TimeRouter router, const std::string& date,
                                    const PointLeastCost& run) {
    LinkedPoints linked = link_cost_points(call);
    const std::vector<Request> requests = location_access_requests(linked.access, run.departure, call.basis);
    PointCostRows result{{}, std::move(linked.unsnapped_from), std::move(linked.unsnapped_to)};
    {
        // The inner scope ends the ticker and the engine with the search, before walks are merged
        // and fares refined.
        log::ProgressTicker ticker("travel_cost_matrix", requests.size());
        // The footpaths are passed directly, so the requested router is kept and needs no switch
        // as in point_travel_cost_rows.
        const time_matrices::TimeEngine engine =
            time_matrices::time_engine(call.network, router, call.network.transfers, date, call.basis);
        result.rows = time_matrices::on_engine(engine, [&](const auto& e) {
            return e.least_cost_matrix_to_points_with_progress(call.inputs, requests, linked.walk_maps,
                                                               linked.egress, run.window, run.budget,
                                                               run.objective, &ticker);
        });
    }
    // The empty latest mark leaves the budget as the sole limit on which walks enter.
    const WalkRules rules{.least_cost = true, .objective = run.objective, .budget = run.budget, .latest = {}};
    merge_call_walks(call, result.rows, direct_walk_matrix(call), rules);
    // The router is not tested here, unlike in time_rows, so the caller must set zone_refinement
    // for RAPTOR only.
    if (run.zone_refinement != nullptr) {
        std::vector<std::uint32_t> targets(call.destinations.size());
        // Rows of a point run carry destination positions as targets, so three destinations give
        // 0, 1, 2, in step with the egress tables.
        std::iota(targets.begin(), targets.end(), 0U);
        // This is the last use of linked, which is why its egress and walk_maps can be moved; a
        // step that reads them has to come earlier.
        const fare_frontiers::ZoneRefinementInputs refinement{
            .timetable = call.network.timetable(),
            .transfers = call.network.transfers,
            .fares = run.zone_refinement->fares,
            .inputs = call.inputs,
            .egress = std::move(linked.egress),
            .targets = std::move(targets),
            .access_metres = std::move(linked.walk_maps),
            .window = run.window,
            .budget = run.budget,
        };
        fare_frontiers::refine_zone_fare_rows(refinement, requests, result.rows, run.zone_refinement->fare_workers);
    }
    return result;
}

}  // namespace tarnio::cost_matrices
