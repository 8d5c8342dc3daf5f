#pragma once
// The walked part of one finished search's predecessor tree. Legs to many
// destinations of the same search share most of their chains; each vertex
// is walked once, keeping its parent, the slot of the arc into it, the
// metres from the chain's root and the drawn points of the edge into it, so
// a later chain stops at the first vertex already walked.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "streets/directed_search.h"

namespace tarnio::graph {

class WalkedTree {
public:
    static constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFFu;

    struct Entry {
        std::uint32_t vertex = 0;
        std::uint32_t edge = 0;  // into the vertex; unused at a root
        std::uint32_t parent = NO_ENTRY;
        std::uint32_t slot = 0;  // of the arc into the vertex; unused at a root
        double meters = 0.0;     // from the root, summed root first
        std::uint32_t first_point = 0;
        std::uint32_t point_count = 0;
    };

    WalkedTree(const StreetNetwork& network, const DirectedState& state) : network_(network), state_(state) {}

    // The entry of a vertex the search reached, walking its chain up to the
    // first vertex already walked.
    std::uint32_t entry_of(std::uint32_t vertex);
    const Entry& entry(std::uint32_t index) const noexcept { return entries_[index]; }
    // The edge into the entry's vertex, drawn in travel direction.
    std::span<const LonLat> points(const Entry& entry) const noexcept {
        return std::span(points_).subspan(entry.first_point, entry.point_count);
    }

private:
    std::uint32_t add(std::uint32_t vertex, std::uint32_t parent);

    const StreetNetwork& network_;
    const DirectedState& state_;
    std::unordered_map<std::uint32_t, std::uint32_t> index_;
    std::vector<Entry> entries_;
    std::vector<LonLat> points_;
};

}  // namespace tarnio::graph
