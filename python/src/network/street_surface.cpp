// The walking street graph on the network: its install from the street
// payload, the extras installed on it, and the getters and export layers
// the Python layer draws and pins cached arrays with. Installers take the
// network exclusively and hold the interpreter lock (they only validate and
// store arrays) but for the graph's build and the hierarchy, which run
// without it; getters and layers take it shared.
#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/stop_ids.h"
#include "network/network_class.h"
#include "network/street_arguments.h"
#include "runtime/network/street_install.h"
#include "streets/street_values.h"

namespace nb = nanobind;

namespace tarnio::binding {

// Reads (stop_id, edge, fraction, connector_m). The stop stays a text id, because the conversion
// sees a single tuple and has no network to look the stop up in.
template <>
struct Converter<network::StopLinkRow> {
    static network::StopLinkRow convert(nb::handle item) {
        const TupleFields fields(item, 4);
        return {to_text(fields[0]), to_u32(fields[1]), to_f64(fields[2]), to_f64(fields[3])};
    }
};

namespace {

// Works in two steps, build then install, under one exclusive hold of the network, so no other
// call can change it between them. If the build throws, whether on bad input or on an interrupt,
// the install is not reached and the former graph stays.
void set_street_network(const ExclusiveNetwork& net, std::uint32_t vertex_count,
                        const std::vector<graph::EdgeInput>& edges, const std::vector<std::uint32_t>& coordinate_offsets,
                        const std::vector<double>& longitudes, const std::vector<double>& latitudes,
                        const std::vector<network::StopLinkRow>& stop_links) {
    // The fields are filled by position, and longitudes and latitudes have the same type, so
    // swapping them would still compile. The offsets hold one entry more than there are edges:
    // with [0, 2, 5], edge 0 has coordinates 0 and 1, and edge 1 has coordinates 2 to 4.
    const network::StreetPayload payload{vertex_count, edges, coordinate_offsets, longitudes, latitudes};
    // The build takes seconds on a city's streets: it runs without the
    // interpreter lock, stoppable by Ctrl-C, and only a finished graph is
    // installed.
    graph::StreetNetwork built =
        run_cancellable([&] { return network::built_street_network(*net, payload, stop_links); });
    // The finished graph is moved in, and built must not be used afterwards.
    network::install_built_streets(*net, std::move(built));
}

// Needs a walking network to attach to, so it comes after set_street_network; installing streets
// again drops the elevations, and they have to be attached anew. The vector is taken by value so
// that it can be moved on without a second copy.
void install_elevations(const ExclusiveNetwork& net, std::vector<float> elevations) {
    network::install_elevations(*net, std::move(elevations));
}

// The adjacency arrays have two entries per edge and the edge arrays one: 10 edges take 20 access
// and 20 facility bytes, but 10 of each class code and 10 flags.
void install_street_attributes(const ExclusiveNetwork& net, std::vector<std::uint8_t> adj_access,
                               std::vector<std::uint8_t> adj_facility, std::vector<std::uint8_t> edge_highway,
                               std::vector<std::uint8_t> edge_surface, std::vector<std::uint8_t> edge_smoothness,
                               std::vector<std::uint16_t> edge_flags) {
    // The six arrays are matched by position. Five of them share one type, so the compiler does
    // not notice if two change places.
    network::install_street_attributes(
        *net, graph::StreetAttributes{std::move(adj_access), std::move(adj_facility), std::move(edge_highway),
                                      std::move(edge_surface), std::move(edge_smoothness), std::move(edge_flags)});
}

// The hierarchy is built first and installed only once the build was not
// interrupted: a Ctrl-C during the build leaves the walking graph as it was;
// one during the install (its buckets) surfaces once the call has returned.
void install_walking_hierarchy(const ExclusiveNetwork& net) {
    // This reference stays in use while the interpreter lock is released, both in the build and in
    // the install. The exclusive hold on the network keeps other calls from replacing or reading
    // the graph in that time.
    graph::StreetNetwork& walking = network::modifiable_streets(*net);
    ch::ContractionHierarchy hierarchy = run_cancellable([&] { return network::walking_hierarchy(walking); });
    // From here to the end of the function no Python object may be touched. The lock is taken
    // again when this object is destroyed on return, also when the install throws.
    const nb::gil_scoped_release unlocked;
    walking.install_hierarchy_from(std::move(hierarchy));
}

// An empty optional reaches Python as None through the nanobind/stl/optional.h caster, so None
// tells a missing network from a count of 0.
std::optional<std::size_t> street_descriptor_count(const SharedNetwork& net) {
    return network::street_descriptor_count(*net);
}

// Gives the lengths that arrays for the two installers above must have: access and facility bytes
// go by slots, the edge arrays by edges, and the elevations by coordinates.
nb::object street_attribute_shape(const SharedNetwork& net) {
    const auto shape = network::street_attribute_shape(*net);
    if (!shape) return nb::none();
    const auto& [slots, edges, coordinates] = *shape;
    return nb::make_tuple(slots, edges, coordinates);
}

// Copies the values into a new Python object, so the result stays valid after the network is
// changed. The length is passed explicitly, so zero bytes within the data do not cut it short.
nb::bytes as_bytes(const std::vector<std::uint8_t>& values) {
    return nb::bytes(reinterpret_cast<const char*>(values.data()), values.size());
}

// Returns the arrays in the order install_street_attributes takes them.
nb::object street_attributes(const SharedNetwork& net) {
    // The network has to be tested first, since the attributes can be asked for only on one that
    // exists. Python sees None in both cases.
    if (!net->streets || !net->streets->attributes()) return nb::none();
    const graph::StreetAttributes& a = *net->streets->attributes();
    nb::list flags;
    // The flags are 16 bits wide and do not fit the one-byte-per-value form of as_bytes, so they
    // go out as a list of integers.
    for (const std::uint16_t flag : a.edge_flags) flags.append(flag);
    return nb::make_tuple(as_bytes(a.adj_access), as_bytes(a.adj_facility), as_bytes(a.edge_highway),
                          as_bytes(a.edge_surface), as_bytes(a.edge_smoothness), flags);
}

nb::object street_elevations(const SharedNetwork& net) {
    if (!net->streets || !net->streets->elevations()) return nb::none();
    nb::list values;
    // Widening a float to a double is exact, so Python gets the stored value, not the decimal it
    // was given as: 0.1 comes back as about 0.100000001. An unknown elevation stays NaN.
    for (const float e : *net->streets->elevations()) values.append(double{e});
    return values;
}

// Reads the walking graph even when a multimodal network is installed; street_edge_layer takes the
// multimodal one in that case. Edge numbers from one layer are therefore not to be used with the
// other.
nb::list walking_edge_layer(const SharedNetwork& net) { return streets::edge_rows(net->installed_streets()); }

nb::list street_edge_layer(const SharedNetwork& net) { return streets::edge_rows(network::street_surface(*net)); }

// Gives one row per stop link, with the internal stop index replaced by the public id. The
// position is that of the link point on the street, and the connector is the distance from there
// to the stop.
nb::list connector_layer(const SharedNetwork& net) {
    PublicStopIds ids(*net);
    nb::list rows;
    for (const graph::ConnectorRow& row : net->installed_streets().connector_layer())
        rows.append(nb::make_tuple(ids(row.stop), row.connector, row.longitude, row.latitude));
    return rows;
}

// Registered as a property and not through def_method, so it gets the bare object and has to take
// the shared hold itself. The hold lasts to the end of the function, past the last read of the
// bounds.
nb::object coordinate_bounds(NetworkObject& self) {
    const SharedNetwork net(self);
    const auto bounds = network::street_coordinate_bounds(*net);
    if (!bounds) return nb::none();
    const auto& [west, south, east, north] = *bounds;
    return nb::make_tuple(west, south, east, north);
}

constexpr const char* SET_STREET_NETWORK_DOC =
    "set_street_network($self, vertex_count, edges, coordinate_offsets, longitudes, latitudes, stop_links)\n--\n\n"
    "Install the walking street network, replacing the installed one with its elevations, attributes and "
    "walking hierarchy.\n\n"
    "`edges` lists (from_vertex, to_vertex, length_m) per undirected edge; the geometry of edge i is "
    "longitudes/latitudes[coordinate_offsets[i]:coordinate_offsets[i + 1]] in degrees (EPSG:4326). "
    "`stop_links` lists (stop_id, edge, fraction, connector_m): the point at that fraction of the edge's length "
    "and the straight-line metres from the stop to it. ULTRA and McULTRA shortcut sets, computed over the old "
    "network, are dropped. Build the payload with tarnio.streets.walking_streets.";

constexpr const char* INSTALL_ELEVATIONS_DOC =
    "_install_elevations($self, elevations)\n--\n\n"
    "Attach one elevation in metres per stored coordinate of the walking network (NaN where unknown).";

constexpr const char* INSTALL_STREET_ATTRIBUTES_DOC =
    "_install_street_attributes($self, adj_access, adj_facility, edge_highway, edge_surface, edge_smoothness, "
    "edge_flags)\n--\n\n"
    "Attach the street attribute group to the walking network: access and facility bytes per adjacency slot "
    "(two per edge), highway, surface and smoothness class codes and flags per edge.";

}  // namespace

// Functions given to def_method receive the network already borrowed, shared or exclusive by their
// first parameter. The properties further down receive a NetworkObject and borrow it in their own
// bodies.
void register_street_surface(NetworkClass& cls) {
    def_method<&set_street_network>(cls, SET_STREET_NETWORK_DOC);
    def_method<&install_elevations>(cls, INSTALL_ELEVATIONS_DOC);
    def_method<&install_street_attributes>(cls, INSTALL_STREET_ATTRIBUTES_DOC);
    def_method<&install_walking_hierarchy>(
        cls,
        "install_walking_hierarchy($self)\n--\n\n"
        "Precompute a contraction hierarchy over the walking network, replacing any earlier one; walking access "
        "searches then run on it with the same results.");
    def_method<&street_descriptor_count>(
        cls,
        "_street_descriptor_count($self)\n--\n\n"
        "The number of street arrays saving writes for the walking network, or None without one.");
    def_method<&street_attribute_shape>(
        cls,
        "_street_attribute_shape($self)\n--\n\n"
        "(adjacency_slots, edges, coordinates) of the walking network, or None without one.");
    def_method<&street_attributes>(
        cls,
        "_street_attributes($self)\n--\n\n"
        "(adj_access, adj_facility, edge_highway, edge_surface, edge_smoothness, edge_flags) of the walking "
        "network, or None without attributes.");
    def_method<&street_elevations>(
        cls,
        "_street_elevations($self)\n--\n\n"
        "The elevations of the walking network's coordinates, or None without elevations.");
    def_method<&walking_edge_layer>(
        cls,
        "_walking_edge_layer($self)\n--\n\n"
        "Per edge of the walking network, in its own edge order: (longitudes, latitudes, length_m, highway or "
        "None, (forward_access, reverse_access) or None).");
    def_method<&street_edge_layer>(
        cls,
        "_street_edge_layer($self)\n--\n\n"
        "The edge rows of the multimodal street network when one is installed, else of the walking network.");
    def_method<&connector_layer>(
        cls,
        "_connector_layer($self)\n--\n\n"
        "Per stop link of the walking network: (stop_id, connector_m, longitude, latitude) of the link point.");
    cls.def_prop_ro(
        "has_walking_hierarchy",
        [](NetworkObject& self) {
            // The temporary hold lasts until the end of this statement, which is enough because a
            // plain value is returned; a reference into the network would outlive the hold.
            return network::has_walking_hierarchy(*SharedNetwork(self));
        },
        "Whether the walking network carries a contraction hierarchy.");
    // Python code that keeps arrays drawn from the streets can compare this number with the one it
    // saw when it made them: a different number means that the arrays belong to a replaced
    // network.
    cls.def_prop_ro(
        "_streets_generation", [](NetworkObject& self) { return SharedNetwork(self)->streets_generation; },
        "Counter raised by every street network install.");
    cls.def_prop_ro(
        "_final_egress_cache",
        [](NetworkObject& self) {
            // The hold needs a name here: cache refers into the network and is read in a later
            // statement, by which time a temporary hold would have been given up.
            const SharedNetwork net(self);
            const points::FinalEgressCache& cache = net->final_egress_cache();
            return nb::make_tuple(cache.table_count(), cache.bytes());
        },
        "(tables, bytes) of the final egress tables door-to-door queries have cached, the bytes counting the "
        "stop locations kept beside them.");
    cls.def_prop_ro(
        "_walking_edge_count",
        [](NetworkObject& self) { return SharedNetwork(self)->installed_streets().edge_count(); },
        "The number of edges of the walking network.");
    // Equals _walking_edge_count while no multimodal network is installed, and matches the number
    // of rows street_edge_layer draws.
    cls.def_prop_ro(
        "_street_edge_count",
        [](NetworkObject& self) { return network::street_surface(*SharedNetwork(self)).edge_count(); },
        "The number of edges of the multimodal street network when one is installed, else of the walking "
        "network.");
    cls.def_prop_ro("_street_coordinate_bounds", &coordinate_bounds,
                    "(west, south, east, north) in degrees over the walking network's coordinates, or None.");
}

}  // namespace tarnio::binding
