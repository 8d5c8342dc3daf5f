#pragma once
// What happened on one transfer of a routed journey, rebuilt for the
// package's Python layer: the edge of the walking closure or of the rental
// set with its walked path, the rental token behind a merged edge, and the
// drawn ride of a rental token or of a carriage ride edge. Every one
// resolves the from stop, then the to stop, before anything else, and
// answers none for a missing set, edge, token, link or coordinate.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "mode_transfers/rental_token.h"
#include "runtime/network/multimodal_legs.h"
#include "runtime/network/transport_network.h"

namespace tarnio::network {

// A transfer edge as stored, and its walk drawn between the two stops.
struct TransferLeg {
    std::uint32_t seconds = 0;
    double meters = 0.0;
    std::optional<std::vector<std::uint8_t>> wkb;
};

// The edge from -> to of the footpaths policy_transfers(transfer_mode)
// selects (its errors propagate). The path is always walked, also for a
// rental edge, and only with `geometries`; none without a walking graph,
// a link or a coordinate at either stop, or a walking path.
std::optional<TransferLeg> transfer_leg(const TransportNetwork& net, std::string_view from_stop,
                                        std::string_view to_stop, bool geometries,
                                        const std::optional<std::pair<std::string_view, double>>& transfer_mode);

// The rental token of the mode-transfer set's edge from -> to; none for a
// walking edge, no edge or no set.
std::optional<mode_transfers::RentalToken> mode_transfer_token(const TransportNetwork& net,
                                                               std::string_view from_stop, std::string_view to_stop);

// The token's ride drawn under the set's mode from the pickup stop's link
// to the drop stop's, within the set's budget. Its seconds and metres are
// those of the drawn leg; the token's stay authoritative. The errors of
// multimodal_profile propagate. `around` runs the search.
std::optional<LegParts> mode_transfer_ride_leg(const TransportNetwork& net, std::string_view from_stop,
                                               std::string_view to_stop, const AroundSearch& around);

// The carriage set's ride edge from -> to: its seconds, its ridden network
// metres and the rest of its metres as connectors, with the ride drawn
// under the set's mode only with `geometries` (the profile is looked up,
// and its errors raised, only then).
std::optional<LegParts> carriage_ride_leg(const TransportNetwork& net, std::string_view from_stop,
                                          std::string_view to_stop, bool geometries, const AroundSearch& around);

}  // namespace tarnio::network
