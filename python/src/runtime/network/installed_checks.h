#pragma once
// Checks that a query's inputs are installed on the network, each with its
// one message.
#include "geometry/trip_geometry.h"
#include "runtime/network/transport_network.h"

namespace tarnio::network {

// The trip distances; ValueError when none are installed.
const geometry::TripGeometry& installed_trip_distances(const TransportNetwork& network);
// ValueError when geometries are asked for and no leg geometries are
// installed.
void require_leg_geometries(const TransportNetwork& network, bool geometries);

}  // namespace tarnio::network
