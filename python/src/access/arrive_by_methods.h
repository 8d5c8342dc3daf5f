#pragma once
#include "network/network_class.h"

namespace tarnio::binding {

// The arrive-by analyses: reaches at one deadline and over a window of
// deadlines, the nearest destination of a set from stops and from points,
// and the stop resolver they share with every routing entry.
void register_arrive_by_analyses(NetworkClass& cls);

}  // namespace tarnio::binding
