/*
 * Assembles a route's polyline by appending whole slices in travel order. Neighbouring pieces may
 * repeat the point where they join, and one pass at the end removes such repeats, so no step has
 * to trim its own ends.
 */
#include "streets/route_geometry.h"

#include "streets/densify.h"

namespace tarnio::graph {
namespace {

void append(std::vector<LonLat>& points, std::span<const LonLat> more) {
    points.insert(points.end(), more.begin(), more.end());
}

}  // namespace

std::vector<LonLat> route_geometry(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                   LonLat origin_point, LonLat destination_point, const RouteChain* chain) {
    const EdgeIdx origin_edge(origin.edge);
    const EdgeIdx destination_edge(destination.edge);
    std::vector<LonLat> points{origin_point, network.point_at(origin_edge, origin.fraction)};
    // Without a chain both snaps share one edge, so a single slice between the two fractions is
    // the whole route.
    if (!chain) {
        append(points, network.edge_slice(origin_edge, origin.fraction, destination.fraction));
    } else {
        std::size_t drawn_points = 0;
        for (const auto& edge : chain->drawn) drawn_points += edge.size();
        points.reserve(drawn_points + 16);
        append(points, network.edge_slice(origin_edge, origin.fraction, chain->leave));
        for (std::size_t i = 0; i < chain->edges.size(); ++i) {
            // Drawn edges are used by position, so a non-empty list needs one entry per chain
            // edge, in the same order.
            if (!chain->drawn.empty()) {
                append(points, chain->drawn[i]);
                continue;
            }
            const std::uint32_t e = chain->edges[i];
            // An edge whose start is the vertex the route stands on runs 0 to 1; otherwise it is
            // sliced 1 to 0, which edge_slice returns reversed.
            const bool forward = network.edge_from(EdgeIdx(e)).value() == chain->vertices[i];
            append(points, network.edge_slice(EdgeIdx(e), forward ? 0.0 : 1.0, forward ? 1.0 : 0.0));
        }
        append(points, network.edge_slice(destination_edge, chain->enter, destination.fraction));
    }
    points.push_back(network.point_at(destination_edge, destination.fraction));
    points.push_back(destination_point);
    return geo::dedup_consecutive(std::move(points));
}

}  // namespace tarnio::graph
