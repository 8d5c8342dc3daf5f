#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The routes block: single routes and travel times between stops and points.
void register_routes(NetworkClass& cls);

}  // namespace tarnio::binding
