#pragma once
// The polyline of a street route between two snapped points, walked or
// driven: the origin point, its foot on the origin edge, the origin edge up
// to where the route leaves it, every whole edge of the chain in travel
// direction, the destination edge from where the route enters it, the
// destination's foot and the destination point, without consecutive
// duplicates. A route along the shared edge of both snaps has no chain.
#include <cstdint>
#include <span>
#include <vector>

#include "streets/street_network.h"

namespace tarnio::graph {

// The graph part of a route: vertices v0..vk and the edges between them,
// leaving the origin edge at `leave` (0 or 1) and entering the destination
// edge at `enter`. `drawn`, when not empty, holds each edge of the chain
// already drawn in travel direction (as edge_slice draws it).
struct RouteChain {
    std::span<const std::uint32_t> vertices;
    std::span<const std::uint32_t> edges;
    double leave = 0.0;
    double enter = 0.0;
    std::span<const std::span<const LonLat>> drawn = {};
};

std::vector<LonLat> route_geometry(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                   LonLat origin_point, LonLat destination_point, const RouteChain* chain);

}  // namespace tarnio::graph
