#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The routes block: single routes and travel times between stops and points.
void register_routes(NetworkClass& cls);

// The street-policy routes, travel times and time matrix over caller-built
// access and egress tables; part of the routes block.
void register_access_routes(NetworkClass& cls);

}  // namespace tarnio::binding
