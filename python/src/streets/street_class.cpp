// The StreetNetwork class, its constructor, getters and artifact methods.
// The getters hold the interpreter lock throughout, the constructor but for
// the graph's build; save, load and the checksum release it for their file
// and digest work, watched for Ctrl-C as the network's are.
#include "streets/street_class.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/string.h>

#include "binding/batched.h"
#include "binding/file_path.h"
#include "binding/methods.h"
#include "network/street_arguments.h"
#include "runtime/network/street_install.h"
#include "runtime/streets/street_artifact.h"
#include "streets/elevation_dict.h"
#include "streets/multimodal_arguments.h"
#include "streets/multimodal_core.h"
#include "streets/street_values.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Used twice: make_street_class has it parsed for binding the arguments, and the class shows it as
// its docstring. Its sixteen names must keep the order of construct's parameters, and the `=None`
// defaults are what make the last three optional.
constexpr const char* CONSTRUCTOR_DOC =
    "StreetNetwork(vertex_count, edges, coordinate_offsets, longitudes, latitudes, edge_highway, edge_surface, "
    "edge_smoothness, edge_flags, access_forward, access_reverse, facility_forward, facility_reverse, "
    "coordinate_elevations=None, elevation_metadata=None, car_attributes=None)\n--\n\n"
    "A routable street network built from an OpenStreetMap extract.";

// The parameters taken by reference are only read during the build, while those taken by value are
// handed over to the graph.
StreetNetworkObject construct(std::uint32_t vertex_count, const std::vector<graph::EdgeInput>& edges,
                              const std::vector<std::uint32_t>& coordinate_offsets,
                              const std::vector<double>& longitudes, const std::vector<double>& latitudes,
                              Bytes edge_highway, Bytes edge_surface, Bytes edge_smoothness,
                              std::vector<std::uint16_t> edge_flags, Bytes access_forward, Bytes access_reverse,
                              Bytes facility_forward, Bytes facility_reverse,
                              std::optional<std::vector<float>> coordinate_elevations,
                              std::optional<streets::ElevationMeta> elevation_metadata,
                              std::optional<graph::MultimodalCarInput> car_attributes) {
    // The build takes seconds on a city's streets: it runs without the
    // interpreter lock, stoppable by Ctrl-C.
    streets::MultimodalCore core = run_cancellable([&] {
        // The moves happen inside the lambda and leave the captured vectors empty, so it can run
        // only once.
        return streets::build_multimodal_core(streets::multimodal_payload(
            vertex_count, edges, coordinate_offsets, longitudes, latitudes, std::move(edge_highway),
            std::move(edge_surface), std::move(edge_smoothness), std::move(edge_flags), std::move(access_forward),
            std::move(access_reverse), std::move(facility_forward), std::move(facility_reverse),
            std::move(coordinate_elevations), std::move(elevation_metadata), std::move(car_attributes)));
    });
    // Nothing came from an artifact here, so the source is empty, the bytes read are 0 and there
    // is no mapped file; load fills these same places.
    return StreetNetworkObject(streets::StreetNetwork{std::move(core.graph), {}, std::nullopt,
                                                      std::move(core.elevation), 0, {}});
}

// The type's tp_new: the arguments bound and converted like any published
// function's (the class docstring carries the signature).
PyObject* new_street_network(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    // Rebuilds the flat layout of a vectorcall: positional values first, then keyword values, with
    // the keyword names in a separate tuple. StreetNetwork(5, edges, latitudes=c) gives the values
    // 5, edges, c, a positional count of 2 and the names ("latitudes",). The pointers are
    // borrowed; args and kwargs keep them alive during the call.
    std::vector<PyObject*> values;
    const Py_ssize_t positional = PyTuple_Size(args);
    for (Py_ssize_t i = 0; i < positional; ++i) values.push_back(PyTuple_GetItem(args, i));
    nb::object keyword_names;
    // Without keywords the names object stays null, which is how a vectorcall says that there are
    // none.
    if (kwargs != nullptr && PyDict_Size(kwargs) > 0) {
        keyword_names = nb::steal(PyTuple_New(PyDict_Size(kwargs)));
        // PyTuple_New has already set the Python error, so returning null is enough to raise it.
        if (!keyword_names.is_valid()) return nullptr;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        // Two counters are needed: position is PyDict_Next's own cursor and need not advance by
        // one, while index counts the tuple slots densely.
        Py_ssize_t index = 0;
        while (PyDict_Next(kwargs, &position, &key, &value)) {
            // PyTuple_SetItem takes over a reference and PyDict_Next only lends the key, hence the
            // new reference. Name and value are stored in the same pass, so name i belongs to
            // values[positional + i].
            PyTuple_SetItem(keyword_names.ptr(), index++, Py_NewRef(key));
            values.push_back(value);
        }
    }
    return method_detail::function_entry<&construct>(nullptr, values.data(), positional, keyword_names.ptr());
}

// tp_new has built the whole object; nothing is left to initialise.
int initialised(PyObject*, PyObject*, PyObject*) { return 0; }

// Python calls tp_init with the same arguments once tp_new has returned the object, so the type
// needs an initialiser that accepts and ignores them. The zero entry ends the array.
PyType_Slot STREET_SLOTS[] = {{Py_tp_new, reinterpret_cast<void*>(new_street_network)},
                              {Py_tp_init, reinterpret_cast<void*>(initialised)},
                              {0, nullptr}};

// Getters.
nb::object coordinates(StreetNetworkObject& self) {
    const SharedStreets net(self);
    const auto longitudes = net->graph.longitudes();
    const auto latitudes = net->graph.latitudes();
    nb::list points;
    // Coordinates are stored in units of 1e-7 degree: a stored 133777000 comes out as 13.3777. The
    // shorter column bounds the loop, so neither is read past its end.
    for (std::size_t i = 0; i < std::min(longitudes.size(), latitudes.size()); ++i)
        points.append(nb::make_tuple(longitudes[i] / 1e7, latitudes[i] / 1e7));
    return points;
}

nb::object coordinate_bounds(StreetNetworkObject& self) {
    const SharedStreets net(self);
    const auto longitudes = net->graph.longitudes();
    const auto latitudes = net->graph.latitudes();
    const std::size_t count = std::min(longitudes.size(), latitudes.size());
    // Without this return an empty network would report a box of infinities.
    if (count == 0) return nb::none();
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Each bound starts at the infinity that any finite coordinate replaces, so the first point
    // sets all four. The points (13.1, 52.4) and (13.5, 52.3) give (13.1, 52.3, 13.5, 52.4).
    double west = INF, south = INF, east = -INF, north = -INF;
    for (std::size_t i = 0; i < count; ++i) {
        const double longitude = longitudes[i] / 1e7;
        const double latitude = latitudes[i] / 1e7;
        west = std::min(west, longitude);
        east = std::max(east, longitude);
        south = std::min(south, latitude);
        north = std::max(north, latitude);
    }
    return nb::make_tuple(west, south, east, north);
}

nb::object coordinate_elevations(StreetNetworkObject& self) {
    const SharedStreets net(self);
    if (!net->graph.elevations()) return nb::none();
    nb::list values;
    // Widening to double is exact, so Python sees the stored float's own value: a 0.1 stored as
    // float reads 0.10000000149011612.
    for (const float e : *net->graph.elevations()) values.append(double{e});
    return values;
}

// Reads the record kept beside the graph, not the graph's elevations. The constructor accepts the
// two only together, so for a network it built both getters return None or neither does.
nb::object elevation_metadata(StreetNetworkObject& self) {
    const SharedStreets net(self);
    if (!net->elevation) return nb::none();
    return streets::elevation_dict(*net->elevation);
}

// Bound through def_method, which supplies the SharedStreets; the property getters receive the
// object itself and make theirs.
nb::list street_edge_layer(const SharedStreets& net) { return streets::edge_rows(net->graph); }

// Artifact methods.
void save(const SharedStreets& net, const FilePath& path) {
    run_save([&] { streets::save_street(*net, path.native); });
}

nb::object load(const FilePath& path, const std::string& mmap, std::optional<bool> verify) {
    // The mapping word is turned into a policy before the file is opened.
    const artifact::MapPolicy policy = artifact::map_policy(mmap);
    // verify is passed on as an optional, so that leaving it out stays distinct from False and the
    // default can depend on how the file is loaded.
    streets::LoadedStreets loaded =
        run_cancellable([&] { return streets::load_street(path.native, policy, verify); });
    // The mapped file moves into the network along with the graph, because a mapped graph's arrays
    // are views of that file and need it for as long as they are used.
    streets::StreetNetwork net{std::move(loaded.graph), {}, std::move(loaded.source), std::move(loaded.elevation),
                               loaded.streets_bytes_read, std::move(loaded.mapped_file)};
    // The move policy hands the network to the new Python object instead of copying its arrays.
    return nb::cast(StreetNetworkObject(std::move(net)), nb::rv_policy::move);
}

std::string artifact_checksum(const SharedStreets& net) {
    return run_cancellable([&] { return streets::street_checksum(*net); });
}

constexpr const char* SAVE_DOC =
    "save($self, path)\n--\n\n"
    "Save the street network as a reusable artifact: the street graph, its geometry and the multimodal "
    "permission and attribute arrays behind a versioned, checksummed header.\n\n"
    "The file is staged beside the destination and renamed into place, so saving over an artifact never "
    "rewrites it under live mapped readers.";

// The signature has no `$self`, unlike those of the other two artifact methods, because load is
// bound as a static method and receives no instance.
constexpr const char* LOAD_DOC =
    "load(path, mmap=\"off\", verify=None)\n--\n\n"
    "Load a street network saved with save.\n\n"
    "mmap='auto' maps the file and uses the street arrays in place, falling back to the owned load where "
    "mapping is unavailable; 'require' errors instead of falling back. verify toggles the STREETS checksum "
    "(default on for owned loads, off for mapped loads). Artifacts are trusted input: load only files you "
    "created.";

constexpr const char* CHECKSUM_DOC =
    "_artifact_checksum($self)\n--\n\n"
    "A deterministic SHA-256 content digest of everything save would persist, without writing a file.";

}  // namespace

// Creates the class without its members; register_street_methods adds them to the returned object.
// The signature is parsed first, so it is ready before Python can call the constructor. The 16 is
// construct's parameter count and changes with it.
StreetClass make_street_class(nb::module_& module) {
    // Parses the signature the constructor binds its arguments by.
    method_detail::prepared<&construct>(CONSTRUCTOR_DOC, false, 16, &method_detail::function_entry<&construct>);
    // The class is final, which fits new_street_network ignoring the type it is passed: no
    // subclass can expect an instance of its own.
    return StreetClass(module, "StreetNetwork", nb::is_final(), nb::type_slots(STREET_SLOTS), CONSTRUCTOR_DOC);
}

// The short lambdas return by value, since the SharedStreets they read through is a temporary that
// ends with the return statement.
void register_street_methods(StreetClass& cls) {
    cls.def_prop_ro(
        "vertex_count", [](StreetNetworkObject& self) { return SharedStreets(self)->graph.vertex_count(); },
        "The number of street vertices.");
    cls.def_prop_ro(
        "edge_count", [](StreetNetworkObject& self) { return SharedStreets(self)->graph.edge_count(); },
        "The number of street edges.");
    cls.def_prop_ro(
        "mapped", [](StreetNetworkObject& self) { return SharedStreets(self)->graph.is_mapped(); },
        "Whether the street arrays are memory-mapped views of the artifact.");
    cls.def_prop_ro(
        "_streets_bytes_read", [](StreetNetworkObject& self) { return SharedStreets(self)->streets_bytes_read; },
        "How many bytes of the street section the load read.");
    cls.def_prop_ro("_coordinates", &coordinates,
                    "The stored geometry coordinates as (longitude, latitude) pairs, in storage order.");
    cls.def_prop_ro("_coordinate_bounds", &coordinate_bounds,
                    "(west, south, east, north) over the stored coordinates, or None without coordinates.");
    cls.def_prop_ro("_coordinate_elevations", &coordinate_elevations,
                    "The elevations of the stored coordinates, or None without elevations.");
    cls.def_prop_ro(
        "_car_attributes",
        [](StreetNetworkObject& self) { return streets::car_attribute_lists(SharedStreets(self)->graph); },
        "(speeds_kmph per adjacency slot, junction codes as bytes), or None without car attributes.");
    cls.def_prop_ro("elevation_metadata", &elevation_metadata,
                    "The provenance of the elevations as a dict (source, sampling_interval, nodata_policy, "
                    "coverage, inferred_edges), or None without elevations.");
    def_method<&street_edge_layer>(
        cls,
        "_street_edge_layer($self)\n--\n\n"
        "Per edge, in the graph's edge order: (longitudes, latitudes, length_m, highway or None, "
        "(forward_access, reverse_access) or None).");
    def_method<&save>(cls, SAVE_DOC);
    def_static<&load>(cls, LOAD_DOC);
    def_method<&artifact_checksum>(cls, CHECKSUM_DOC);
}

}  // namespace tarnio::binding
