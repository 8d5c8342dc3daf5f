#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The multicriteria block: routes between stops and between points, the
// exhaustive Pareto oracle, and the frontier matrices and tables.
void register_frontiers(NetworkClass& cls);

}  // namespace tarnio::binding
