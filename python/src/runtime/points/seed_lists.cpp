// The seed lists of a point set: what the routers start from (origins) or
// join through (destinations).
#include "runtime/network/transport_network.h"
#include "streets/stop_walks.h"

namespace tarnio::network {

std::vector<std::vector<StopWalk>> TransportNetwork::point_seed_lists(std::span<const graph::LinkedStops> links) {
    std::vector<std::vector<StopWalk>> seeds(links.size());
    for (std::size_t i = 0; i < links.size(); ++i)
        if (links[i]) seeds[i] = streets::request_offsets(*links[i]);
    return seeds;
}

}  // namespace tarnio::network
