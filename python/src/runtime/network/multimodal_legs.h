#pragma once
// Street legs over the multimodal graph rebuilt from a reduced choice: the
// leg between a coordinate and a stop's kept link snap, and the direct leg
// between two coordinates, as seconds, metres and an optional WKB line.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/network/multimodal_links.h"
#include "runtime/network/transport_network.h"
#include "streets/directed_legs.h"

namespace tarnio::network {

// A leg as it leaves the system; `wkb` only when geometries were asked for.
struct LegParts {
    std::uint32_t seconds = 0;
    double network_m = 0.0;
    double connector_m = 0.0;
    std::optional<std::vector<std::uint8_t>> wkb;
};

// A link token (edge, fraction, connector metres) validated against the
// graph and the mode's compiled profile into the stop's link snap.
// ValueError for an edge out of range, a fraction outside [0, 1], a
// connector that is not a finite non-negative distance, and an edge the
// profile may use in neither direction, checked in that order.
streets::Snap multimodal_link(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                              std::uint32_t edge, double fraction, double connector);

// Zero seconds and metres, drawn as two identical points at the coordinate.
LegParts zero_leg(bool geometries, double latitude, double longitude);

// The parts of a routed leg; takes its geometry.
LegParts leg_parts(graph::StreetLeg&& leg, bool geometries);

// The leg of one goal-directed search between two snaps under the profile,
// drawn between the two points; none when the cutoff admits no leg or none
// fits it. `around` runs the search.
std::optional<LegParts> routed_leg(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                                   const streets::Snap& from, const streets::Snap& to, graph::LatLon from_point,
                                   graph::LatLon to_point, double max_seconds, bool geometries,
                                   const AroundSearch& around);

inline constexpr const char* LEG_TOO_FAR = "coordinate too far from the multimodal street network";

// The leg between a coordinate and a stop's link named by a token: access
// coordinate -> link, egress link -> coordinate. None when the cutoff
// admits no leg or none fits it. Errors, in order: the mode's, the stop's
// KeyError, a stop without coordinates, the token's, LEG_TOO_FAR.
std::optional<LegParts> multimodal_leg(const TransportNetwork& net, double latitude, double longitude,
                                       std::string_view mode, std::string_view stop, std::uint32_t edge,
                                       double fraction, double connector, bool egress, double max_seconds,
                                       bool geometries, const AroundSearch& around);

// The direct leg between two coordinates; None when either does not snap
// for the mode, the cutoff admits no leg or none fits it. Only the mode's
// errors.
std::optional<LegParts> multimodal_direct_leg(const TransportNetwork& net, graph::LatLon origin,
                                              graph::LatLon destination, std::string_view mode, double max_seconds,
                                              bool geometries, const AroundSearch& around);

}  // namespace tarnio::network
