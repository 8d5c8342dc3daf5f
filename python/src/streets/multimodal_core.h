#pragma once
// The multimodal street payload (the union graph the package's OpenStreetMap
// extraction produces) validated and built into a graph with its elevation
// provenance: shared by TransportNetwork.set_multimodal_streets and the
// StreetNetwork constructor.
#include <optional>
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

}  // namespace tarnio::streets
