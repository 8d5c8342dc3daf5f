#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The cost matrices: travel_cost_matrix (the further cost matrices join
// this block after it).
void register_cost_matrices(NetworkClass& cls);

// _fare_probe: one boarding sequence priced by the matrices' fare model.
void register_fare_probe(NetworkClass& cls);

}  // namespace tarnio::binding
