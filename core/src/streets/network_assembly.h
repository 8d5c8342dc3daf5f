/*
 * Fills a StreetNetwork piece by piece: empty() gives a default one, the accessors hand out its
 * members by reference, and set_links stores the stop links with the tables derived from them. The
 * caller must set the adjacency offsets before set_links, because the per-vertex starts are sized
 * from them.
 */
#pragma once
// Private assembly of a StreetNetwork from owned or mapped arrays, shared by
// construction and restoration.
#include "streets/street_network.h"

namespace tarnio::graph {

struct NetworkAssembly {
    static StreetNetwork empty() { return StreetNetwork(); }
    // Needs the adjacency offsets in place (for the vertex count).
    static StreetNetwork& set_links(StreetNetwork& network, std::vector<StoredLink> links) {
        // Built first, while `links` still holds its elements; the move at the end of this method
        // empties it.
        network.stop_links_.vertex_links = build_vertex_links(links);
        // Reads the vertex links stored just above, so these two assignments can't change places.
        network.stop_links_.vertex_starts =
            vertex_link_starts(network.stop_links_.vertex_links, network.vertex_count());
        network.stop_links_.links = std::move(links);
        return network;
    }
    // Direct access to the members, for construction and restoration only.
    static auto& adjacency_offsets(StreetNetwork& n) { return n.adjacency_offsets_; }
    // Like its neighbours, returns an alias of the member: assigning through it changes the
    // network in place, and the tables set_links derived are not rebuilt.
    static auto& slot_targets(StreetNetwork& n) { return n.slot_targets_; }
    static auto& slot_meters(StreetNetwork& n) { return n.slot_meters_; }
    static auto& slot_edges(StreetNetwork& n) { return n.slot_edges_; }
    static auto& edge_endpoints(StreetNetwork& n) { return n.edge_endpoints_; }
    static auto& edge_lengths(StreetNetwork& n) { return n.edge_lengths_; }
    static auto& coordinate_offsets(StreetNetwork& n) { return n.coordinate_offsets_; }
    static auto& longitudes(StreetNetwork& n) { return n.longitudes_; }
    static auto& latitudes(StreetNetwork& n) { return n.latitudes_; }
    static auto& cumulative_meters(StreetNetwork& n) { return n.cumulative_meters_; }
    static auto& index_boxes(StreetNetwork& n) { return n.index_boxes_; }
    static auto& index_payload(StreetNetwork& n) { return n.index_payload_; }
    static auto& index_level_starts(StreetNetwork& n) { return n.index_level_starts_; }
    static auto& backing(StreetNetwork& n) { return n.backing_; }
    static auto& attributes(StreetNetwork& n) { return n.attributes_; }
    static auto& car(StreetNetwork& n) { return n.car_; }
    static auto& elevations(StreetNetwork& n) { return n.elevations_; }
};

}  // namespace tarnio::graph
