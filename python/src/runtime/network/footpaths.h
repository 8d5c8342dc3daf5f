#pragma once
// Installing the stop-to-stop footpath closure the routers relax after each
// ride, from rows of stop identifiers or from flat arrays over a stop list.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/network/transport_network.h"

namespace tarnio::network {

struct FootpathRow {
    std::string from_stop;
    std::string to_stop;
    std::uint32_t seconds = 0;
    double meters = 0.0;
};

// Validates the rows in order (metres, then the two stops) into edges.
std::vector<TransferEdge> footpath_edges(const TransportNetwork& network, const std::vector<FootpathRow>& rows);

// Validates flat arrays (already checked for equal lengths) over resolved
// stops into edges, position by position.
std::vector<TransferEdge> footpath_edges(std::span<const StopIdx> stops, std::span<const std::uint32_t> from_index,
                                         std::span<const std::uint32_t> to_index,
                                         std::span<const std::uint32_t> seconds, std::span<const double> meters);

// Replaces the closure (fastest edge per pair, routers in non-transitive
// mode), bumps the transfers generation and drops what was built over the
// old closure: the rental and carriage transfer sets.
void install_footpaths(TransportNetwork& network, std::span<const TransferEdge> edges);

}  // namespace tarnio::network
