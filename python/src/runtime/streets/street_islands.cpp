/*
 * Finds the street edges cut off from the main network and counts the snaps that landed on them.
 * Usable edges join their end vertices into pieces, and those outside the piece with the most
 * edges are marked as islands. Direction is ignored, so one passable direction connects both ends.
 */
#include "runtime/streets/street_islands.h"

#include <cstdint>
#include <numeric>

namespace tarnio::streets {
namespace {

// Union-find over the vertices, the lower root kept, so that a piece's
// root is its lowest vertex.
class Pieces {
public:
    explicit Pieces(std::uint32_t vertex_count) : parent_(vertex_count) {
        std::iota(parent_.begin(), parent_.end(), 0u);
    }

    std::uint32_t root(std::uint32_t vertex) {
        while (parent_[vertex] != vertex) {
            // Points each visited vertex at its grandparent, which shortens the chain for later
            // lookups without changing any root.
            parent_[vertex] = parent_[parent_[vertex]];
            vertex = parent_[vertex];
        }
        return vertex;
    }

    void join(std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = root(a);
        const std::uint32_t rb = root(b);
        // When the roots are equal neither branch runs, so joining within one piece changes
        // nothing.
        if (ra < rb) parent_[rb] = ra;
        if (rb < ra) parent_[ra] = rb;
    }

private:
    std::vector<std::uint32_t> parent_;
};

// Per edge, whether it lies outside the largest piece that the `usable`
// edges form.
std::vector<bool> islands_among(const graph::StreetNetwork& network, const std::vector<bool>& usable) {
    const std::uint32_t edge_count = network.edge_count();
    Pieces pieces(network.vertex_count());
    for (std::uint32_t e = 0; e < edge_count; ++e)
        if (usable[e]) pieces.join(network.edge_from(EdgeIdx(e)).value(), network.edge_to(EdgeIdx(e)).value());
    std::vector<std::uint32_t> piece_of(edge_count);
    std::vector<std::uint32_t> edges_in(network.vertex_count(), 0u);
    // A second pass, because roots are final only after every join.
    for (std::uint32_t e = 0; e < edge_count; ++e) {
        if (!usable[e]) continue;
        piece_of[e] = pieces.root(network.edge_from(EdgeIdx(e)).value());
        ++edges_in[piece_of[e]];
    }
    std::uint32_t largest = 0;
    for (std::uint32_t v = 0; v < edges_in.size(); ++v)
        if (edges_in[v] > edges_in[largest]) largest = v;
    std::vector<bool> islands(edge_count);
    // Unusable edges are never islands, and their `piece_of` entry is a mere default, so `usable`
    // is tested first.
    for (std::uint32_t e = 0; e < edge_count; ++e) islands[e] = usable[e] && piece_of[e] != largest;
    return islands;
}

// Per edge, whether some direction of it costs less than FORBIDDEN_ARC
// under the profile.
std::vector<bool> usable_edges(const graph::StreetNetwork& network, const graph::CompiledStreetProfile& profile) {
    const auto slot_edges = network.slot_edges();
    const auto costs = profile.costs();
    std::vector<bool> usable(network.edge_count(), false);
    for (std::size_t f = 0; f < slot_edges.size() && f < costs.size(); ++f)
        if (costs[f] != graph::FORBIDDEN_ARC) usable[slot_edges[f]] = true;
    return usable;
}

}  // namespace

std::vector<bool> island_edges(const graph::StreetNetwork& network) {
    return islands_among(network, std::vector<bool>(network.edge_count(), true));
}

const std::vector<bool>& island_edges(const graph::StreetNetwork& network,
                                      const graph::CompiledStreetProfile& profile) {
    // The reference comes from the profile, so it must not be used after the profile is gone.
    return profile.island_edges([&] { return islands_among(network, usable_edges(network, profile)); });
}

std::size_t snaps_on_islands(const std::vector<bool>& islands, std::span<const std::optional<Snap>> snaps) {
    std::size_t count = 0;
    for (const std::optional<Snap>& snap : snaps)
        if (snap && snap->edge.index() < islands.size() && islands[snap->edge.index()]) ++count;
    return count;
}

}  // namespace tarnio::streets
