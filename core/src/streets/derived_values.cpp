// Values derived from a graph's arrays on first use and kept: vertex
// coordinates, the reverse adjacency and the symmetry flag.
#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>

#include "streets/street_network.h"

namespace tarnio::graph {

// Each vertex takes its position from one end of the edge in its first adjacency slot. A vertex
// with no slots has no edge to read from and keeps NaN for both coordinates, so callers must
// expect NaN.
const std::vector<LonLat>& StreetNetwork::vertex_coordinates() const {
    return vertex_coordinates_.get_or_init([this] {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const auto offsets = adjacency_offsets();
        std::vector<LonLat> coordinates(vertex_count(), LonLat{nan, nan});
        for (std::uint32_t v = 0; v < vertex_count(); ++v) {
            if (offsets[v] == offsets[v + 1]) continue;
            const std::uint32_t edge = slot_edges()[offsets[v]];
            // An edge's points run from its from vertex to its to vertex, so the vertex sits at
            // the edge's first point or at its last one, just before the next edge's offset.
            const std::uint32_t k =
                v == edge_from(EdgeIdx(edge)).value() ? coordinate_offsets()[edge] : coordinate_offsets()[edge + 1] - 1;
            coordinates[v] = LonLat{longitudes()[k] / 1e7, latitudes()[k] / 1e7};
        }
        return coordinates;
    });
}

// A counting sort of the arcs by target. Counts are stored one place ahead, so the running sum
// turns them into start offsets: targets 1, 0, 1 over two vertices give 0, 1, 2 and then 0, 1, 3.
const ReverseAdjacency& StreetNetwork::reverse_adjacency() const {
    return reverse_adjacency_.get_or_init([this] {
        const auto offsets = adjacency_offsets();
        const auto targets = slot_targets();
        ReverseAdjacency reverse;
        reverse.offsets.assign(std::size_t{vertex_count()} + 1, 0);
        for (const std::uint32_t t : targets) ++reverse.offsets[t + 1];
        for (std::size_t v = 0; v < vertex_count(); ++v) reverse.offsets[v + 1] += reverse.offsets[v];
        std::vector<std::uint32_t> next(reverse.offsets.begin(), reverse.offsets.end() - 1);
        reverse.sources.resize(targets.size());
        reverse.forward_slots.resize(targets.size());
        for (std::uint32_t u = 0; u < vertex_count(); ++u) {
            for (std::uint32_t f = offsets[u]; f < offsets[u + 1]; ++f) {
                // Sources are visited in ascending order, so each target's list is ascending too.
                // The forward slot is kept beside the source so that per-slot values can be looked
                // up from the reverse side.
                const std::uint32_t position = next[targets[f]]++;
                reverse.sources[position] = u;
                reverse.forward_slots[position] = f;
            }
        }
        return reverse;
    });
}

bool StreetNetwork::is_symmetric() const {
    return symmetric_.get_or_init([this] {
        const auto offsets = adjacency_offsets();
        const auto targets = slot_targets();
        const auto meters = slot_meters();
        using Arc = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>;
        std::vector<Arc> arcs;
        arcs.reserve(targets.size());
        for (std::uint32_t u = 0; u < vertex_count(); ++u) {
            // The bit pattern stands in for the length, giving the sort a strict order for every
            // value and making the later match exact rather than approximate.
            for (std::uint32_t f = offsets[u]; f < offsets[u + 1]; ++f)
                arcs.emplace_back(u, targets[f], std::bit_cast<std::uint64_t>(meters[f]));
        }
        std::sort(arcs.begin(), arcs.end());
        return std::all_of(arcs.begin(), arcs.end(), [&](const Arc& arc) {
            const Arc back{std::get<1>(arc), std::get<0>(arc), std::get<2>(arc)};
            return std::binary_search(arcs.begin(), arcs.end(), back);
        });
    });
}

}  // namespace tarnio::graph
