#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The catchment fields: the forward and arrive-by walking fields over the
// walking graph and the directed field over the multimodal graph.
void register_catchment_fields(NetworkClass& cls);

}  // namespace tarnio::binding
