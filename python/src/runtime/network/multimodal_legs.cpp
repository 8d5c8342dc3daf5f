// Multimodal legs: the token check, the zero leg, and one goal-directed leg
// search per call.
#include "runtime/network/multimodal_legs.h"

#include <cmath>

#include "geometry/wkb.h"
#include "streets/directed_search.h"
#include "streets/directed_units.h"
#include "support/errors.h"
#include "support/text.h"

namespace tarnio::network {
namespace {

// A missing slot means the edge has no arc in that direction; it is tested first because the slot
// indexes the cost table.
bool permitted(const graph::CompiledStreetProfile& profile, std::optional<std::uint32_t> slot) {
    return slot && profile.costs()[*slot] != graph::FORBIDDEN_ARC;
}

// Even a leg of no length must pass the cutoff: a max_seconds that yields no millisecond budget
// gives no leg, just as a search would.
std::optional<LegParts> zero_leg_within(double max_seconds, bool geometries, double latitude, double longitude) {
    if (!streets::budget_millis(max_seconds)) return std::nullopt;
    return zero_leg(geometries, latitude, longitude);
}

}  // namespace

streets::Snap multimodal_link(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                              std::uint32_t edge, double fraction, double connector) {
    // Must come before the slots are looked up, which needs a valid edge index.
    if (edge >= graph.edge_count())
        throw ValueError("street link edge " + std::to_string(edge) + " is out of range for the multimodal graph");
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(fraction >= 0.0 && fraction <= 1.0))
        throw ValueError("street link fraction " + format_number(fraction) + " is not a position in [0, 1]");
    if (!std::isfinite(connector) || connector < 0.0)
        throw ValueError("street link connector " + format_number(connector) +
                         " is not a finite non-negative distance");
    const EdgeIdx index(edge);
    const auto [forward, reverse] = graph::edge_slots(graph, index);
    // One usable direction is enough, so a one-way edge is a valid link.
    if (!permitted(profile, forward) && !permitted(profile, reverse))
        throw ValueError("street link edge " + std::to_string(edge) + " is not traversable by the requested mode");
    return streets::Snap{fraction, connector, index};
}

LegParts zero_leg(bool geometries, double latitude, double longitude) {
    LegParts leg;
    if (geometries) {
        // Coordinates are stored longitude first, the reverse of the parameter order.
        const geometry::Coordinate at{longitude, latitude};
        // A line string needs at least two points, so the single position is repeated.
        const geometry::Coordinate line[2] = {at, at};
        leg.wkb = geometry::wkb_line_string(line);
    }
    return leg;
}

std::optional<LegParts> routed_leg(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                                   const streets::Snap& from, const streets::Snap& to, graph::LatLon from_point,
                                   graph::LatLon to_point, double max_seconds, bool geometries,
                                   const AroundSearch& around) {
    // Filled by the callback while the search runs and read only afterwards; it stays empty when
    // no leg fits the cutoff.
    std::optional<graph::StreetLeg> leg;
    run_search(around,
               [&] { leg = graph::directed_leg(graph, from, to, profile, from_point, to_point, max_seconds); });
    if (!leg) return std::nullopt;
    return leg_parts(std::move(*leg), geometries);
}

LegParts leg_parts(graph::StreetLeg&& leg, bool geometries) {
    // The figures are taken over as they are; the line is encoded only on request, and otherwise
    // the leg's geometry is ignored.
    LegParts parts{leg.seconds, leg.network_meters, leg.connector_meters, std::nullopt};
    if (geometries) {
        std::vector<geometry::Coordinate> points;
        points.reserve(leg.geometry.size());
        for (const auto& [lon, lat] : leg.geometry) points.push_back({lon, lat});
        leg.geometry = {};
        parts.wkb = geometry::wkb_line_string(points);
    }
    return parts;
}

std::optional<LegParts> multimodal_leg(const TransportNetwork& net, double latitude, double longitude,
                                       std::string_view mode, std::string_view stop_id, std::uint32_t edge,
                                       double fraction, double connector, bool egress, double max_seconds,
                                       bool geometries, const AroundSearch& around) {
    // The order of the steps down to the snap decides which error a caller sees when several
    // inputs are bad. The profile is also needed by both the link check and the snap.
    const SharedProfile profile = net.multimodal_profile(mode);
    const graph::StreetNetwork& graph = net.installed_multimodal();
    const StopIdx stop = net.resolve_stop(stop_id);
    const std::optional<graph::LatLon> stop_point = net.stop_coordinate(stop);
    if (!stop_point) throw ValueError("the stop has no coordinates to rebuild the street leg from");
    const streets::Snap link = multimodal_link(graph, *profile, edge, fraction, connector);
    // Snapped before the equality test below, so a coordinate equal to the stop's but too far from
    // the street network raises the error instead of giving a zero leg.
    const auto snap = graph::snap_for_profile(graph, *profile, latitude, longitude, MULTIMODAL_SNAP_METERS);
    if (!snap) throw ValueError(LEG_TOO_FAR);
    // Exact equality of both values: a point that differs in the last digit is routed by a search
    // like any other.
    if (stop_point->first == latitude && stop_point->second == longitude)
        return zero_leg_within(max_seconds, geometries, latitude, longitude);
    const graph::LatLon point{latitude, longitude};
    // Snaps and points swap together. Egress runs from the stop's link to the coordinate, access
    // the other way; swapping only one pair would draw the line from the wrong ends.
    return egress ? routed_leg(graph, *profile, link, *snap, *stop_point, point, max_seconds, geometries, around)
                  : routed_leg(graph, *profile, *snap, link, point, *stop_point, max_seconds, geometries, around);
}

std::optional<LegParts> multimodal_direct_leg(const TransportNetwork& net, graph::LatLon origin,
                                              graph::LatLon destination, std::string_view mode, double max_seconds,
                                              bool geometries, const AroundSearch& around) {
    const SharedProfile profile = net.multimodal_profile(mode);
    const graph::StreetNetwork& graph = net.installed_multimodal();
    const auto from = graph::snap_for_profile(graph, *profile, origin.first, origin.second, MULTIMODAL_SNAP_METERS);
    // A coordinate that does not snap means no direct leg here, where the stop leg above throws.
    if (!from) return std::nullopt;
    const auto to =
        graph::snap_for_profile(graph, *profile, destination.first, destination.second, MULTIMODAL_SNAP_METERS);
    if (!to) return std::nullopt;
    // Tested after both snaps, so two equal points off the network give no leg rather than a zero
    // one. The points are compared, not the snaps: different points that snap to the same place
    // still go through the search.
    if (origin == destination) return zero_leg_within(max_seconds, geometries, origin.first, origin.second);
    return routed_leg(graph, *profile, *from, *to, origin, destination, max_seconds, geometries, around);
}

}  // namespace tarnio::network
