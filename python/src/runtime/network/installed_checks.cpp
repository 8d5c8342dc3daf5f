/*
 * Guards that throw a ValueError naming the build option to enable when a query needs trip
 * distances or leg geometries the network does not hold.
 */
#include "runtime/network/installed_checks.h"

#include "support/errors.h"

namespace tarnio::network {

const geometry::TripGeometry& installed_trip_distances(const TransportNetwork& network) {
    if (!network.geometry)
        throw ValueError("no trip distances installed; build the network with trip distances enabled");
    return *network.geometry;
}

// A query that asks for no geometries passes whatever the network holds.
void require_leg_geometries(const TransportNetwork& network, bool geometries) {
    if (geometries && !network.leg_geometry)
        throw ValueError("no leg geometries installed; build the network with leg geometries enabled");
}

}  // namespace tarnio::network
