#pragma once
// The arrive-by least-cost rows between coordinate points: one backward
// search per destination point at the final deadline mark elects, per
// origin point, the candidate journeys of every mark (the access walks
// shifting the departures, the mark's own direct walk removing the transit
// journeys it dominates); forward RAPTOR replays per origin price them, and
// the direct walks join as in the forward point runs. RAPTOR over the
// installed footpaths only. Runs inside the worker pool, without the
// interpreter lock; every argument was checked before.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/reverse/search.h"
#include "routers/reverse/profile.h"
#include "runtime/cost_matrices/point_cost_steps.h"

namespace tarnio::cost_matrices {

// Per origin point, the candidates of destination d: the states of each
// access stop per mark, departing the point after the access walk (a state
// leaving before the walk could end is dropped), merged over the marks with
// the direct walk to d taking part in each mark it fits; walking entries
// are then dropped, so only ridden journeys remain. The search's states
// come gathered into one flat buffer, read once per origin and access stop.
std::vector<std::vector<costs::ArriveByState>> arrive_by_point_states(
    const reverse::search::FlatBoardingStates& states,
    std::span<const std::vector<streets::WalkedStop>> access, const DirectWalks& walks, std::size_t destination,
    std::span<const std::uint32_t> marks);

// What one arrive-by point run reads beside the call. `marks` ascend and
// are not empty; the last is every search's deadline.
struct PointArriveBy {
    std::span<const std::uint32_t> marks;
    std::uint32_t arrival = 0;
    std::optional<std::uint32_t> budget;
    costs::Objective objective = costs::Objective::Emissions;
};

// The linked points as the priced run reads them, all index-aligned: per
// origin its access walks and walked metres, per destination its egress
// walks, and the direct walks origins × destinations.
struct ArriveByLinks {
    std::span<const std::vector<streets::WalkedStop>> access;
    std::span<const costs::AccessMetres> walk_maps;
    std::span<const std::vector<streets::WalkedStop>> egress;
    const DirectWalks& walks;
};

// The priced transit rows of linked points over a timetable and its
// footpaths, one list per origin in destination order, before the direct
// walks join them (merge_point_walks with the final mark as the latest).
// Both passes board on `day` when it serves the basis' service masks (the
// network's kept one), otherwise each lays the date out.
drivers::CostRows arrive_by_linked_rows(const Timetable& timetable, const Transfers& footpaths,
                                        const time_matrices::RequestBasis& basis, const costs::CostInputs& inputs,
                                        const ArriveByLinks& links, const PointArriveBy& run,
                                        network::SharedDayTimetable day = nullptr);

// One row list per origin point, in origin order, sorted by destination.
// Progress: "travel_cost_matrix (arrive-by fold)" per destination, then
// "travel_cost_matrix" per origin.
PointCostRows point_arrive_by_least_cost_rows(const PointCostCall& call, const PointArriveBy& run);

}  // namespace tarnio::cost_matrices
