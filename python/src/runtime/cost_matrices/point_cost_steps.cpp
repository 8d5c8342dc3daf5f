/*
 * Links coordinate points to walkable stops and folds direct walks into the rows of finished
 * searches. link_cost_points prepares the inputs of a search; afterwards direct_walk_matrix gives
 * one cell per origin and destination, and merge_call_walks passes them down through
 * merge_point_walks, which finds the origin of each list, to merge_list_walks, which decides cell
 * by cell. A walking row is built through callbacks only once its walk has won or filled a gap, so
 * shapes are not drawn for losing walks. Rows name destinations by position in the call's list.
 */
#include "runtime/cost_matrices/point_cost_steps.h"

#include <algorithm>
#include <utility>

#include "geometry/wkb.h"
#include "routers/cost_row/least_cost.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/points/points.h"
#include "support/errors.h"

namespace tarnio::cost_matrices {
namespace {

bool walk_enters(const WalkRules& rules, std::uint32_t seconds) {
    // Fastest mode returns before looking at budget or latest, so setting them without least_cost
    // has no effect. In least-cost mode both limits are inclusive.
    if (!rules.least_cost) return true;
    return (!rules.budget || seconds <= *rules.budget) && (!rules.latest || seconds <= *rules.latest);
}

bool walk_beats(const WalkRules& rules, const costs::CostRow& row, std::uint32_t seconds) {
    // Against a 600 s row with one ride, a 600 s walk wins; against a 600 s row without rides it
    // does not, and the search's own row stays.
    if (!rules.least_cost) return seconds < row.travel_time || (seconds == row.travel_time && row.rides > 0);
    return costs::walk_beats(seconds, row, rules.objective);
}

}  // namespace

LinkedPoints link_cost_points(const PointCostCall& call) {
    const std::vector<std::vector<graph::LatLon>> sets = {{call.origins.begin(), call.origins.end()},
                                                          {call.destinations.begin(), call.destinations.end()}};
    const time_matrices::WalkingLimits& limits = call.limits;
    const auto links =
        call.walking.link_pointsets(sets, limits.speed, limits.max_walking_time, limits.max_snap_distance);
    // links[0] and links[1] are read next as origins and destinations, in the order they were put
    // into sets.
    require(links.size() == 2, "point linking lost a point set");
    // The initialiser follows the member order of LinkedPoints. The two unsnapped lists share a
    // type, as do access and egress, so swapping members there would still compile and mix up
    // origins and destinations. walk_maps starts empty because it is derived from access.
    LinkedPoints linked{points::unsnapped(links[0]), points::unsnapped(links[1]), points::egress_tables(links[0]),
                        {}, points::egress_tables(links[1])};
    linked.walk_maps.reserve(linked.access.size());
    // One map per origin, empty walks included, so walk_maps and access stay aligned by origin.
    for (const auto& walks : linked.access) linked.walk_maps.push_back(points::WalkMaps(walks, {}).origin);
    return linked;
}

// The same three limits as in link_cost_points are used, so the direct walks and the access walks
// follow one speed, time limit and snap distance.
DirectWalks direct_walk_matrix(const PointCostCall& call) {
    const time_matrices::WalkingLimits& limits = call.limits;
    return graph::walk_matrix(call.walking, call.origins, call.destinations, limits.speed, limits.max_walking_time,
                              limits.max_snap_distance);
}

void merge_list_walks(std::vector<costs::CostRow>& list, std::span<const graph::WalkCell> walks,
                      std::size_t destination_count, const WalkRules& rules, const ListWalkRowMaker& walk_row) {
    // Checked once up front, since both loops below index walks by destination.
    require(walks.size() >= destination_count, "direct-walk row shorter than the destinations");
    std::vector<std::uint8_t> served(destination_count, 0);
    for (costs::CostRow& row : list) {
        require(row.target < destination_count, "cost row beyond the destination points");
        // Marked before the walk is judged: a destination whose row survives must not get a
        // second, walking row from the loop below.
        served[row.target] = 1;
        const graph::WalkCell& walk = walks[row.target];
        if (!walk || !walk_enters(rules, walk->first) || !walk_beats(rules, row, walk->first)) continue;
        // Read before the assignment, which overwrites the whole row. The empty list put back
        // afterwards keeps "pieces requested, none ridden" distinct from "no pieces".
        const bool had_pieces = row.pieces.has_value();
        row = walk_row(row.target, walk);
        if (had_pieces) row.pieces.emplace();
    }
    // Marks where the search's rows end and the appended walks begin; the sort and merge below
    // need this boundary.
    const std::size_t ridden = list.size();
    for (std::size_t d = 0; d < destination_count; ++d) {
        const graph::WalkCell& walk = walks[d];
        if (!served[d] && walk && walk_enters(rules, walk->first)) list.push_back(walk_row(d, walk));
    }
    // The searches list their rows by destination and the walks come
    // appended in destination order: one merge sorts the list.
    const auto by_target = [](const costs::CostRow& a, const costs::CostRow& b) { return a.target < b.target; };
    if (!std::is_sorted(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(ridden), by_target))
        std::sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(ridden), by_target);
    // Both halves must be sorted by now. Rows for 0 and 3 followed by walks for 1 and 2 become 0,
    // 1, 2, 3. No target occurs in both halves, because walks were appended only for unserved
    // destinations.
    std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(ridden), list.end(), by_target);
}

void merge_point_walks(drivers::CostRows& rows, const DirectWalks& walks, std::size_t destination_count,
                       const WalkRules& rules, const WalkRowMaker& walk_row) {
    // Returning here also keeps the modulo below from dividing by zero.
    if (walks.empty()) return;  // no origin: no row list either
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Lists cycle through the origins once per slot: with 4 origins, list 9 belongs to origin
        // 1. With one list per origin the modulo changes nothing.
        const std::size_t o = k % walks.size();
        merge_list_walks(rows[k], walks[o], destination_count, rules,
                         [&](std::size_t d, const graph::WalkCell& walk) { return walk_row(o, d, walk); });
    }
}

// The cell is dereferenced without a test, so it must hold a walk; merge_list_walks checks that
// before it calls the row maker.
costs::CostRow point_walking_row(const PointCostCall& call, std::size_t origin, std::size_t destination,
                                 const graph::WalkCell& walk) {
    costs::CostRow row = walking_row(static_cast<std::uint32_t>(destination), walk->first, walk->second,
                                     call.inputs.fares != nullptr);
    row.geometry = direct_walk_geometry(call.inputs.geometries, call.origins, call.destinations, call.walking,
                                        call.limits.max_snap_distance, origin, destination);
    return row;
}

void merge_call_walks(const PointCostCall& call, drivers::CostRows& rows, const DirectWalks& walks,
                      const WalkRules& rules) {
    merge_point_walks(rows, walks, call.destinations.size(), rules,
                      [&](std::size_t o, std::size_t d, const graph::WalkCell& walk) {
                          return point_walking_row(call, o, d, walk);
                      });
}

std::optional<std::vector<std::uint8_t>> direct_walk_geometry(bool geometries,
                                                              std::span<const graph::LatLon> origins,
                                                              std::span<const graph::LatLon> destinations,
                                                              const graph::StreetNetwork& walking,
                                                              double max_snap_distance, std::size_t o,
                                                              std::size_t d) {
    // Comes before the bounds check, so a call without geometries does no further work.
    if (!geometries) return std::nullopt;
    require(o < origins.size() && d < destinations.size(), "walk geometry beyond the point lists");
    const auto [origin_lat, origin_lon] = origins[o];
    const auto [destination_lat, destination_lon] = destinations[d];
    geometry::Polyline line;
    // Exactly equal coordinates skip snapping and path search, so this pair gets a line even where
    // the point would not snap. The vertex is repeated because a line needs two.
    if (origin_lat == destination_lat && origin_lon == destination_lon) {
        // Points are stored latitude first but line vertices longitude first, hence the swapped
        // order.
        line = {{origin_lon, origin_lat}, {origin_lon, origin_lat}};
    } else {
        // Each failed step returns no geometry and leaves the walking row otherwise intact: its
        // time and metres come from the walk cell, not from this path.
        const std::optional<streets::Snap> from = walking.snap(origin_lat, origin_lon, max_snap_distance);
        if (!from) return std::nullopt;
        const std::optional<streets::Snap> to = walking.snap(destination_lat, destination_lon, max_snap_distance);
        if (!to) return std::nullopt;
        const std::optional<graph::WalkRoute> route =
            graph::walk_path_edges(walking, *from, *to, origin_lat, origin_lon, destination_lat, destination_lon);
        if (!route) return std::nullopt;
        line.reserve(route->points.size());
        for (const auto& [lon, lat] : route->points) line.push_back({lon, lat});
    }
    // The span presents the single line as a one-element list without copying it.
    return geometry::wkb_multi_line_string(std::span(&line, 1));
}

}  // namespace tarnio::cost_matrices
