#pragma once
#include <nanobind/nanobind.h>

#include "network/network_object.h"

namespace tarnio::binding {

using NetworkClass = nanobind::class_<NetworkObject>;

// Creates the TransportNetwork class on the module. It has no constructor:
// networks come from the static builders.
NetworkClass make_network_class(nanobind::module_& module);

// The network block: construction, catalogue getters and footpath
// installers. Each binding source file adds its own block like this one.
void register_network_methods(NetworkClass& cls);

// Parts of the network block, one per source file.
void register_catalogue_getters(NetworkClass& cls);
void register_footpath_installers(NetworkClass& cls);
void register_geometry_installers(NetworkClass& cls);
void register_accelerators(NetworkClass& cls);
void register_shortcut_accelerators(NetworkClass& cls);
void register_street_surface(NetworkClass& cls);
void register_multimodal_streets(NetworkClass& cls);
void register_multimodal_rows(NetworkClass& cls);
void register_walking_access(NetworkClass& cls);
void register_walking_legs(NetworkClass& cls);
void register_mode_transfer_installs(NetworkClass& cls);
void register_street_policies(NetworkClass& cls);
void register_transfer_legs(NetworkClass& cls);
void register_park_and_ride(NetworkClass& cls);

}  // namespace tarnio::binding
