// A* between snapped points: its arrival equals the directed Dijkstra's on
// seeded random graphs and profiles, under a finite speed bound, an infinite
// one (a free arc between distinct points) and the max_speed fallback, and
// for every budget up to the largest u64; the heuristic's band and scales.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "streets/astar_search.h"
#include "support/directed_graphs.h"

namespace tarnio::graph {
namespace {

using directed::UNREACHED_MILLIS;

using test::random_snap;

// Permits only the slots of loop edges (whose chords are 0).
CompiledStreetProfile loops_only(const StreetNetwork& n, double max_speed) {
    std::vector<std::uint32_t> costs(n.slot_count(), FORBIDDEN_ARC);
    for (std::uint32_t s = 0; s < n.slot_count(); ++s) {
        const std::uint32_t e = n.slot_edges()[s];
        if (n.edge_from(EdgeIdx(e)).value() == n.edge_to(EdgeIdx(e)).value()) costs[s] = 1000 + s;
    }
    auto d = StreetProfileDefinition::flat("walk", 0, "walk", 1.0);
    d.max_speed = max_speed;
    return CompiledStreetProfile(std::move(d), std::move(costs), std::nullopt);
}

TEST(DirectedAstar, ArrivalsEqualDijkstraOnRandomGraphs) {
    const std::vector<std::uint64_t> budgets{0, 2000, 45000, 600000, UNREACHED_MILLIS};
    int infinite = 0;
    int finite = 0;
    int arrivals = 0;
    for (std::uint32_t round = 0; round < 36; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 100, 5 + round % 5).build();
        const int kind = round % 3;
        const CompiledStreetProfile p = kind == 2 ? loops_only(n, 7.5)
                                                 : test::random_profile(n, round, round % 2 == 1, kind == 0 ? 0.0 : 0.05);
        const double bound = p.speed_bound([&] { return chord_speed_bound(n, p); });
        if (kind == 2) {
            EXPECT_EQ(bound, 7.5);
        }
        (std::isinf(bound) ? infinite : finite) += 1;
        std::mt19937 rng(round);
        const auto state = directed::DIRECTED_STATE.borrow();
        for (int pair = 0; pair < 12; ++pair) {
            const Snap o = random_snap(rng, n, 40);
            const Snap d = pair % 4 == 0 ? Snap{std::min(1.0, o.fraction + 0.25), 3.0, o.edge} : random_snap(rng, n, 40);
            const std::uint64_t budget = budgets[(round + pair) % budgets.size()];
            const Endpoints seeds = directed_seeds(n, o, p);
            directed_dijkstra(n, p, seeds, budget, *state);
            const std::optional<std::uint64_t> expected = arrival_millis(n, o, d, p, budget, *state);
            const std::optional<std::uint64_t> initial = same_edge_millis(n, o, d, p);
            EXPECT_EQ(directed_astar(n, p, seeds, d, initial, budget, *state), expected) << round << " " << pair;
            arrivals += expected.has_value();
            EXPECT_EQ(directed_astar_with_paths(n, p, seeds, d, initial, budget, *state), expected) << round << " " << pair;
        }
    }
    EXPECT_GT(infinite, 0);
    EXPECT_GT(finite, 0);
    EXPECT_GT(arrivals, 100);
}

TEST(DirectedAstar, SpeedBoundAndHeuristic) {
    const StreetNetwork n = test::random_fixture_with_loops(5, 4).build();
    std::vector<std::uint32_t> costs(n.slot_count(), FORBIDDEN_ARC);
    auto d = StreetProfileDefinition::flat("walk", 0, "walk", 1.0);
    d.max_speed = 3.0;
    EXPECT_EQ(chord_speed_bound(n, CompiledStreetProfile(d.clone(), costs, std::nullopt)), 3.0);
    // The one permitted arc: its chord over its cost.
    std::uint32_t slot = 0;
    while (n.edge_from(EdgeIdx(n.slot_edges()[slot])) == n.edge_to(EdgeIdx(n.slot_edges()[slot]))) ++slot;
    costs[slot] = 20000;
    const std::uint32_t e = n.slot_edges()[slot];
    const LonLat a = *vertex_coordinate(n, n.edge_from(EdgeIdx(e)));
    const LonLat b = *vertex_coordinate(n, n.edge_to(EdgeIdx(e)));
    const double p = (a.second + b.second) / 2.0 * 0.017453292519943295;
    const double dy = (b.second - a.second) * (111132.954 - 559.822 * std::cos(2 * p) + 1.175 * std::cos(4 * p));
    const double dx = (b.first - a.first) * (111412.84 * std::cos(p) - 93.5 * std::cos(3 * p) + 0.118 * std::cos(5 * p));
    EXPECT_DOUBLE_EQ(chord_speed_bound(n, CompiledStreetProfile(d.clone(), costs, std::nullopt)),
                     std::sqrt(dy * dy + dx * dx) / 20.0);
    costs[slot] = 0;
    EXPECT_TRUE(std::isinf(chord_speed_bound(n, CompiledStreetProfile(d.clone(), costs, std::nullopt))));

    // The whole globe under the largest budget.
    const std::vector<LonLat> coordinates{{-51.0, -30.0}, {-51.001, -30.002}};
    const std::vector<Endpoint> seeds{{0, 0.0, 0}};
    const std::vector<Endpoint> targets{{700, 0.0, 1}};
    const AstarHeuristic globe = AstarHeuristic::make(coordinates, seeds, targets, 10.0, UNREACHED_MILLIS);
    EXPECT_LT(globe.meters_per_degree.first, 1e-11);
    EXPECT_EQ(globe.meters_per_degree.second, 111132.954 - 559.822 + 1.175);
    EXPECT_EQ(globe.radius, 1.0);
    EXPECT_EQ(globe(coordinates[1]), 700u);
    // No budget at an infinite bound: a NaN pad leaves the band at the poles and the bound at the offset.
    const AstarHeuristic none = AstarHeuristic::make(coordinates, seeds, targets, INFINITY, 0);
    EXPECT_EQ(none.millis_per_meter, 0.0);
    EXPECT_EQ(none(coordinates[0]), 700u);
    // Two targets: the circle spans both, offset the smaller millis; a point without coordinates gets the offset.
    const std::vector<Endpoint> two{{900, 0.0, 0}, {400, 1.0, 1}};
    const AstarHeuristic circle = AstarHeuristic::make(coordinates, seeds, two, 10.0, 1000);
    EXPECT_EQ(circle.offset, 400u);
    EXPECT_DOUBLE_EQ(circle.center.first, -51.0005);
    EXPECT_DOUBLE_EQ(circle.center.second, -30.001);
    EXPECT_EQ(circle(coordinates[0]), 400u);
    EXPECT_EQ(circle(LonLat{NAN, NAN}), 400u);
    EXPECT_GT(circle(LonLat{-51.0, -30.1}), 400u + 1000000u);
    EXPECT_DOUBLE_EQ(circle.millis_per_meter, 99.5);
}

}  // namespace
}  // namespace tarnio::graph
