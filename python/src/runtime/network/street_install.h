#pragma once
// Installing the walking street graph on a network and attaching its
// extras (elevations, the attribute group), plus the shape values the
// Python layer reads back. Python-free: the binding converts the payload
// and borrows the network; these functions validate and swap.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/network/transport_network.h"
#include "streets/street_network.h"

namespace tarnio::network {

// One stop link of the payload: the stop as a caller names it, the edge in
// the payload's numbering, the fraction along it and the connector metres.
struct StopLinkRow {
    std::string stop;
    std::uint32_t edge = 0;
    double fraction = 0.0;
    double connector = 0.0;
};

// The street arrays of the payload, read in place.
struct StreetPayload {
    std::uint32_t vertex_count = 0;
    std::span<const graph::EdgeInput> edges;
    std::span<const std::uint32_t> coordinate_offsets;
    std::span<const double> longitudes;
    std::span<const double> latitudes;
};

// Resolves every link (KeyError for an unknown stop, ValueError for a stop
// without a coordinate) before any array is looked at.
std::vector<graph::StopLink> resolve_stop_links(const TransportNetwork& net, std::span<const StopLinkRow> rows);

// Refuses, before anything is built, a vertex count the machine cannot
// hold (MemoryError), a coordinate the graph cannot store as given
// (ValueError naming its array and position) and a geometry whose
// densified coordinates the machine cannot hold (ValueError).
void check_street_payload(const StreetPayload& payload);

// Builds the graph and, only when it builds, replaces the installed one,
// raises the street generation and drops the shortcut sets computed over
// the old graph. A failure leaves the network as it was. The stop links are
// resolved and checked first, so a link error wins over any array error
// even when the link comes last; then a vertex count the machine cannot
// hold is a MemoryError, a coordinate the graph cannot store as given a
// ValueError naming its array and position, both before anything is built.
void install_street_network(TransportNetwork& net, const StreetPayload& payload, std::span<const StopLinkRow> rows);

// The two halves of install_street_network: the graph built and checked as
// described there (reading `net`, changing nothing), then its install. A
// build interrupted between them leaves the network as it was.
graph::StreetNetwork built_street_network(const TransportNetwork& net, const StreetPayload& payload,
                                          std::span<const StopLinkRow> rows);
void install_built_streets(TransportNetwork& net, graph::StreetNetwork graph);

// Replaces the multimodal graph with `graph` (built by the caller), its
// elevation provenance and modes, raises the street generation, and drops
// everything derived from the old graph: the stop links, the mode and
// carriage transfer sets and the compiled profiles.
void install_multimodal_streets(TransportNetwork& net, graph::StreetNetwork graph,
                                std::optional<streets::ElevationMeta> elevation, std::vector<std::string> modes);

// The installed walking graph, for the installers that change it in place.
graph::StreetNetwork& modifiable_streets(TransportNetwork& net);

void install_elevations(TransportNetwork& net, std::vector<float> elevations);
void install_street_attributes(TransportNetwork& net, graph::StreetAttributes attributes);

// Contracts the walking graph on the calling thread (stoppable through its
// stop flag, support/cancellation.h); StreetNetwork::install_hierarchy_from
// then installs it with its buckets. Heavy: callers release the
// interpreter lock around it.
ch::ContractionHierarchy walking_hierarchy(const graph::StreetNetwork& walking);

// Both steps at once, replacing any earlier hierarchy.
void install_walking_hierarchy(graph::StreetNetwork& walking);

// A walking graph is installed and carries a contraction hierarchy.
bool has_walking_hierarchy(const TransportNetwork& net);

// The multimodal graph when one is installed, else the walking graph.
const graph::StreetNetwork& street_surface(const TransportNetwork& net);

// Arrays saving writes for the walking graph; none without one.
std::optional<std::size_t> street_descriptor_count(const TransportNetwork& net);

// (adjacency slots, edges, coordinates) of the walking graph.
using AttributeShape = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>;
std::optional<AttributeShape> street_attribute_shape(const TransportNetwork& net);

// (west, south, east, north) degrees over the stored coordinates.
using Bounds = std::tuple<double, double, double, double>;
std::optional<Bounds> street_coordinate_bounds(const TransportNetwork& net);

}  // namespace tarnio::network
