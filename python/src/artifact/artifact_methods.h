#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// save, load, _artifact_checksum and the getters mapped and _streets_bytes_read.
void register_artifact_methods(NetworkClass& cls);

}  // namespace tarnio::binding
