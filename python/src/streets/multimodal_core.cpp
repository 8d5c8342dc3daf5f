#include "streets/multimodal_core.h"

#include <utility>

#include "support/errors.h"

namespace tarnio::streets {

MultimodalCore build_multimodal_core(MultimodalPayload payload) {
    if (payload.coordinate_elevations.has_value() != payload.elevation_metadata.has_value())
        throw ValueError("coordinate_elevations and elevation_metadata go together: pass both or neither");
    network::check_street_payload(payload.streets);
    const network::StreetPayload& s = payload.streets;
    graph::StreetNetwork graph = graph::StreetNetwork::new_multimodal(
        s.vertex_count, 0, s.edges, s.coordinate_offsets, s.longitudes, s.latitudes, {},
        std::move(payload.attributes), std::move(payload.coordinate_elevations));
    if (payload.elevation_metadata) {
        if (const auto fault = check_elevation_meta(*payload.elevation_metadata, graph.edge_count()))
            throw ValueError(*fault);
    }
    return MultimodalCore{std::move(graph), std::move(payload.elevation_metadata)};
}

}  // namespace tarnio::streets
