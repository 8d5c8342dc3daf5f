#pragma once
// The packed Hilbert R-tree over the geometry segments of a street graph:
// three flat arrays (node boxes, leaf payload, level starts), stored and
// memory-mapped as they are, queried with an explicit stack.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnio::index {

inline constexpr std::uint32_t NODE_CHILDREN = 16;

// [min longitude, min latitude, max longitude, max latitude] in 1e-7 degree.
using Box = std::array<std::int32_t, 4>;

// A leaf's payload: the edge and the global index of the segment's first
// coordinate.
struct IndexHit {
    std::uint32_t edge = 0;
    std::uint32_t segment = 0;

    friend auto operator<=>(const IndexHit&, const IndexHit&) = default;
};

struct PackedIndex {
    // Four values per node: the leaves in item order, then each upper level,
    // the root last.
    std::vector<std::int32_t> boxes;
    // (edge, segment) per leaf.
    std::vector<std::uint32_t> payload;
    // Start of each level in nodes, leaves first, then the node count.
    std::vector<std::uint32_t> level_starts;
};

// Level starts for n leaves: [0], then the start of every level above the
// leaves while a level has more than one node, then the node count.
std::vector<std::uint32_t> level_starts_for(std::uint32_t leaves);

// Builds the index over the segments of the given edge geometry.
PackedIndex build_index(std::span<const std::uint32_t> coordinate_offsets, std::span<const std::int32_t> longitudes,
                        std::span<const std::int32_t> latitudes);

// Reusable buffers of a query.
struct QueryScratch {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (node, level)
    std::vector<IndexHit> hits;
};

// Every leaf whose box meets the query box (bounds included), sorted by
// (edge, segment). Clears scratch.hits, then fills it.
void query_packed_index(std::span<const std::int32_t> boxes, std::span<const std::uint32_t> payload,
                        std::span<const std::uint32_t> level_starts, const Box& query, QueryScratch& scratch);
// The same for several query boxes: every leaf that meets any of them, once.
void query_packed_index(std::span<const std::int32_t> boxes, std::span<const std::uint32_t> payload,
                        std::span<const std::uint32_t> level_starts, std::span<const Box> queries,
                        QueryScratch& scratch);

}  // namespace tarnio::index
