/*
 * Checks the arguments of a footpath request and computes walking footpaths between stops named by
 * list positions. The positions are squeezed into dense stop indices for a temporary graph, and
 * the resulting columns are translated back before they are returned.
 */
#include "runtime/streets/street_footpaths.h"

#include <algorithm>
#include <cmath>

#include "support/errors.h"

namespace tarnio::streets {
namespace {

constexpr double ROUTER_CLOCK_SECONDS = 4294967295.0;

}  // namespace

void check_footpath_arguments(std::span<const PositionLink> links, double walking_speed, double max_seconds) {
    // The finiteness test turns away NaN and infinity, the comparison zero and negative speeds.
    if (!std::isfinite(walking_speed) || !(walking_speed > 0.0))
        throw ValueError("walking_speed must be a positive, finite number");
    if (!std::isfinite(max_seconds) || max_seconds < 0.0)
        throw ValueError("max_seconds must be a non-negative, finite number");
    if (max_seconds > ROUTER_CLOCK_SECONDS) throw ValueError("max_seconds overflows the router clock; narrow it");
    for (const PositionLink& link : links)
        if (link.position == UINT32_MAX) throw ValueError("stop link position out of range");
}

graph::TransferColumns street_footpaths(const network::StreetPayload& payload, std::span<const PositionLink> links,
                                        double walking_speed, double max_seconds) {
    // Dense stop indices in position order, so the footpaths keep their
    // (from, to) order when mapped back.
    std::vector<std::uint32_t> positions;
    positions.reserve(links.size());
    for (const PositionLink& link : links) positions.push_back(link.position);
    std::sort(positions.begin(), positions.end());
    // Several links may name one stop, so duplicates go: positions 40, 7, 40 become 7, 40.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // Valid only for a position present in the list. In the example, 40 becomes 1, and
    // positions[1] turns it back into 40.
    const auto dense = [&](std::uint32_t position) {
        return static_cast<std::uint32_t>(std::lower_bound(positions.begin(), positions.end(), position) -
                                          positions.begin());
    };
    std::vector<graph::StopLink> stop_links;
    stop_links.reserve(links.size());
    for (const PositionLink& link : links)
        stop_links.push_back(graph::StopLink{StopIdx(dense(link.position)), link.edge, link.fraction, link.connector});
    // The payload is checked before its arrays are handed to the graph build.
    network::check_street_payload(payload);
    const graph::StreetNetwork graph = graph::StreetNetwork::build_network(
        payload.vertex_count, static_cast<std::uint32_t>(positions.size()), payload.edges, payload.coordinate_offsets,
        payload.longitudes, payload.latitudes, std::move(stop_links));
    graph::TransferColumns footpaths = graph.stop_transfer_columns(walking_speed, max_seconds);
    // The dense indices must not leave this function, as they mean nothing to the caller.
    for (std::uint32_t& from : footpaths.from) from = positions[from];
    for (std::uint32_t& to : footpaths.to) to = positions[to];
    return footpaths;
}

}  // namespace tarnio::streets
