#pragma once
// Many-to-many buckets of a hierarchy for a fixed set of target vertices:
// under each vertex, the targets whose upward search space holds it, with
// the upward metres from the target.
#include <cstdint>
#include <span>
#include <vector>

#include "graph_search/graph_ids.h"

namespace tarnio::ch {

struct BucketEntry {
    std::uint32_t target = 0;
    double meters = 0.0;

    friend bool operator==(const BucketEntry&, const BucketEntry&) = default;
};

struct HierarchyBuckets {
    // Vertex v's entries are entries[offsets[v] .. offsets[v+1]), in the
    // order of the target list the buckets were built for.
    std::vector<std::uint64_t> offsets{0};
    std::vector<BucketEntry> entries;
    // The largest walking distance the buckets answer.
    double cutoff = 0.0;

    std::size_t vertex_count() const noexcept { return offsets.size() - 1; }
    std::span<const BucketEntry> entries_of(VertexIdx vertex) const noexcept {
        const std::size_t v = vertex.index();
        return std::span(entries).subspan(offsets[v], offsets[v + 1] - offsets[v]);
    }
};

}  // namespace tarnio::ch
