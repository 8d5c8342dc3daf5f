// Street islands: the edges off a graph's largest piece, against a naive
// flood fill over the built graph's edges, and the points counted on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "runtime/streets/street_islands.h"
#include "support/street_fixture.h"

namespace tarnio::streets {
namespace {

// Per edge, its piece's lowest vertex, by repeated relaxation (slow and
// obviously right).
std::vector<std::uint32_t> naive_pieces(const graph::StreetNetwork& network) {
    std::vector<std::uint32_t> label(network.vertex_count());
    for (std::uint32_t v = 0; v < label.size(); ++v) label[v] = v;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::uint32_t e = 0; e < network.edge_count(); ++e) {
            std::uint32_t& a = label[network.edge_from(EdgeIdx(e)).value()];
            std::uint32_t& b = label[network.edge_to(EdgeIdx(e)).value()];
            if (a != b) {
                a = b = std::min(a, b);
                changed = true;
            }
        }
    }
    std::vector<std::uint32_t> pieces;
    for (std::uint32_t e = 0; e < network.edge_count(); ++e)
        pieces.push_back(label[network.edge_from(EdgeIdx(e)).value()]);
    return pieces;
}

std::vector<bool> naive_islands(const graph::StreetNetwork& network) {
    const std::vector<std::uint32_t> pieces = naive_pieces(network);
    std::vector<std::uint32_t> edges_in(network.vertex_count(), 0);
    for (const std::uint32_t piece : pieces) ++edges_in[piece];
    std::uint32_t largest = 0;
    for (std::uint32_t v = 1; v < edges_in.size(); ++v)
        if (edges_in[v] > edges_in[largest]) largest = v;
    std::vector<bool> islands;
    for (const std::uint32_t piece : pieces) islands.push_back(piece != largest);
    return islands;
}

// Random vertices near (-30, -51) joined by fewer random edges than
// vertices, so that most graphs fall apart into several pieces.
test::StreetFixture sparse_graph(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> offset(0.0, 0.02);
    test::StreetFixture f;
    const std::uint32_t vertices = 4 + seed % 30;
    for (std::uint32_t v = 0; v < vertices; ++v) f.add_vertex(-30.0 + offset(rng), -51.0 + offset(rng));
    std::uniform_int_distribution<std::uint32_t> vertex(0, vertices - 1);
    for (std::uint32_t e = 0; e < vertices * 3 / 4; ++e) {
        const std::uint32_t a = vertex(rng);
        const std::uint32_t b = vertex(rng);
        if (a != b) f.add_straight(a, b, test::approx_meters(f.positions[a], f.positions[b]));
    }
    if (f.edges.empty()) f.add_straight(0, 1, test::approx_meters(f.positions[0], f.positions[1]));
    return f;
}

TEST(StreetIslands, MatchANaiveFloodFillOnRandomGraphs) {
    std::size_t with_islands = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const graph::StreetNetwork network = sparse_graph(seed).build();
        const std::vector<bool> islands = island_edges(network);
        EXPECT_EQ(islands, naive_islands(network)) << seed;
        if (std::find(islands.begin(), islands.end(), true) != islands.end()) ++with_islands;
    }
    EXPECT_GT(with_islands, 30u);
}

TEST(StreetIslands, TheLargestPieceCountsEdgesAndTiesGoToTheLowestVertex) {
    test::StreetFixture f;
    // A triangle (3 edges) and a path of 4 vertices (3 edges) far apart, then
    // a lone edge.
    for (const auto& [lat, lon] : {std::pair{-30.0, -51.0}, {-30.0, -50.999}, {-29.999, -51.0}, {-29.9, -50.9},
                                   {-29.9, -50.899}, {-29.9, -50.898}, {-29.9, -50.897}, {-29.8, -50.8},
                                   {-29.8, -50.799}})
        f.add_vertex(lat, lon);
    for (const auto& [a, b] : {std::pair{0u, 1u}, {1u, 2u}, {2u, 0u}, {3u, 4u}, {4u, 5u}, {5u, 6u}, {7u, 8u}})
        f.add_straight(a, b, test::approx_meters(f.positions[a], f.positions[b]));
    const graph::StreetNetwork network = f.build();
    const std::vector<bool> islands = island_edges(network);
    EXPECT_EQ(islands, naive_islands(network));
    EXPECT_EQ(std::count(islands.begin(), islands.end(), false), 3);
    // The mainland holds the graph's vertex 0, whichever piece that is.
    for (std::uint32_t e = 0; e < network.edge_count(); ++e) {
        const bool touches_zero =
            network.edge_from(EdgeIdx(e)).value() == 0 || network.edge_to(EdgeIdx(e)).value() == 0;
        if (touches_zero) EXPECT_FALSE(islands[e]) << e;
    }
    // Snaps: none and those on the mainland count nothing.
    std::vector<std::optional<Snap>> snaps{std::nullopt};
    std::size_t expected = 0;
    for (std::uint32_t e = 0; e < network.edge_count(); ++e) {
        snaps.push_back(Snap{0.5, 1.0, EdgeIdx(e)});
        expected += islands[e] ? 1 : 0;
    }
    EXPECT_EQ(snaps_on_islands(islands, snaps), expected);
    EXPECT_EQ(expected, 4u);
}

TEST(StreetIslands, AOnePieceGraphHasNoIsland) {
    test::StreetFixture f;
    f.add_vertex(-30.0, -51.0);
    f.add_vertex(-30.0, -50.999);
    f.add_straight(0, 1, 96.0);
    const graph::StreetNetwork network = f.build();
    EXPECT_EQ(island_edges(network), std::vector<bool>{false});
}

}  // namespace
}  // namespace tarnio::streets
