#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The fare frontier tables between stops and between points (rule and zone
// fare structures), internal entry points of the package's Python layer.
void register_stop_fare_frontiers(NetworkClass& cls);
void register_point_fare_frontiers(NetworkClass& cls);

}  // namespace tarnio::binding
