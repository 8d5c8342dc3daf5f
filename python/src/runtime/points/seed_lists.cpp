// The seed lists of a point set: what the routers start from (origins) or
// join through (destinations).
#include "runtime/network/transport_network.h"

namespace tarnio::network {

std::vector<std::vector<StopWalk>> TransportNetwork::point_seed_lists(std::span<const graph::LinkedStops> links) {
    std::vector<std::vector<StopWalk>> seeds(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i]) continue;
        seeds[i].reserve(links[i]->size());
        for (const streets::WalkedStop& walked : *links[i]) seeds[i].push_back(StopWalk{walked.stop, walked.seconds});
    }
    return seeds;
}

}  // namespace tarnio::network
