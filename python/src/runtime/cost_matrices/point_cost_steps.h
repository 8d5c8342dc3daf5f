#pragma once
// What the cost matrices between coordinate points share: both point lists
// linked once, the origins' walks and walked metres, the destinations'
// egress walks, and the direct walk between the two points competing as a
// journey with no rides, no emissions and no fare. Runs inside the worker
// pool, without the interpreter lock; every point was checked before.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/cost_matrices.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/request_basis.h"
#include "streets/walking.h"

namespace tarnio::cost_matrices {

// What every point cost run reads, shared read-only.
struct PointCostCall {
    const network::TransportNetwork& network;
    const graph::StreetNetwork& walking;
    std::span<const graph::LatLon> origins;
    std::span<const graph::LatLon> destinations;
    const time_matrices::WalkingLimits& limits;
    const time_matrices::RequestBasis& basis;
    const costs::CostInputs& inputs;
};

// The rows of a point run, one list per request, and the positions of the
// points that did not snap.
struct PointCostRows {
    drivers::CostRows rows;
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
};

// Both lists linked in one pass: per origin its walked stops (empty when it
// did not snap) and the metres walked to each, per destination its egress
// walks (empty when it did not snap).
struct LinkedPoints {
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
    std::vector<std::vector<streets::WalkedStop>> access;
    std::vector<costs::AccessMetres> walk_maps;
    std::vector<std::vector<streets::WalkedStop>> egress;
};
LinkedPoints link_cost_points(const PointCostCall& call);

// The direct walks, origins × destinations (none where a point does not
// snap or the walk is over the time limit).
using DirectWalks = std::vector<std::vector<graph::WalkCell>>;
DirectWalks direct_walk_matrix(const PointCostCall& call);

// When a walk enters a row list and when it beats the row of its
// destination. Fastest: every walk enters; it beats a slower row, or a row
// as fast that rides. Least cost: a walk enters within the budget and the
// latest arrival mark (when given); it beats a row whose objective value is
// above 0, or is 0 with a longer travel time (NaN never loses).
struct WalkRules {
    bool least_cost = false;
    costs::Objective objective = costs::Objective::Emissions;
    std::optional<std::uint32_t> budget = std::nullopt;
    std::optional<std::uint32_t> latest = std::nullopt;
};

// Folds one origin's direct walks (one cell per destination) into one
// request's rows, listed by destination: a winning walk replaces its
// destination's row, a destination without a row gets the walk when it
// enters, and the list ends sorted by destination. A replaced row takes
// every value of walk_row(d, walk), with an empty piece list where it had
// pieces.
using ListWalkRowMaker = std::function<costs::CostRow(std::size_t destination, const graph::WalkCell& walk)>;
void merge_list_walks(std::vector<costs::CostRow>& list, std::span<const graph::WalkCell> walks,
                      std::size_t destination_count, const WalkRules& rules, const ListWalkRowMaker& walk_row);

// merge_list_walks for every request's rows, request k belonging to origin
// k mod the origin count (one row of walks per origin).
using WalkRowMaker =
    std::function<costs::CostRow(std::size_t origin, std::size_t destination, const graph::WalkCell& walk)>;
void merge_point_walks(drivers::CostRows& rows, const DirectWalks& walks, std::size_t destination_count,
                       const WalkRules& rules, const WalkRowMaker& walk_row);

// The walking row of a call's pair: walking_row (least_cost_rows.h) with
// direct_walk_geometry when the call draws geometries.
costs::CostRow point_walking_row(const PointCostCall& call, std::size_t origin, std::size_t destination,
                                 const graph::WalkCell& walk);

// Both of the above for a call's rows.
void merge_call_walks(const PointCostCall& call, drivers::CostRows& rows, const DirectWalks& walks,
                      const WalkRules& rules);

// The shape of the walk between origin o and destination d as a one-line
// WKB MultiLineString (both points snapped again), or none without
// geometries or when either point does not snap or no path joins them. Two
// equal points give a line of two equal vertices.
std::optional<std::vector<std::uint8_t>> direct_walk_geometry(bool geometries,
                                                              std::span<const graph::LatLon> origins,
                                                              std::span<const graph::LatLon> destinations,
                                                              const graph::StreetNetwork& walking,
                                                              double max_snap_distance, std::size_t o,
                                                              std::size_t d);

}  // namespace tarnio::cost_matrices
