#pragma once
#include <nanobind/nanobind.h>

namespace tarnio::binding {

// The module function street_footpaths.
void register_street_footpaths(nanobind::module_& module);

}  // namespace tarnio::binding
