#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// travel_time_matrix and travel_time_percentiles between stops.
void register_stop_time_matrices(NetworkClass& cls);

// travel_time_matrix_from_points and travel_time_percentiles_from_points.
void register_point_time_matrices(NetworkClass& cls);

// The arrive-by time matrices: between stops, as percentiles over a window
// of deadlines, and over access and egress tables.
void register_arrive_by_time_matrices(NetworkClass& cls);

}  // namespace tarnio::binding
