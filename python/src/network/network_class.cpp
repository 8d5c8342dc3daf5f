#include "network/network_class.h"

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

NetworkClass make_network_class(nb::module_& module) {
    NetworkClass cls(module, "TransportNetwork", nb::is_final(),
                     "A routable public-transport network built from GTFS data.");
    cls.def("__init__", [](NetworkObject*, nb::args, nb::kwargs) {
        throw TypeError("No constructor defined for TransportNetwork");
    });
    return cls;
}

void register_network_methods(NetworkClass&) {}

}  // namespace tarnio::binding
