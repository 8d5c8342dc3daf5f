/*
 * Declares two registration functions, both taking the NetworkClass by mutable reference.
 */
#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

void register_carriage_routes(NetworkClass& cls);
void register_carriage_matrix(NetworkClass& cls);

}  // namespace tarnio::binding
