#pragma once
// The multimodal street payload (the union graph the package's OpenStreetMap
// extraction produces) validated and built into a graph with its elevation
// provenance: shared by TransportNetwork.set_multimodal_streets and the
// StreetNetwork constructor.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/network/street_install.h"
#include "streets/elevation_meta.h"
#include "streets/street_network.h"

namespace tarnio::streets {

struct MultimodalPayload {
    network::StreetPayload streets;
    // The eight per-edge attribute arrays and the optional car arrays.
    graph::MultimodalEdgeInput attributes;
    // One elevation per input coordinate, with its provenance: both or neither.
    std::optional<std::vector<float>> coordinate_elevations;
    std::optional<ElevationMeta> elevation_metadata;
};

struct MultimodalCore {
    graph::StreetNetwork graph;
    std::optional<ElevationMeta> elevation;
};

// The graph of the payload, checks in a fixed order: elevations and their
// metadata together, the stored coordinate ranges, the graph's own checks
// (attribute, car and elevation shapes first), then the metadata against
// the built graph. ValueError (StreetError) with the first fault.
MultimodalCore build_multimodal_core(MultimodalPayload payload);

using EdgeBytes = std::vector<std::uint8_t>;

// The payload of the sixteen arguments both classes take for it, in their
// published order.
MultimodalPayload multimodal_payload(std::uint32_t vertex_count, std::span<const graph::EdgeInput> edges,
                                     std::span<const std::uint32_t> coordinate_offsets,
                                     std::span<const double> longitudes, std::span<const double> latitudes,
                                     EdgeBytes edge_highway, EdgeBytes edge_surface, EdgeBytes edge_smoothness,
                                     std::vector<std::uint16_t> edge_flags, EdgeBytes access_forward,
                                     EdgeBytes access_reverse, EdgeBytes facility_forward, EdgeBytes facility_reverse,
                                     std::optional<std::vector<float>> coordinate_elevations,
                                     std::optional<ElevationMeta> elevation_metadata,
                                     std::optional<graph::MultimodalCarInput> car_attributes);

}  // namespace tarnio::streets
