#pragma once
// The checks a load runs on the STREETS section before any search can read
// it: the shape and bounds of each graph's descriptor list, the boundary
// between the walking and the multimodal block, the content of the core
// arrays, the walking hierarchy and the multimodal elevations. Every
// failure is the corruption error with a fixed reason.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/artifact/record.h"
#include "runtime/artifact/street_section.h"
#include "streets/street_network.h"

namespace tarnio::artifact {

// Level starts of the packed spatial index over `items` segments.
std::vector<std::uint32_t> expected_level_starts(std::uint64_t items);

struct StreetShape {
    std::vector<std::uint32_t> level_starts;
    std::uint64_t end = 0;  // end of the last array, not rounded
};

StreetShape validate_street_shape(std::string_view path, const StreetsMeta& meta, std::uint64_t start,
                                  std::uint64_t section_length, std::uint32_t stop_count);

void check_block_boundary(std::string_view path, std::uint64_t walking_end, bool multimodal_present,
                          std::uint64_t multimodal_start, std::uint64_t section_length);

// The content checks over one graph's arrays, whether owned or mapped.
void check_street_content(std::string_view path, const StreetArraysView& graph,
                          std::span<const std::uint32_t> expected_level_starts);

// The hierarchy fits the walking graph: its shape, and the fingerprint of
// the graph it was contracted over, on every load (a mapped, unverified
// load included: its content checks read the same arrays), so that a
// network a load accepts is one its own save writes back loadable.
void validate_walking_hierarchy(std::string_view path, const Artifact& record, const graph::StreetNetwork* walking);

// The graph carries elevations exactly when the meta carries their
// provenance, and that provenance fits the graph: the corruption error with
// `reason` otherwise.
void check_elevation_pairing(std::string_view path, const graph::StreetNetwork& graph, const StreetsMeta& meta,
                             std::string_view reason);

void check_multimodal_elevation(std::string_view path, const graph::StreetNetwork& graph, const StreetsMeta& meta);

graph::StreetNetwork adopt_multimodal(std::string_view path, graph::StreetNetworkParts parts, const StreetsMeta& meta);

}  // namespace tarnio::artifact
