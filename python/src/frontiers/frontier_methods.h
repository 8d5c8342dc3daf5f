#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The multicriteria block: routes between stops and between points, the
// exhaustive Pareto oracle, and the frontier matrices and tables.
void register_frontiers(NetworkClass& cls);

// The street-policy multicriteria route over caller-built tables; part of
// the multicriteria block.
void register_mc_access_routes(NetworkClass& cls);

}  // namespace tarnio::binding
