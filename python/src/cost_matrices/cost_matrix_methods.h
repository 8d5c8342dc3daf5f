#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The cost matrices, in this order: travel_cost_matrix,
// travel_cost_matrix_from_points, least_cost_matrix,
// least_cost_matrix_from_points, _arrive_by_least_cost_matrix,
// _arrive_by_least_cost_matrix_from_points.
void register_cost_matrices(NetworkClass& cls);

// The least-cost matrices' entries of that block, each beside its method.
void register_least_cost_matrix(NetworkClass& cls);
void register_arrive_by_least_cost_matrix(NetworkClass& cls);
void register_travel_cost_matrix_from_points(NetworkClass& cls);
void register_least_cost_matrix_from_points(NetworkClass& cls);
void register_arrive_by_least_cost_matrix_from_points(NetworkClass& cls);
void register_policy_cost_matrix(NetworkClass& cls);

// _fare_probe: one boarding sequence priced by the matrices' fare model.
void register_fare_probe(NetworkClass& cls);

}  // namespace tarnio::binding
