#pragma once
#include <nanobind/nanobind.h>

namespace tarnio::binding {

// Adds aggregate_opportunity_sums, aggregate_opportunity_sums_f64,
// aggregate_nearest and aggregate_nearest_f64, in that order: reductions of
// a cost matrix the caller already holds to accessibility figures.
void register_aggregate_functions(nanobind::module_& module);

}  // namespace tarnio::binding
