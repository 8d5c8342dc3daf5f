/*
 * Turns footpath input into transfer edges and installs them as the network's closure. Both
 * overloads of `footpath_edges` check and convert without touching the network, and stop at the
 * first bad entry, so input can be refused before `install_footpaths` replaces anything. Edges
 * keep the order and number of their input; duplicates are not removed at this step.
 */
#include "runtime/network/footpaths.h"

#include <cmath>

#include <fmt/format.h>

#include "support/errors.h"

namespace tarnio::network {
namespace {

// -0.0 passes; NaN, infinities and negative lengths do not.
void check_length(double meters, std::size_t position) {
    if (!std::isfinite(meters) || meters < 0.0)
        throw ValueError(fmt::format("footpath {} has a negative or non-finite length", position));
}

// `index` selects the stop, while `position` is the footpath's own place in the input and serves
// only the message.
StopIdx stop_at(std::span<const StopIdx> stops, std::uint32_t index, std::size_t position) {
    if (index >= stops.size())
        throw ValueError(fmt::format("footpath {} references a position outside stop_ids", position));
    return stops[index];
}

}  // namespace

std::vector<TransferEdge> footpath_edges(const TransportNetwork& network, const std::vector<FootpathRow>& rows) {
    std::vector<TransferEdge> edges;
    edges.reserve(rows.size());
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const FootpathRow& row = rows[j];
        // The length comes first, so a row with both a bad length and an unknown stop is refused
        // for its length.
        check_length(row.meters, j);
        const StopIdx from = network.resolve_stop(row.from_stop);
        const StopIdx to = network.resolve_stop(row.to_stop);
        edges.push_back({from, to, row.seconds, row.meters});
    }
    return edges;
}

std::vector<TransferEdge> footpath_edges(std::span<const StopIdx> stops, std::span<const std::uint32_t> from_index,
                                         std::span<const std::uint32_t> to_index,
                                         std::span<const std::uint32_t> seconds, std::span<const double> meters) {
    // The loop runs to the length of `meters` and indexes the other three arrays unchecked, so
    // equal lengths are required first.
    require(from_index.size() == to_index.size() && to_index.size() == seconds.size() &&
                seconds.size() == meters.size(),
            "footpath arrays of different lengths");
    std::vector<TransferEdge> edges;
    edges.reserve(meters.size());
    for (std::size_t j = 0; j < meters.size(); ++j) {
        check_length(meters[j], j);
        const StopIdx from = stop_at(stops, from_index[j], j);
        const StopIdx to = stop_at(stops, to_index[j], j);
        edges.push_back({from, to, seconds[j], meters[j]});
    }
    return edges;
}

void install_footpaths(TransportNetwork& network, std::span<const TransferEdge> edges) {
    // Built aside from the network, so that an exception here leaves the old closure, its
    // generation and the vehicle sets as they were.
    Transfers closure = Transfers::from_edges(network.stop_count(), edges);
    closure.set_transitive(false);
    network.transfers = std::move(closure);
    // Lets holders of data derived from the closure notice the replacement by comparing
    // generations.
    ++network.transfers_generation;
    // Both vehicle sets were merged over the old closure.
    network.mode_transfers.reset();
    network.carriage_transfers.reset();
}

}  // namespace tarnio::network
