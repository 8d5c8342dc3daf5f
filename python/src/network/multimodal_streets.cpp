// The multimodal union street graph on the network: its install from the
// union payload and the getters over it. The installer takes the network
// exclusively before it converts its arguments and holds the interpreter
// lock but for the graph's build; the getters take it shared.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "network/network_class.h"
#include "network/street_arguments.h"
#include "streets/multimodal_arguments.h"
#include "streets/street_values.h"
#include "runtime/artifact/container.h"
#include "runtime/artifact/network_artifact.h"
#include "runtime/artifact/street_section.h"
#include "runtime/network/street_install.h"
#include "streets/elevation_dict.h"
#include "streets/multimodal_core.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the new graph completely before touching the installed one, so a build that throws or is
// interrupted leaves the old graph, elevations and modes in place. The cached final egress is gone
// even then, because taking the network exclusively drops it. The exclusive borrow lasts for the
// whole call, so other Python threads that run during the build cannot query or change the
// network.
void set_multimodal_streets(const ExclusiveNetwork& net, std::vector<std::string> modes, std::uint32_t vertex_count,
                            const std::vector<graph::EdgeInput>& edges,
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
        // The per-edge arrays, elevations and car attributes are moved into the payload to avoid
        // copying a whole city's data. They are spent afterwards, so the lambda can run only once
        // and nothing below may read them. The edges and coordinate arrays came in by const
        // reference and stay untouched.
        return streets::build_multimodal_core(streets::multimodal_payload(
            vertex_count, edges, coordinate_offsets, longitudes, latitudes, std::move(edge_highway),
            std::move(edge_surface), std::move(edge_smoothness), std::move(edge_flags), std::move(access_forward),
            std::move(access_reverse), std::move(facility_forward), std::move(facility_reverse),
            std::move(coordinate_elevations), std::move(elevation_metadata), std::move(car_attributes)));
    });
    // Graph, elevations and modes are handed over in one call, so that the three describe the same
    // payload. The modes play no part in the build and are moved only here.
    network::install_multimodal_streets(*net, std::move(core.graph), std::move(core.elevation), std::move(modes));
}

// The CRC-32 of the bytes saving writes for the multimodal graph's street
// block, encoded straight from the graph's arrays.
nb::object multimodal_checksum(NetworkObject& self) {
    // The guard stays alive until the function returns, since the view and the encoding read the
    // network's own arrays.
    const SharedNetwork net(self);
    const auto view = artifact::multimodal_view(*net);
    if (!view) return nb::none();
    const auto encoded = artifact::encode_streets(*view);
    // encode_streets returns a pair, and the checksum covers its second member alone.
    return nb::int_(artifact::crc32(encoded.second));
}

// Only a missing graph is answered here; a graph without car attributes is left to
// car_attribute_lists.
nb::object multimodal_car_attributes(NetworkObject& self) {
    const SharedNetwork net(self);
    if (!net->multimodal) return nb::none();
    return streets::car_attribute_lists(*net->multimodal);
}

// The offsets need one entry more than there are edges: offsets 0, 2, 5 give edge 0 the points 0
// and 1, and edge 1 the points 2 to 4. Mode bits add up, so an access byte of 3 allows walking (1)
// and cycling (2) in that direction, and 0 allows none of the modes.
constexpr const char* SET_MULTIMODAL_STREETS_DOC =
    "set_multimodal_streets($self, modes, vertex_count, edges, coordinate_offsets, longitudes, latitudes, "
    "edge_highway, edge_surface, edge_smoothness, edge_flags, access_forward, access_reverse, facility_forward, "
    "facility_reverse, coordinate_elevations=None, elevation_metadata=None, car_attributes=None)\n--\n\n"
    "Install the multimodal street network (walking, cycling, e-scooter, wheelchair and car), replacing the "
    "installed one with its elevations and modes.\n\n"
    "`modes` names the modes the payload was extracted for; it is stored and returned by street_modes. `edges` "
    "lists (from_vertex, to_vertex, length_m); the geometry of edge i is "
    "longitudes/latitudes[coordinate_offsets[i]:coordinate_offsets[i + 1]] in degrees (EPSG:4326). Per edge: "
    "highway (below 27), surface (below 17) and smoothness (below 9) class codes, flags, the mode bits allowed "
    "from->to and to->from (1 walk, 2 cycle, 4 e-scooter, 8 car, 16 wheelchair) and the facility bytes of both "
    "directions. `coordinate_elevations` (one per coordinate, NaN where unknown) and `elevation_metadata` "
    "(source, sampling_interval, nodata_policy, coverage, inferred_edges) come together; `car_attributes` is "
    "(speeds_forward_kmph, speeds_reverse_kmph, junctions_forward, junctions_reverse) per edge. Stops link to "
    "the network per mode on first use; mode and carriage transfer sets are dropped. Build the payload with "
    "tarnio.streets.multimodal_streets.";

}  // namespace

void register_multimodal_streets(NetworkClass& cls) {
    def_method<&set_multimodal_streets>(cls, SET_MULTIMODAL_STREETS_DOC);
    // The temporary guard lives to the end of the full expression, so the flag is read under the
    // shared borrow and leaves as a plain bool.
    cls.def_prop_ro(
        "has_multimodal_streets", [](NetworkObject& self) { return SharedNetwork(self)->multimodal.has_value(); },
        "Whether a multimodal street network is installed.");
    // The lambda's deduced return type is a value, so the modes are copied while the borrow is
    // held. Returning a reference would let the caller read them after the borrow had ended.
    cls.def_prop_ro(
        "street_modes", [](NetworkObject& self) { return SharedNetwork(self)->multimodal_modes; },
        "The modes the multimodal street network was extracted for, or None before it is installed.");
    cls.def_prop_ro("_multimodal_checksum", &multimodal_checksum,
                    "CRC-32 of the multimodal street network as saving encodes it, or None without one.");
    cls.def_prop_ro("_multimodal_car_attributes", &multimodal_car_attributes,
                    "(speeds_kmph per adjacency slot, junction codes as bytes) of the multimodal street network, "
                    "or None without one or without car attributes.");
    // Reads the elevations directly and not through the graph, so having no graph and having a
    // graph without elevations both give None.
    cls.def_prop_ro(
        "multimodal_elevation_metadata",
        [](NetworkObject& self) -> nb::object {
            // A named guard, unlike the temporaries above, because the network is read twice: one
            // borrow covers both the test and the conversion.
            const SharedNetwork net(self);
            if (!net->elevation) return nb::none();
            return streets::elevation_dict(*net->elevation);
        },
        "The provenance of the multimodal street network's elevations as a dict (source, sampling_interval, "
        "nodata_policy, coverage, inferred_edges), or None.");
}

}  // namespace tarnio::binding
