/*
 * Answers street-only questions by snapping points onto edges a compiled profile may use,
 * searching from the origin's snap and reshaping what comes back into a single number, parallel
 * columns, a flat buffer or rows of cells. An invalid budget or a point without a snap gives an
 * empty result, except that a single trip raises an error for an unsnapped point. In the cost rows
 * one profile fixes the snaps, while an optional re-weighted one takes over the search.
 */
#include "runtime/streets/street_queries.h"

#include <cmath>

#include <fmt/format.h>

#include "streets/directed_units.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/parallel.h"
#include "support/text.h"

namespace tarnio::streets {
namespace {

// Exact comparison without a tolerance: points that differ in the last digit are searched like any
// other pair.
bool same_point(graph::LatLon a, graph::LatLon b) { return a.first == b.first && a.second == b.second; }

// The cell of a destination at exactly the origin's coordinates.
CostCell zero_cell(graph::LatLon origin, bool geometries) {
    CostCell cell;
    if (geometries) {
        // Origins come as latitude, longitude but geometries hold longitude, latitude, so the pair
        // is swapped. The point is stored twice so that the line still has two ends.
        const graph::LonLat point{origin.second, origin.first};
        cell.geometry = std::vector<graph::LonLat>{point, point};
    }
    return cell;
}

// One cell per target, in target order; a target without a leg keeps an empty cell. The query must
// carry truth whenever weighted is null, because one of the two is dereferenced.
std::vector<std::optional<CostCell>> leg_cells(const graph::StreetNetwork& graph, const Snap& origin_snap,
                                               graph::LatLon origin, std::span<const directed::SnappedPoint> targets,
                                               const CostQuery& query) {
    const auto& search = query.weighted ? *query.weighted : *query.truth;
    // Passed only when the search runs on the weighted profile; otherwise the search profile
    // already is the true one and null says so.
    const auto* truth = query.weighted ? query.truth : nullptr;
    auto legs = graph::legs_to_snaps_impl(graph, origin_snap, targets, search, origin, query.max_seconds, truth);
    std::vector<std::optional<CostCell>> row(targets.size());
    for (std::size_t j = 0; j < legs.size(); ++j) {
        if (!legs[j]) continue;
        directed::StreetLeg& leg = *legs[j];
        // Edge pieces are kept only on request; otherwise the cell gets an empty list, which also
        // keeps them out of the memory count.
        row[j] = CostCell{leg.seconds, leg.network_meters, leg.connector_meters, std::move(leg.geometry),
                          query.street_edges ? std::move(leg.edges) : std::vector<graph::TimedEdgePiece>{}};
    }
    return row;
}

// The variant without geometries. The search is given no coordinates, so the connector length is
// summed here from the two snaps: 12 m at the origin and 8 m at the target make 20 m.
std::vector<std::optional<CostCell>> meter_cells(const graph::StreetNetwork& graph, const Snap& origin_snap,
                                                 std::span<const std::optional<Snap>> targets,
                                                 const CostQuery& query) {
    const auto& search = query.weighted ? *query.weighted : *query.truth;
    const auto* truth = query.weighted ? query.truth : nullptr;
    auto found =
        graph::meters_to_snaps_impl(graph, origin_snap, targets, search, query.max_seconds, truth, query.street_edges);
    std::vector<std::optional<CostCell>> row(targets.size());
    for (std::size_t j = 0; j < found.size(); ++j) {
        // The second test guards the dereference of the target's snap below.
        if (!found[j] || !targets[j]) continue;
        row[j] = CostCell{found[j]->seconds, found[j]->meters, origin_snap.distance + targets[j]->distance,
                          std::nullopt, std::move(found[j]->pieces)};
    }
    return row;
}

// The bytes a finished row holds beyond its dense cells (counted before
// the search): the geometries' points and the edge pieces.
std::uint64_t row_extra_bytes(const std::vector<std::optional<CostCell>>& row) {
    std::uint64_t bytes = 0;
    for (const std::optional<CostCell>& cell : row) {
        if (!cell) continue;
        if (cell->geometry) bytes += held_bytes(*cell->geometry);
        bytes += held_bytes(cell->street_edges);
    }
    return bytes;
}

}  // namespace

std::optional<std::uint32_t> travel_time(const StreetNetwork& net, const graph::CompiledStreetProfile& profile,
                                         graph::LatLon origin, graph::LatLon destination, double max_seconds,
                                         double max_snap_distance) {
    // Both points are snapped before the budget is looked at, so an unsnapped point raises its
    // error even when the budget is invalid or the coordinates are equal.
    const Snap from = snap_endpoint(net, "origin", origin.first, origin.second, max_snap_distance, profile);
    const Snap to = snap_endpoint(net, "destination", destination.first, destination.second, max_snap_distance,
                                  profile);
    const bool valid_budget = budget_millis(max_seconds).has_value();
    // Answered without a search, which would start and end at the same snap.
    if (same_point(origin, destination)) return valid_budget ? std::optional<std::uint32_t>(0u) : std::nullopt;
    if (!valid_budget) return std::nullopt;
    return graph::directed_travel_time(net.graph, from, to, profile, max_seconds);
}

ReachedColumns reached_vertices(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                                ReachAxis axis, graph::LatLon origin, double budget, double max_snap_distance) {
    ReachedColumns columns;
    const auto snap = graph::snap_for_profile(graph, profile, origin.first, origin.second, max_snap_distance);
    if (!snap) return columns;
    // The axis decides the unit of both the budget and the costs: 600 means 600 seconds on the
    // time axis and 600 metres on the other.
    const std::vector<directed::ReachedVertex> reached =
        axis == ReachAxis::Time ? graph::directed_reached_vertices(graph, *snap, profile, budget)
                                : graph::directed_reached_vertices_meters(graph, *snap, profile, budget);
    const std::vector<graph::LonLat>& coordinates = graph.vertex_coordinates();
    for (const directed::ReachedVertex& vertex : reached) {
        const auto [longitude, latitude] = coordinates[vertex.vertex.index()];
        // A vertex without finite coordinates is left out of all three columns, so an index still
        // means the same vertex in each.
        if (!std::isfinite(longitude) || !std::isfinite(latitude)) continue;
        columns.latitudes.push_back(latitude);
        columns.longitudes.push_back(longitude);
        columns.costs.push_back(vertex.value);
    }
    return columns;
}

std::vector<std::uint32_t> matrix_cells(const directed::DirectedMatrix& matrix, std::size_t cells) {
    std::vector<std::uint32_t> out;
    out.reserve(cells);
    for (const auto& row : matrix.rows)
        for (const std::optional<std::uint32_t>& cell : row) out.push_back(cell.value_or(UNREACHED_SECONDS));
    // Compares the total only, after the copy; it catches a count that disagrees with the shape
    // the caller computed.
    require(out.size() == cells, "street matrix rows do not fill the matrix");
    return out;
}

graph::CompiledStreetProfile weighted_profile(const graph::StreetNetwork& graph,
                                              const graph::CompiledStreetProfile& truth,
                                              std::span<const double> multipliers) {
    if (multipliers.size() != graph.edge_count())
        throw ValueError(fmt::format("multipliers must hold one value per street edge: {} values for {} edges",
                                     multipliers.size(), graph.edge_count()));
    for (std::size_t e = 0; e < multipliers.size(); ++e)
        if (!(std::isfinite(multipliers[e]) && multipliers[e] >= 1.0))
            throw ValueError(fmt::format("multipliers must be finite and at least 1: edge {} has {}", e,
                                         debug_float(multipliers[e])));
    return truth.weighted(multipliers, graph.slot_edges());
}

CostRows cost_rows(const graph::StreetNetwork& graph, std::span<const graph::LatLon> origins,
                   std::span<const graph::LatLon> destinations, const CostQuery& query, ProgressSink* progress) {
    CostRows out;
    // Both sides snap with the true profile even when a weighted one searches, so multipliers
    // never change where a point is attached.
    out.destination_snaps = graph::snap_points(graph, destinations, *query.truth, query.max_snap_distance);
    out.origin_snaps = graph::snap_points(graph, origins, *query.truth, query.max_snap_distance);
    // Built once and read by every row. Only the geometry search takes the destinations'
    // coordinates, so otherwise the list stays empty.
    std::vector<directed::SnappedPoint> targets;
    if (query.geometries) {
        targets.reserve(destinations.size());
        for (std::size_t j = 0; j < destinations.size(); ++j)
            targets.emplace_back(destinations[j], out.destination_snaps[j]);
    }
    // With an invalid budget no origin is searched and every cell stays empty, yet the snaps are
    // still returned.
    const bool valid_budget = budget_millis(query.max_seconds).has_value();
    // Geometries and edge pieces are sized only as the rows come in: a job
    // that cannot fit stops early with how much it was heading for.
    GrowthGuard guard(origins.size(), "origins", fmt::format("the cost rows of {} origins × {} destinations{}", origins.size(),
                                                  destinations.size(), query.geometries ? " with geometries" : ""));
    // The rows run in parallel: each call returns its own row and only reads the snaps and
    // targets. The int state is a placeholder, as no scratch data is kept between origins.
    out.rows = map_with_state(origins.size(), [] { return 0; }, [&](int&, std::size_t i) {
        std::vector<std::optional<CostCell>> row(destinations.size());
        if (const auto& snap = out.origin_snaps[i]; snap && valid_budget) {
            row = query.geometries ? leg_cells(graph, *snap, origins[i], targets, query)
                                   : meter_cells(graph, *snap, out.destination_snaps, query);
            // Runs after the search so that it overwrites the searched cell. A point 15 m from its
            // street would otherwise report 30 m of connectors to itself instead of zero. A
            // destination that did not snap keeps its empty cell even at the origin's coordinates.
            for (std::size_t j = 0; j < destinations.size(); ++j)
                if (out.destination_snaps[j] && same_point(origins[i], destinations[j]))
                    row[j] = zero_cell(origins[i], query.geometries);
        }
        guard.add(row_extra_bytes(row));
        if (progress) progress->tick();
        return row;
    });
    return out;
}

}  // namespace tarnio::streets
