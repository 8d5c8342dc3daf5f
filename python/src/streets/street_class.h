#pragma once
#include <nanobind/nanobind.h>

namespace tarnio::binding {

// The Python-visible StreetNetwork (the street graph with its borrow flag).
struct StreetNetworkObject {};

using StreetClass = nanobind::class_<StreetNetworkObject>;

StreetClass make_street_class(nanobind::module_& module);

}  // namespace tarnio::binding
