#pragma once
// The STREETS section: the raw arrays of a street graph, each 8-byte
// aligned within its block and described by an ArrayDescriptor, so that a
// memory-mapped load can use the core arrays where they lie.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/artifact/record.h"
#include "streets/street_network.h"

namespace tarnio::artifact {

// Every array of one graph as read-only views, whether the graph's arrays
// are owned parts, a built graph or views into a map.
struct StreetArraysView {
    std::span<const std::uint32_t> adjacency_offsets;
    std::span<const std::uint32_t> slot_targets;
    std::span<const double> slot_meters;
    std::span<const std::uint32_t> slot_edges;
    std::span<const std::uint32_t> edge_endpoints;
    std::span<const double> edge_lengths;
    std::span<const std::uint32_t> coordinate_offsets;
    std::span<const std::int32_t> longitudes;
    std::span<const std::int32_t> latitudes;
    std::span<const float> cumulative_meters;
    std::span<const std::int32_t> index_boxes;
    std::span<const std::uint32_t> index_payload;
    std::span<const std::uint32_t> index_level_starts;
    std::span<const graph::StoredLink> links;
    const graph::StreetAttributes* attributes = nullptr;
    const graph::CarAttributes* car = nullptr;
    const std::vector<float>* elevations = nullptr;
    std::uint32_t vertex_count = 0;

    static StreetArraysView of(const graph::StreetNetworkParts& parts);
    static StreetArraysView of(const graph::StreetNetwork& graph);
};

// The block of one graph: its descriptors (offsets from the block's start)
// and its bytes, in the kind order of the shared descriptor table.
std::pair<std::vector<ArrayDescriptor>, std::vector<std::uint8_t>> encode_streets(const StreetArraysView& graph);
inline std::pair<std::vector<ArrayDescriptor>, std::vector<std::uint8_t>> encode_streets(
    const graph::StreetNetworkParts& parts) {
    return encode_streets(StreetArraysView::of(parts));
}

// The optional arrays of a graph, copied out of the section; a group that
// is not complete is dropped.
struct OptionalStreetArrays {
    std::optional<graph::StreetAttributes> attributes;
    std::optional<graph::CarAttributes> car;
    std::optional<std::vector<float>> elevations;
};
OptionalStreetArrays decode_optional_street_arrays(std::span<const std::uint8_t> section,
                                                   std::span<const ArrayDescriptor> descriptors);

// Owned decode of the graph the meta describes (its links move into the
// result), with the content checks; validate_street_shape must have passed.
graph::StreetNetworkParts decode_streets(std::string_view path, StreetsMeta meta, std::span<const std::uint8_t> section,
                                         const std::vector<std::uint32_t>& expected_level_starts);

}  // namespace tarnio::artifact
