// Directed searches: endpoints of snapped points under a profile, same-edge
// trips, the four Dijkstra variants against a naive relaxation, the
// predecessor tie rule, filtered snapping and the per-thread state.
#include <cmath>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "streets/directed_search.h"
#include "support/directed_graphs.h"
#include "support/profile_graphs.h"

namespace tarnio::graph {
namespace {

using directed::UNREACHED_MILLIS;

// Marks a slot whose arc may not be travelled. Cost vectors below hold one value per adjacency
// slot, so F closes a single direction of an edge.
constexpr std::uint32_t F = FORBIDDEN_ARC;

// The costs must follow the network's slot order, one per slot. Partials are passed only for the
// car cases; without them a partial edge costs its fraction of the slot cost.
CompiledStreetProfile profile_with(std::vector<std::uint32_t> costs, std::optional<CarPartials> partials = {}) {
    return CompiledStreetProfile(StreetProfileDefinition::flat("walk", 0, "walk", 1.0), std::move(costs),
                                 std::move(partials));
}

// Copies into a vector so that a comparison covers order and length as well as values.
std::vector<Endpoint> list(const Endpoints& e) { return {e.begin(), e.end()}; }

TEST(DirectedEndpoints, SeedsEgressAndSameEdgeOnOneEdge) {
    const StreetNetwork n = StreetNetwork::from_parts(test::one_edge_parts(100.0));
    // Fixes the slot order that the cost vectors below rely on: slot 0 runs from vertex 0 to
    // vertex 1, slot 1 runs back.
    ASSERT_EQ(edge_slots(n, EdgeIdx(0)), std::pair(std::optional<std::uint32_t>(0), std::optional<std::uint32_t>(1)));
    const CompiledStreetProfile closed = profile_with({F, F});
    const CompiledStreetProfile one_way = profile_with({10000, F});
    // A snap holds the fraction along the edge, the connector length and the edge. At this
    // profile's speed of 1.0 a connector of 2.0 costs 2000 ms.
    const Snap start{0.0, 2.0, EdgeIdx(0)};
    const Snap end{1.0, 3.0, EdgeIdx(0)};
    const Snap inside{0.25, 1.0, EdgeIdx(0)};
    // Bare connector endpoints at fractions 0 and 1 even on a forbidden edge; none inside it.
    EXPECT_EQ(list(directed_seeds(n, start, closed)), (std::vector<Endpoint>{{2000, 0.0, 0}}));
    EXPECT_EQ(list(directed_seeds(n, end, closed)), (std::vector<Endpoint>{{3000, 1.0, 1}}));
    EXPECT_TRUE(directed_seeds(n, inside, closed).empty());
    EXPECT_TRUE(directed_egress(n, inside, closed).empty());
    // The far end costs the connector plus the whole edge, 2000 + 10000 = 12000.
    EXPECT_EQ(list(directed_seeds(n, start, one_way)), (std::vector<Endpoint>{{2000, 0.0, 0}, {12000, 1.0, 1}}));
    // Leaving an interior point forward only; reaching it from its first endpoint only.
    EXPECT_EQ(list(directed_seeds(n, inside, one_way)), (std::vector<Endpoint>{{1000 + 7500, 1.0, 1}}));
    // The point lies a quarter along, so reaching it from vertex 0 takes 2500 of the 10000 ms,
    // while leaving it for vertex 1 takes the other 7500. The connector adds 1000 either way.
    EXPECT_EQ(list(directed_egress(n, inside, one_way)), (std::vector<Endpoint>{{1000 + 2500, 0.0, 0}}));
    // Same edge: ahead on a one-way edge, never behind; equal fractions always.
    const Snap ahead{0.75, 0.5, EdgeIdx(0)};
    // Both connectors count, plus the half of the edge between the fractions: (0.75 - 0.25) *
    // 10000 = 5000.
    EXPECT_EQ(same_edge_millis(n, inside, ahead, one_way), 1000u + 500u + 5000u);
    EXPECT_EQ(same_edge_millis(n, ahead, inside, one_way), std::nullopt);
    // No part of the edge is travelled, so the closed arcs do not matter and only the connectors
    // remain, 1000 + 4000.
    EXPECT_EQ(same_edge_millis(n, inside, Snap{0.25, 4.0, EdgeIdx(0)}, closed), 5000u);
    EXPECT_EQ(same_edge_millis(n, inside, Snap{0.5, 0.0, EdgeIdx(1)}, one_way), std::nullopt);
    // With car partials a trip from the tail pays the start junction, one to the head the end junction.
    const CompiledStreetProfile car = profile_with({10000, F}, CarPartials{{6000, 0}, {3000, 0}, {1000, 0}});
    // The 10000 splits into 6000 for driving the edge, 3000 for the end junction and 1000 for the
    // start junction. Half the edge from the tail is 3000 + 1000 = 4000, and half of it to the
    // head is 3000 + 3000 = 6000.
    EXPECT_EQ(same_edge_millis(n, Snap{0.0, 0.0, EdgeIdx(0)}, Snap{1.0, 0.0, EdgeIdx(0)}, car), 10000u);
    EXPECT_EQ(same_edge_millis(n, Snap{0.0, 0.0, EdgeIdx(0)}, Snap{0.5, 0.0, EdgeIdx(0)}, car), 4000u);
    EXPECT_EQ(same_edge_millis(n, Snap{0.5, 0.0, EdgeIdx(0)}, Snap{1.0, 0.0, EdgeIdx(0)}, car), 6000u);
    // Seeds and egress split the same way: going on to vertex 1 pays the end junction, coming from
    // vertex 0 pays the start junction.
    EXPECT_EQ(list(directed_seeds(n, Snap{0.5, 0.0, EdgeIdx(0)}, car)), (std::vector<Endpoint>{{6000, 1.0, 1}}));
    EXPECT_EQ(list(directed_egress(n, Snap{0.5, 0.0, EdgeIdx(0)}, car)), (std::vector<Endpoint>{{4000, 0.0, 0}}));
}

TEST(DirectedEndpoints, LoopEdgeSlotsAreTheFirstAndSecondInTheRow) {
    test::StreetFixture f;
    f.add_vertex(-30.0, -51.0);
    f.add_vertex(-30.001, -51.0);
    f.add_straight(0, 1, 111.0);
    f.add_edge(0, 0, 40.0, {{-30.0, -51.0}, {-30.0001, -51.0}, {-30.0, -51.0001}, {-30.0, -51.0}});
    const StreetNetwork n = f.build();
    for (std::uint32_t e = 0; e < n.edge_count(); ++e) {
        // The loop is found by its equal ends, so the test does not depend on how the build
        // numbers edges or vertices.
        if (n.edge_from(EdgeIdx(e)).value() != n.edge_to(EdgeIdx(e)).value()) continue;
        const std::uint32_t v = n.edge_from(EdgeIdx(e)).value();
        std::vector<std::uint32_t> slots;
        // Both directions of a loop sit in the row of its one vertex, so the target cannot tell
        // them apart and only their order in the row does.
        for (std::uint32_t s = n.adjacency_offsets()[v]; s < n.adjacency_offsets()[v + 1]; ++s)
            if (n.slot_edges()[s] == e) slots.push_back(s);
        ASSERT_EQ(slots.size(), 2u);
        EXPECT_EQ(edge_slots(n, EdgeIdx(e)), std::pair(std::optional(slots[0]), std::optional(slots[1])));
    }
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> pairs_of(std::span<const Endpoint> seeds) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
    for (const Endpoint& e : seeds) out.emplace_back(e.vertex, e.millis);
    return out;
}

// The predecessor rule, checked without knowing the pop order: the chosen
// pair is a real tied arc (or none for a seed root), and no non-free tied
// arc has a smaller pair.
void expect_valid_predecessors(const StreetNetwork& n, const CompiledStreetProfile& p, const DirectedState& state,
                               std::span<const Endpoint> seeds, bool backward, const std::string& label) {
    const auto offsets = n.adjacency_offsets();
    // Maps each vertex to the arcs that reach it at exactly its final time, with their cost, so
    // that free arcs can be told from the others.
    std::map<std::uint32_t, std::vector<std::pair<graph_search::Predecessor, std::uint32_t>>> tied;
    for (std::uint32_t u = 0; u < n.vertex_count(); ++u) {
        for (std::uint32_t s = offsets[u]; s < offsets[u + 1]; ++s) {
            // A backward search walks arcs against their direction: the slot in u's row leads to
            // its target, so the target is the predecessor and u the vertex reached.
            const std::uint32_t from = backward ? n.slot_targets()[s] : u;
            const std::uint32_t to = backward ? u : n.slot_targets()[s];
            const std::uint32_t k = p.costs()[s];
            if (k == F || state.best(from) == UNREACHED_MILLIS) continue;
            if (graph_search::saturating_add(state.best(from), k) == state.best(to))
                tied[to].emplace_back(graph_search::Predecessor{from, n.slot_edges()[s]}, k);
        }
    }
    state.settled([&](std::uint32_t v, std::uint64_t millis) {
        const graph_search::Predecessor chosen = state.previous[v];
        bool seed_root = false;
        // A seed counts as a root only if its own time is the final one; a seed beaten by a faster
        // way needs a real predecessor.
        for (const Endpoint& e : seeds) seed_root |= e.vertex == v && e.millis == millis;
        bool among = chosen.vertex == graph_search::NO_VERTEX ? seed_root : false;
        for (const auto& [pair, k] : tied[v]) {
            among |= pair == chosen;
            // A free arc joins two vertices with the same time, so whether its tail was settled
            // first depends on the pop order. Its pair may be chosen, but a smaller one is not
            // required to win.
            if (k != 0) {
                EXPECT_LE(chosen, pair) << label << " vertex " << v;
            }
        }
        EXPECT_TRUE(among) << label << " vertex " << v;
    });
}

TEST(DirectedDijkstra, AllVariantsEqualANaiveRelaxation) {
    // Budgets and the profile flag cycle with periods 5 and 2, so the 30 rounds try each
    // combination three times.
    const std::vector<std::uint64_t> budgets{0, 1500, 60000, 4294967295u, UNREACHED_MILLIS};
    for (std::uint32_t round = 0; round < 30; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 1, 4 + round % 6).build();
        const CompiledStreetProfile p = test::random_profile(n, round, round % 2 == 1);
        std::mt19937 rng(round);
        // Fractions are quarters from 0 to 1, so both edge ends and interior points occur. Braces
        // evaluate the draws left to right, which keeps each round reproducible.
        const Snap snap{(rng() % 5) / 4.0, (rng() % 30) * 1.0, EdgeIdx(static_cast<std::uint32_t>(rng() % n.edge_count()))};
        const std::uint64_t budget = budgets[round % budgets.size()];
        // The four runs of a round share one state, so times left over from an earlier run would
        // show up as mismatches. It is given back at the end of the round, before the next borrow.
        const auto state = directed::DIRECTED_STATE.borrow();
        for (const bool backward : {false, true}) {
            const Endpoints seeds = backward ? directed_egress(n, snap, p) : directed_seeds(n, snap, p);
            // Computed once per direction, as recording paths must not change the times.
            const auto expected = test::naive_millis(n, p.costs(), pairs_of(seeds), budget, backward);
            for (const bool paths : {false, true}) {
                const std::string label = "round " + std::to_string(round) + (backward ? " backward" : " forward") +
                                          (paths ? " paths" : "");
                if (backward) {
                    (paths ? directed_dijkstra_reverse_with_paths : directed_dijkstra_reverse)(n, p, seeds, budget, *state);
                } else {
                    (paths ? directed_dijkstra_with_paths : directed_dijkstra)(n, p, seeds, budget, *state);
                }
                std::size_t reached = 0;
                for (std::uint32_t v = 0; v < n.vertex_count(); ++v) {
                    EXPECT_EQ(state->best(v), expected[v]) << label << " vertex " << v;
                    reached += expected[v] != UNREACHED_MILLIS;
                }
                // Equal counts rule out a vertex listed twice or left over from the previous run,
                // once the times above agree.
                EXPECT_EQ(state->touched.size(), reached) << label;
                if (paths) expect_valid_predecessors(n, p, *state, seeds, backward, label);
            }
        }
    }
}

// The vertex of a graph built from a fixture at a fixture position.
std::uint32_t vertex_at(const StreetNetwork& n, std::pair<double, double> lat_lon) {
    // Coordinates are stored longitude first, while the fixture position is latitude first, hence
    // the crossed comparison.
    const auto& coordinates = n.vertex_coordinates();
    for (std::uint32_t v = 0; v < n.vertex_count(); ++v)
        if (std::fabs(coordinates[v].second - lat_lon.first) < 1e-6 && std::fabs(coordinates[v].first - lat_lon.second) < 1e-6)
            return v;
    // Records the failure without leaving the function, which an ASSERT could not do here because
    // a value must be returned.
    ADD_FAILURE() << "no vertex at the position";
    return 0;
}

TEST(DirectedDijkstra, PredecessorTiesTakeTheSmallerPairButNeverAFreeArc) {
    // S reaches T over A and over B in 2000 ms each, and Z at 2000 ms, whose
    // free arc reaches T at the same time.
    test::StreetFixture f;
    const std::uint32_t s = f.add_vertex(-30.0, -51.0);
    const std::uint32_t a = f.add_vertex(-30.001, -51.0);
    const std::uint32_t b = f.add_vertex(-30.0, -51.001);
    const std::uint32_t t = f.add_vertex(-30.001, -51.001);
    const std::uint32_t z = f.add_vertex(-30.002, -51.002);
    for (const auto& [x, y] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{s, a}, {s, b}, {a, t}, {b, t}, {s, z}, {z, t}})
        f.add_straight(x, y, 100.0);
    const StreetNetwork n = f.build();
    // Fixture numbers need not survive the build, so vertices are looked up by position.
    const auto id = [&](std::uint32_t input) { return vertex_at(n, f.positions[input]); };
    // Everything starts closed, so only the directions set below can be travelled, although each
    // edge has a slot both ways.
    std::vector<std::uint32_t> costs(n.slot_count(), F);
    const auto set = [&](std::uint32_t x, std::uint32_t y, std::uint32_t ms) {
        for (std::uint32_t k = n.adjacency_offsets()[id(x)]; k < n.adjacency_offsets()[id(x) + 1]; ++k)
            if (n.slot_targets()[k] == id(y)) costs[k] = ms;
    };
    set(s, a, 1000);
    set(a, t, 1000);
    set(s, b, 1000);
    set(b, t, 1000);
    set(s, z, 2000);
    set(z, t, 0);
    const CompiledStreetProfile p = profile_with(costs);
    const std::vector<Endpoint> seeds{{0, 0.0, id(s)}};
    const auto state = directed::DIRECTED_STATE.borrow();
    directed_dijkstra_with_paths(n, p, seeds, UNREACHED_MILLIS, *state);
    EXPECT_EQ(state->best(id(t)), 2000u);
    // A and B both offer 1000 + 1000, so the lower vertex number wins. Z offers 2000 + 0 and must
    // not be chosen, even if its number is lower still.
    EXPECT_EQ(state->previous[id(t)].vertex, std::min(id(a), id(b)));
    EXPECT_EQ(state->previous[id(s)].vertex, graph_search::NO_VERTEX);
    // A seed met again over a non-free arc at the same time stops being a root.
    const std::vector<Endpoint> two{{0, 0.0, id(s)}, {1000, 1.0, id(a)}};
    // The seed at A costs 1000, the same as 0 + 1000 over the arc from S, and the arc takes over
    // as predecessor.
    directed_dijkstra_with_paths(n, p, two, UNREACHED_MILLIS, *state);
    EXPECT_EQ(state->previous[id(a)].vertex, id(s));
}

TEST(DirectedSnapping, FiltersByProfileAndModeBit) {
    StreetNetworkParts parts = test::one_edge_parts(50.0);
    const StreetNetwork plain = StreetNetwork::from_parts(parts);
    // Without attributes no mode bit matches, although the plain snap on the next line finds the
    // edge.
    EXPECT_EQ(snap_for_mode_bit(plain, 1, -30.0002, -51.0, 100.0), std::nullopt);
    EXPECT_TRUE(plain.snap(-30.0002, -51.0, 100.0).has_value());
    EXPECT_EQ(snap_for_profile(plain, profile_with({F, F}), -30.0002, -51.0, 100.0), std::nullopt);
    // One open direction is enough, and the filter then returns the very same snap.
    EXPECT_EQ(snap_for_profile(plain, profile_with({F, 5}), -30.0002, -51.0, 100.0), plain.snap(-30.0002, -51.0, 100.0));
    parts.attributes = test::open_attributes(1);
    // One access mask per slot: bits 2 and 8 are each open in one direction only, which suffices
    // for snapping, and bit 1 is in neither.
    parts.attributes->adj_access = {2, 8};
    const StreetNetwork with = StreetNetwork::from_parts(parts);
    EXPECT_TRUE(snap_for_mode_bit(with, 8, -30.0002, -51.0, 100.0).has_value());
    EXPECT_TRUE(snap_for_mode_bit(with, 2, -30.0002, -51.0, 100.0).has_value());
    EXPECT_EQ(snap_for_mode_bit(with, 1, -30.0002, -51.0, 100.0), std::nullopt);
}

TEST(DirectedState, NestedBorrowIsAnInternalError) {
    // The named variable keeps the state borrowed until the end of the test, so the second borrow
    // on this thread must throw rather than share it.
    const auto outer = directed::DIRECTED_STATE.borrow();
    EXPECT_THROW((void)directed::DIRECTED_STATE.borrow(), InternalError);
}

}  // namespace
}  // namespace tarnio::graph
