/*
 * Packs the flat constructor arguments into one payload and turns that payload into a graph with
 * its elevation provenance. The edge and coordinate arrays arrive as spans over the caller's
 * storage, which must stay alive until the build returns. The attribute arrays and elevations are
 * owned and moved along, so a payload serves one build.
 */
#include "streets/multimodal_core.h"

#include <utility>

#include "support/errors.h"

namespace tarnio::streets {

MultimodalCore build_multimodal_core(MultimodalPayload payload) {
    // Elevations without metadata compare true with false and throw; both absent compare equal and
    // pass.
    if (payload.coordinate_elevations.has_value() != payload.elevation_metadata.has_value())
        throw ValueError("coordinate_elevations and elevation_metadata go together: pass both or neither");
    network::check_street_payload(payload.streets);
    // This reference stays valid below, since only other members of the payload are moved out.
    const network::StreetPayload& s = payload.streets;
    graph::StreetNetwork graph = graph::StreetNetwork::new_multimodal(
        s.vertex_count, 0, s.edges, s.coordinate_offsets, s.longitudes, s.latitudes, {},
        std::move(payload.attributes), std::move(payload.coordinate_elevations));
    // The metadata is checked against the edge count, which exists only once the graph is built,
    // so this fault surfaces last.
    if (payload.elevation_metadata) {
        if (const auto fault = check_elevation_meta(*payload.elevation_metadata, graph.edge_count()))
            throw ValueError(*fault);
    }
    return MultimodalCore{std::move(graph), std::move(payload.elevation_metadata)};
}

MultimodalPayload multimodal_payload(std::uint32_t vertex_count, std::span<const graph::EdgeInput> edges,
                                     std::span<const std::uint32_t> coordinate_offsets,
                                     std::span<const double> longitudes, std::span<const double> latitudes,
                                     EdgeBytes edge_highway, EdgeBytes edge_surface, EdgeBytes edge_smoothness,
                                     std::vector<std::uint16_t> edge_flags, EdgeBytes access_forward,
                                     EdgeBytes access_reverse, EdgeBytes facility_forward, EdgeBytes facility_reverse,
                                     std::optional<std::vector<float>> coordinate_elevations,
                                     std::optional<ElevationMeta> elevation_metadata,
                                     std::optional<graph::MultimodalCarInput> car_attributes) {
    // Seven of these arrays share the type EdgeBytes, so two swapped by mistake would still
    // compile.
    return MultimodalPayload{
        network::StreetPayload{vertex_count, edges, coordinate_offsets, longitudes, latitudes},
        graph::MultimodalEdgeInput{std::move(edge_highway), std::move(edge_surface), std::move(edge_smoothness),
                                   std::move(edge_flags), std::move(access_forward), std::move(access_reverse),
                                   std::move(facility_forward), std::move(facility_reverse),
                                   std::move(car_attributes)},
        std::move(coordinate_elevations), std::move(elevation_metadata)};
}

}  // namespace tarnio::streets
