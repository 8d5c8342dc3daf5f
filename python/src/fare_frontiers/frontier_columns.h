#pragma once
// The fare frontier tables' result: six parallel Python lists, one element
// per filled (origin, destination, cutoff) cell, in that order.
#include <vector>

#include <nanobind/nanobind.h>

#include "runtime/fare_frontiers/frontier_runs.h"

namespace tarnio::binding::fare_frontiers {

// {"from_index", "to_index", "cutoff", "travel_time_s", "fare", "rides"}.
nanobind::dict frontier_columns(const std::vector<tarnio::fare_frontiers::FrontierRows>& rows);

}  // namespace tarnio::binding::fare_frontiers
