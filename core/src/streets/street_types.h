#pragma once
// Plain records of the street graph: snaps, stop links in the caller's and
// the graph's form, and the optional attribute groups.
#include <cstdint>
#include <optional>
#include <vector>

#include "graph_search/graph_ids.h"
#include "timetable/ids.h"

namespace tarnio::streets {

// A point snapped onto an edge. fraction runs over the edge's cumulative
// metres (0 at its first coordinate, the from-vertex end; 1 at its last);
// distance is the metres from the point to the edge, or a stop link's
// connector metres.
struct Snap {
    double fraction = 0.0;
    double distance = 0.0;
    EdgeIdx edge;

    friend bool operator==(const Snap&, const Snap&) = default;
};

}  // namespace tarnio::streets

namespace tarnio::graph {

// A stop-to-street connector as the caller gives it; edge is a position in
// the caller's edge list.
struct StopLink {
    StopIdx stop;
    std::uint32_t edge = 0;
    double fraction = 0.0;
    double connector = 0.0;
};

// A stop link in the graph's numbering, with the edge's endpoints.
struct StoredLink {
    StopIdx stop;
    std::uint32_t edge = 0;
    double fraction = 0.0;
    double connector = 0.0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;

    friend bool operator==(const StoredLink&, const StoredLink&) = default;
};

// Per-edge inputs of a multimodal graph, in the caller's edge numbering.
// Forward runs from the edge's from-vertex to its to-vertex.
struct MultimodalCarInput {
    std::vector<float> speeds_forward;
    std::vector<float> speeds_reverse;
    std::vector<std::uint8_t> junctions_forward;
    std::vector<std::uint8_t> junctions_reverse;
};

struct MultimodalEdgeInput {
    std::vector<std::uint8_t> edge_highway;
    std::vector<std::uint8_t> edge_surface;
    std::vector<std::uint8_t> edge_smoothness;
    std::vector<std::uint16_t> edge_flags;
    std::vector<std::uint8_t> access_forward;
    std::vector<std::uint8_t> access_reverse;
    std::vector<std::uint8_t> facility_forward;
    std::vector<std::uint8_t> facility_reverse;
    std::optional<MultimodalCarInput> car;
};

// Class-table sizes of the attribute group.
inline constexpr std::uint8_t HIGHWAY_CLASSES = 27;
inline constexpr std::uint8_t SURFACE_CLASSES = 17;
inline constexpr std::uint8_t SMOOTHNESS_CLASSES = 9;
inline constexpr std::uint8_t MAX_JUNCTION_CODE = 4;

// The longest edge a graph holds, in metres: walked at 3.6 km/h (1 m/s, the
// slowest street mode) it takes 4294967000 ms, just under the 2**32 - 1 ms
// that no arc cost reaches. A longer edge would be walkable over the
// walking graph and untimeable in a street profile, so it is refused.
inline constexpr std::uint32_t MAX_EDGE_METERS = 4294967;

// Mode permissions and classes: per slot (2E) and per edge (E).
struct StreetAttributes {
    std::vector<std::uint8_t> adj_access;
    std::vector<std::uint8_t> adj_facility;
    std::vector<std::uint8_t> edge_highway;
    std::vector<std::uint8_t> edge_surface;
    std::vector<std::uint8_t> edge_smoothness;
    std::vector<std::uint16_t> edge_flags;

    friend bool operator==(const StreetAttributes&, const StreetAttributes&) = default;
};

// Car speeds (km/h) and junction codes per slot.
struct CarAttributes {
    std::vector<float> speeds;
    std::vector<std::uint8_t> junctions;

    friend bool operator==(const CarAttributes&, const CarAttributes&) = default;
};

// An edge of the caller's input.
struct EdgeInput {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    double length = 0.0;
};

// (vertex, link index) pair of the vertex-to-link table.
struct VertexLink {
    std::uint32_t vertex = 0;
    std::uint32_t link = 0;

    friend auto operator<=>(const VertexLink&, const VertexLink&) = default;
};

}  // namespace tarnio::graph
