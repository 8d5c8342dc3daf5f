#include "cost_matrices/cost_arguments.h"

#include <cstdint>

#include "support/errors.h"

namespace tarnio::binding::cost_arguments {

const geometry::TripGeometry& installed_trip_distances(const network::TransportNetwork& network) {
    if (!network.geometry)
        throw ValueError("no trip distances installed; build the network with trip distances enabled");
    return *network.geometry;
}

void require_leg_geometries(const network::TransportNetwork& network, bool geometries) {
    if (geometries && !network.leg_geometry)
        throw ValueError("no leg geometries installed; build the network with leg geometries enabled");
}

std::vector<StopIdx> cost_targets(const network::TransportNetwork& network, const OptionalStopIds& to_stops) {
    if (to_stops) return network.resolve_stops(*to_stops);
    std::vector<StopIdx> all;
    all.reserve(network.stop_count());
    for (std::uint32_t stop = 0; stop < network.stop_count(); ++stop) all.emplace_back(stop);
    return all;
}

}  // namespace tarnio::binding::cost_arguments
