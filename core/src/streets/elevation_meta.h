#pragma once
// Where a graph's sampled elevations came from, kept beside the elevation
// array of a multimodal graph and saved with it.
#include <cstdint>
#include <optional>
#include <string>

namespace tarnio::streets {

struct ElevationMeta {
    std::string source;
    double sampling_interval = 0.0;
    std::string nodata_policy;
    double coverage = 0.0;
    std::uint32_t inferred_edges = 0;

    friend bool operator==(const ElevationMeta&, const ElevationMeta&) = default;
};

// The first fault of the metadata for a graph of edge_count edges, as the
// text the caller reports; nothing when it is sound.
std::optional<std::string> check_elevation_meta(const ElevationMeta& meta, std::uint32_t edge_count);

}  // namespace tarnio::streets
