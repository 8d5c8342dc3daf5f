#pragma once
// Stop-to-stop walking footpaths from a walking street payload whose stop
// links name positions in the caller's own stop list, without a network
// object. Interpreter-free.
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/network/street_install.h"
#include "streets/street_network.h"

namespace tarnio::streets {

// One link of a stop, named by its position in the caller's list.
struct PositionLink {
    std::uint32_t position = 0;
    std::uint32_t edge = 0;
    double fraction = 0.0;
    double connector = 0.0;
};

// ValueError for a walking speed that is not positive and finite, a budget
// that is negative, not finite or past the router clock, and a link at the
// last u32 position; the checks run before anything is built.
void check_footpath_arguments(std::span<const PositionLink> links, double walking_speed, double max_seconds);

// The footpaths between the linked positions as columns, sorted by (from,
// to), each pair once, self-walks dropped: the graph is built over the
// positions actually linked (so sparse positions cost nothing) and searched
// from each stop's links at once, in parallel, the columns filled as the
// stops come in (see StreetNetwork::stop_transfer_columns for what they
// hold and when a set that cannot fit is refused). The payload's
// ValueErrors as the graph build raises them.
graph::TransferColumns street_footpaths(const network::StreetPayload& payload, std::span<const PositionLink> links,
                                        double walking_speed, double max_seconds);

}  // namespace tarnio::streets
