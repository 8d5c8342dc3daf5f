#include "network/network_class.h"

#include <string>
#include <vector>

#include "binding/file_path.h"
#include "binding/methods.h"
#include "logging/dispatch.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

constexpr const char* FROM_GTFS_DOC =
    "from_gtfs(paths)\n--\n\n"
    "Build a network from one or several GTFS zip archives.\n\n"
    "Each path is a GTFS directory or ZIP archive. With several feeds, a stop_id that occurs in more than "
    "one feed must be qualified as \"<feed_index>:<stop_id>\", feeds numbered in input order from 0.";

nb::object from_gtfs(const FilePaths& paths) {
    // The build keeps the interpreter lock: warnings reach Python in order
    // and a warning filter set to "error" stops the build at once.
    network::TransportNetwork built = network::TransportNetwork::from_gtfs(
        paths.native, [](const std::string& message) { build_warning(message); });
    return nb::cast(NetworkObject(std::move(built)), nb::rv_policy::move);
}

// Instances come only from the static builders; calling the class or its
// __new__ directly would make an object without a network inside.
PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "No constructor defined for TransportNetwork");
    return nullptr;
}

PyType_Slot NETWORK_SLOTS[] = {{Py_tp_new, reinterpret_cast<void*>(refuse_construction)}, {0, nullptr}};

}  // namespace

NetworkClass make_network_class(nb::module_& module) {
    return NetworkClass(module, "TransportNetwork", nb::is_final(), nb::type_slots(NETWORK_SLOTS),
                        "A routable public-transport network built from GTFS data.");
}

void register_network_methods(NetworkClass& cls) {
    def_static<&from_gtfs>(cls, FROM_GTFS_DOC);
    register_catalogue_getters(cls);
    register_footpath_installers(cls);
    register_geometry_installers(cls);
    register_accelerators(cls);
    register_shortcut_accelerators(cls);
    register_street_surface(cls);
    register_multimodal_streets(cls);
    register_multimodal_rows(cls);
    register_walking_access(cls);
    register_walking_legs(cls);
    register_mode_transfer_installs(cls);
    register_street_policies(cls);
    register_transfer_legs(cls);
    register_park_and_ride(cls);
}

}  // namespace tarnio::binding
