#pragma once
// A compressed adjacency as a search walks it: vertex v's arcs are
// offsets[v] .. offsets[v + 1], each with its head vertex; the arc's index is
// also where a metric finds its cost (a street graph's slots, a hierarchy's
// upward arcs). A view of incoming arcs answers cost_index with the forward
// slot each arc reverses, so one metric prices both directions.
#include <cstdint>
#include <span>

namespace tarnio::graph_search {

class CompressedArcs {
public:
    CompressedArcs(std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> heads) noexcept
        : offsets_(offsets), heads_(heads) {}

    std::uint32_t vertex_count() const noexcept { return static_cast<std::uint32_t>(offsets_.size() - 1); }
    std::uint32_t first(std::uint32_t vertex) const noexcept { return offsets_[vertex]; }
    std::uint32_t end(std::uint32_t vertex) const noexcept { return offsets_[vertex + 1]; }
    std::uint32_t head(std::uint32_t arc) const noexcept { return heads_[arc]; }
    // Where the metric reads the arc's cost.
    std::uint32_t cost_index(std::uint32_t arc) const noexcept { return arc; }

private:
    std::span<const std::uint32_t> offsets_;
    std::span<const std::uint32_t> heads_;
};

// The incoming arcs of each vertex as a compressed adjacency (offsets,
// sources), each priced by the forward slot it reverses: a search over it
// runs backwards and reaches every vertex at its cost to the seeds.
class IncomingArcs {
public:
    IncomingArcs(std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> sources,
                 std::span<const std::uint32_t> forward_slots) noexcept
        : offsets_(offsets), sources_(sources), forward_slots_(forward_slots) {}

    std::uint32_t vertex_count() const noexcept { return static_cast<std::uint32_t>(offsets_.size() - 1); }
    std::uint32_t first(std::uint32_t vertex) const noexcept { return offsets_[vertex]; }
    std::uint32_t end(std::uint32_t vertex) const noexcept { return offsets_[vertex + 1]; }
    std::uint32_t head(std::uint32_t arc) const noexcept { return sources_[arc]; }
    std::uint32_t cost_index(std::uint32_t arc) const noexcept { return forward_slots_[arc]; }

private:
    std::span<const std::uint32_t> offsets_;
    std::span<const std::uint32_t> sources_;
    std::span<const std::uint32_t> forward_slots_;
};

}  // namespace tarnio::graph_search
