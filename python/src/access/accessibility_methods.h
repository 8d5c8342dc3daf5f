#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// Accessibility from stops: opportunity sums over the transit times of the
// stop time matrix, without handing the matrix to the caller.
void register_accessibility_from_stops(NetworkClass& cls);

}  // namespace tarnio::binding
