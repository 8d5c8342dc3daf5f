// The walking route between two snaps: the path search, the choice between
// the network walk and the walk along a shared edge, and the route's edge
// pieces and polyline.
#include <algorithm>
#include <cmath>

#include "streets/route_geometry.h"
#include "streets/walking.h"
#include "streets/walking_search.h"

namespace tarnio::graph {
namespace {

// The walked path from a seed to the end vertex: vertices p0..pk and the
// edges e1..ek between them.
struct Path {
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> edges;
};

// Follows the predecessors from the end back to a vertex without one, a seed, then reverses both
// lists into walking order. An end that is itself a seed gives one vertex and no edges. The state
// must still hold the search that reached the end.
Path trace_back(const SearchState& state, std::uint32_t end) {
    Path path;
    std::uint32_t v = end;
    path.vertices.push_back(v);
    while (state.previous[v].vertex != streets::NO_VERTEX) {
        path.edges.push_back(state.previous[v].edge);
        v = state.previous[v].vertex;
        path.vertices.push_back(v);
    }
    std::reverse(path.vertices.begin(), path.vertices.end());
    std::reverse(path.edges.begin(), path.edges.end());
    return path;
}

}  // namespace

std::optional<WalkRoute> walk_path_edges(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                         double origin_latitude, double origin_longitude,
                                         double destination_latitude, double destination_longitude) {
    const auto lengths = network.edge_lengths();
    const bool same_edge = origin.edge == destination.edge;
    // The walk that stays on a shared edge: with 100 m of edge, fractions 0.2 and 0.7 and snap
    // distances 3 and 4 it is 50 + 7 = 57 m.
    const double direct = same_edge ? lengths[origin.edge.index()] * std::fabs(origin.fraction - destination.fraction) +
                                          origin.distance + destination.distance
                                    : 0.0;
    const std::uint32_t d_from = network.edge_from(destination.edge).value();
    const std::uint32_t d_to = network.edge_to(destination.edge).value();

    double total = 0.0;
    std::uint32_t end = 0;
    Path path;
    {
        const auto state = streets::SEARCH_STATE.borrow();
        state->seeds.clear();
        seeds_of(network, origin, 0.0, state->seeds);
        dijkstra_with_paths(network, state->seeds, d_from, d_to, *state);
        const double length = lengths[destination.edge.index()];
        // The origin's snap distance is already in the seeds' costs, so only the destination's is
        // added here.
        const double via_from = destination.fraction * length + state->dist[d_from] + destination.distance;
        const double via_to = (1.0 - destination.fraction) * length + state->dist[d_to] + destination.distance;
        end = via_to >= via_from ? d_from : d_to;
        total = std::min(via_from, via_to);
        // The path is copied out while the state is still borrowed; an unreachable destination
        // leaves it empty.
        if (std::isfinite(total)) path = trace_back(*state, end);
    }
    const bool routed = std::isfinite(total);
    const LonLat origin_point{origin_longitude, origin_latitude};
    const LonLat destination_point{destination_longitude, destination_latitude};

    if (!same_edge && !routed) return std::nullopt;
    WalkRoute route;
    // Even on a shared edge the network can win: 0.1 to 0.9 of a 100 m edge is 80 m, but a 30 m
    // street joining its ends makes 10 + 30 + 10 = 50 m. A tie keeps the edge walk. The other
    // branch needs a finite total, so its path has at least one vertex.
    if (same_edge && (!routed || total >= direct)) {
        route.meters = direct;
        route.pieces.push_back(EdgePiece{origin.edge, std::fabs(origin.fraction - destination.fraction)});
        route.points = route_geometry(network, origin, destination, origin_point, destination_point, nullptr);
    } else {
        route.meters = total;
        // The fraction at which the route passes the vertex on the snap's edge. The ends of a loop
        // are one vertex and cannot be told apart by it, so the nearer end is taken, 0 at exactly
        // 0.5.
        const auto end_fraction = [&](const Snap& snap, std::uint32_t vertex) {
            const EdgeIdx edge(snap.edge);
            if (network.edge_from(edge) == network.edge_to(edge)) return snap.fraction <= 0.5 ? 0.0 : 1.0;
            return network.edge_from(edge).value() == vertex ? 0.0 : 1.0;
        };
        const double exit = end_fraction(origin, path.vertices.front());
        const double entry = end_fraction(destination, end);
        // Pieces leave out the snap distances, which count in the metres alone. Leaving from
        // fraction 0.3 by the end at 1 gives a share of 0.7.
        route.pieces.push_back(EdgePiece{origin.edge, std::fabs(origin.fraction - exit)});
        for (const std::uint32_t e : path.edges) route.pieces.push_back(EdgePiece{EdgeIdx(e), 1.0});
        route.pieces.push_back(EdgePiece{destination.edge, std::fabs(destination.fraction - entry)});
        const RouteChain chain{path.vertices, path.edges, exit, entry};
        route.points = route_geometry(network, origin, destination, origin_point, destination_point, &chain);
    }
    return route;
}

}  // namespace tarnio::graph
