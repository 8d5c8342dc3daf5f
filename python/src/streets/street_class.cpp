#include "streets/street_class.h"

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

StreetClass make_street_class(nb::module_& module) {
    StreetClass cls(module, "StreetNetwork", nb::is_final(),
                    "A routable street network built from an OpenStreetMap extract.");
    cls.def("__init__", [](StreetNetworkObject*, nb::args, nb::kwargs) {
        throw TypeError("No constructor defined for StreetNetwork");
    });
    return cls;
}

}  // namespace tarnio::binding
