#pragma once
#include <nanobind/nanobind.h>

namespace tarnio::binding {

// Adds _probe_workers, which reports the pool width a batched call with the
// same `workers` argument would run at.
void register_probe_workers(nanobind::module_& module);

}  // namespace tarnio::binding
