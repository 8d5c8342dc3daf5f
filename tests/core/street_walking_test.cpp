// Walking searches: the bounded search against a naive Dijkstra, budgets and
// rounding, fields, matrices, the arrive-by field and walking routes.
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "streets/walking.h"
#include "streets/walking_search.h"
#include "streets/walking_units.h"
#include "support/street_compare.h"
#include "support/street_fixture.h"
#include "support/walking_graphs.h"

namespace tarnio::graph {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A street graph over a random walking graph (loops, parallel and zero-length
// edges included), each vertex at its own coordinate.
StreetNetwork street_graph_of(const walking_graphs::RandomGraph& g, std::uint32_t seed) {
    // Fixed seeds make a failing graph repeatable. Lengths come from the random graph and not from
    // the coordinates, so the distances searched do not depend on the jitter.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(0.0, 0.01);
    test::StreetFixture f;
    for (std::uint32_t v = 0; v < g.vertex_count; ++v) f.add_vertex(-30.0 + jitter(rng), -51.0 + jitter(rng));
    for (const auto& e : g.edges) {
        const auto a = f.positions[e.from];
        const auto b = f.positions[e.to];
        // A loop gets a middle point a little to the north, so that its geometry is not just the
        // same point twice.
        if (e.from == e.to)
            f.add_edge(e.from, e.to, e.meters, {a, {a.first + 0.0001, a.second}, a});
        else
            f.add_edge(e.from, e.to, e.meters, {a, b});
    }
    return f.build();
}

// Copies the adjacency of the built graph instead of using the generator's edges, so the naive
// search adds up the same stored lengths and its results can be compared bit by bit.
walking_graphs::Adjacency adjacency_of(const StreetNetwork& n) {
    walking_graphs::Adjacency a;
    a.vertex_count = n.vertex_count();
    a.offsets.assign(n.adjacency_offsets().begin(), n.adjacency_offsets().end());
    a.targets.assign(n.slot_targets().begin(), n.slot_targets().end());
    a.meters.assign(n.slot_meters().begin(), n.slot_meters().end());
    return a;
}

TEST(BoundedDijkstra, EqualsANaiveDijkstraOnRandomGraphs) {
    // One state serves all 60 graphs, so anything left over from an earlier search would show up
    // as a wrong distance.
    SearchState state;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const auto g = walking_graphs::random_graph(seed, seed % 2 == 0);
        const StreetNetwork n = street_graph_of(g, static_cast<std::uint32_t>(seed));
        std::mt19937 rng(static_cast<std::uint32_t>(seed));
        std::vector<Seed> seeds;
        for (int k = 0; k < 3; ++k) {
            // The draws may hit the same vertex more than once, so repeated seeds with different
            // starts are covered too.
            const std::uint32_t v = rng() % n.vertex_count();
            // Starts are quarters from 0 to 19.75, exact in binary.
            seeds.push_back(Seed{v, (rng() % 80) / 4.0});
        }
        // The limit runs from 0 to 199.75 in quarters and may lie below a seed's own start, in
        // which case that seed must reach nothing.
        const double limit = (rng() % 800) / 4.0;
        bounded_dijkstra(n, seeds, state, limit);
        const std::vector<double> expected = walking_graphs::naive_bounded_dijkstra(adjacency_of(n), seeds, limit);
        for (std::uint32_t v = 0; v < n.vertex_count(); ++v)
            EXPECT_TRUE(test::same_bits(state.meters_at(v), expected[v])) << seed << " " << v;
        // Checks the list of reached vertices as a set: no vertex twice, each with its final
        // distance, and in the end exactly those whose expected distance is finite.
        std::vector<bool> listed(n.vertex_count(), false);
        state.for_each_reached([&](std::uint32_t v, double m) {
            EXPECT_FALSE(listed[v]);
            listed[v] = true;
            EXPECT_EQ(m, expected[v]);
        });
        for (std::uint32_t v = 0; v < n.vertex_count(); ++v) EXPECT_EQ(listed[v], expected[v] != INF);
    }
}

TEST(BoundedDijkstra, ASearchAfterAnotherEqualsTheSecondAlone) {
    const StreetNetwork big = street_graph_of(walking_graphs::random_graph(7, true, 200), 7);
    const StreetNetwork small = street_graph_of(walking_graphs::random_graph(8, false, 40), 8);
    const std::vector<Seed> big_seeds{{0, 0.0}, {3, 1.5}};
    const std::vector<Seed> small_seeds{{1, 0.25}};
    SearchState reused;
    bounded_dijkstra(big, big_seeds, reused, 1e9);
    // The path search runs on a state prepared for predecessors, sized here for the larger graph.
    // It leaves more behind than a plain search, which the next call on the small graph has to
    // clear.
    reused.prepare_with_previous(big.vertex_count());
    dijkstra_with_paths(big, big_seeds, 5, 6, reused);
    bounded_dijkstra(small, small_seeds, reused, 300.0);
    SearchState fresh;
    bounded_dijkstra(small, small_seeds, fresh, 300.0);
    // Even the order of the touched vertices must match that of a fresh state.
    EXPECT_EQ(reused.touched, fresh.touched);
    for (std::uint32_t v = 0; v < small.vertex_count(); ++v)
        EXPECT_TRUE(test::same_bits(reused.meters_at(v), fresh.meters_at(v)));
    // The distance array may keep the size of the larger graph; entries behind the small graph's
    // vertices must be back at infinity, or a later search on a larger graph would start from
    // stale values.
    for (std::uint32_t v = small.vertex_count(); v < reused.dist.size(); ++v) EXPECT_EQ(reused.dist[v], INF);
}

TEST(WalkingUnits, SecondsFromMetres) {
    // Seconds are rounded up, with a small tolerance for rounding noise: an excess of 0.0000005
    // still gives 72, an excess of 0.00001 gives 73. NaN gives 0, and a huge value stops at the
    // largest 32-bit number.
    EXPECT_EQ(streets::walking_seconds(72.0000005, 1.0), 72u);
    EXPECT_EQ(streets::walking_seconds(72.00001, 1.0), 73u);
    EXPECT_EQ(streets::walking_seconds(36.0, 1.0), 36u);
    EXPECT_EQ(streets::walking_seconds(0.0, 1.0), 0u);
    EXPECT_EQ(streets::walking_seconds(NaN, 1.0), 0u);
    EXPECT_EQ(streets::walking_seconds(1e300, 1.0), 4294967295u);
    // The two zeros differ in their bits but must have the same key, or equal distances would be
    // ordered by sign.
    EXPECT_EQ(streets::heap_key(-0.0), streets::heap_key(0.0));
}

// A path 0 - 1 - 2 of 64 m and 36 m, and a long edge 2 - 3 of 1000 m.
struct Path {
    StreetNetwork network;
    // Edge indices in the built network, which need not be the order in which the edges were
    // added.
    std::uint32_t first, second, long_edge;
};

Path path_graph() {
    test::StreetFixture f;
    f.add_vertex(0.0, 0.0);
    f.add_vertex(0.0, 0.0006);
    f.add_vertex(0.0, 0.0009);
    f.add_vertex(0.0, 0.0099);
    // The lengths are set by hand and do not match the coordinates exactly. They are whole
    // numbers, so sums and budgets such as 64 + 36 = 100 are exact.
    f.add_straight(0, 1, 64.0);
    f.add_straight(1, 2, 36.0);
    f.add_straight(2, 3, 1000.0);
    f.add_link(0, 1, 1.0, 0.0);    // at vertex 2
    f.add_link(1, 2, 0.52, 2.0);  // on the long edge
    f.add_link(2, 2, 0.9, 0.0);
    StreetNetwork n = f.build();
    std::uint32_t first = 0, second = 0, long_edge = 0;
    // The three lengths differ and are stored unchanged, so each identifies its edge. The search
    // must come before the network is moved into the result.
    for (std::uint32_t e = 0; e < 3; ++e) {
        if (n.edge_lengths()[e] == 64.0) first = e;
        if (n.edge_lengths()[e] == 36.0) second = e;
        if (n.edge_lengths()[e] == 1000.0) long_edge = e;
    }
    return Path{std::move(n), first, second, long_edge};
}

TEST(WalkToSnaps, ExactBudgetCountsAndSameEdgeWalks) {
    const Path p = path_graph();
    const StreetNetwork& n = p.network;
    // The origin at the from-end of the 64 m edge, in the direction of 1.
    const std::uint32_t start = n.edge_from(EdgeIdx(p.first)).value() == n.edge_from(EdgeIdx(p.second)).value() || n.edge_from(EdgeIdx(p.first)).value() == n.edge_to(EdgeIdx(p.second)).value()
                                    ? 1u : 0u;
    // An edge may be stored in either direction. If the from-end of the 64 m edge touches the 36 m
    // edge, `start` is 1 and the origin goes to the other end, fraction 1.0; either way it sits at
    // the outer end, 64 m from the shared vertex.
    const Snap origin{start == 0 ? 0.0 : 1.0, 0.0, EdgeIdx(p.first)};
    // Destination at the far end of the 36 m edge: 100 m.
    const std::uint32_t far_vertex_is_to = n.edge_to(EdgeIdx(p.second)).value() != n.edge_from(EdgeIdx(p.first)).value() &&
                                           n.edge_to(EdgeIdx(p.second)).value() != n.edge_to(EdgeIdx(p.first)).value();
    // Fraction 1.0 is right if the to-end of the 36 m edge is neither end of the 64 m edge;
    // otherwise the outer end is fraction 0.0.
    const Snap destination{far_vertex_is_to ? 1.0 : 0.0, 0.0, EdgeIdx(p.second)};
    // An absent destination keeps its place in the result, as an empty cell.
    const std::vector<std::optional<Snap>> destinations{destination, std::nullopt};
    auto cells = walk_to_snaps(n, origin, destinations, 1.0, 100.0);
    ASSERT_TRUE(cells[0].has_value());
    EXPECT_EQ(*cells[0], std::pair(100u, 100.0));
    EXPECT_FALSE(cells[1].has_value());
    // The budget includes its limit, 100 m in 100 s at 1 m/s, but has no tolerance: 1e-8 s less
    // already excludes the walk, unlike the rounding to whole seconds.
    EXPECT_FALSE(walk_to_snaps(n, origin, destinations, 1.0, 100.0 - 1e-8)[0].has_value());
    for (const auto& [speed, seconds] : std::vector<std::pair<double, double>>{
             {0.0, 100.0}, {-1.0, 100.0}, {NaN, 100.0}, {INF, 100.0}, {1.0, -1.0}, {1.0, NaN}, {1.0, INF}})
        EXPECT_FALSE(walk_to_snaps(n, origin, destinations, speed, seconds)[0].has_value());

    // Both snaps in the middle of the 1000 m edge: reached along it.
    const Snap a{0.5, 1.0, EdgeIdx(p.long_edge)};
    // The walk is 1 m of connector, 0.02 of 1000 m along the edge and 2 m of connector, 23 m in
    // all.
    const Snap b{0.52, 2.0, EdgeIdx(p.long_edge)};
    const std::vector<std::optional<Snap>> along{b};
    // With 30 m of reach neither end of the edge, 480 m or more away, can be used, so a result has
    // to come from the walk along the edge itself.
    const auto walk = walk_to_snaps(n, a, along, 1.0, 30.0);
    ASSERT_TRUE(walk[0].has_value());
    EXPECT_EQ(walk[0]->first, 23u);
    EXPECT_NEAR(walk[0]->second, 23.0, 1e-9);
}

TEST(WalkField, BudgetsAndSeeds) {
    const Path p = path_graph();
    const StreetNetwork& n = p.network;
    // The vertex between the 64 m and 36 m edges, found without assuming a direction for either;
    // the fraction below places the snap on it.
    const std::uint32_t v_shared = n.edge_from(EdgeIdx(p.second)).value() == n.edge_from(EdgeIdx(p.first)).value() || n.edge_from(EdgeIdx(p.second)).value() == n.edge_to(EdgeIdx(p.first)).value()
                                       ? n.edge_from(EdgeIdx(p.second)).value() : n.edge_to(EdgeIdx(p.second)).value();
    const double f_shared = n.edge_from(EdgeIdx(p.second)).value() == v_shared ? 0.0 : 1.0;
    const Snap at_vertex{f_shared, 0.0, EdgeIdx(p.second)};
    // Budget 0: only the vertex at distance 0.
    const std::vector<WalkFieldSeed> seeds{{at_vertex, 0.0}};
    // Negative zero counts as a budget of zero, not as a negative one.
    auto rows = walk_field(n, seeds, 1.0, -0.0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vertex.value(), v_shared);
    EXPECT_EQ(rows[0].seconds, 0.0);
    // 64 m reaches vertex 0 at exactly the budget; 36 m the other end.
    rows = walk_field(n, seeds, 2.0, 32.0);
    // The reach is 2 m/s times 32 s, 64 m. The far end of the long edge, 1036 m away, stays out.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].vertex.value(), v_shared);
    // Negative, NaN and too-late starts add nothing.
    const std::vector<WalkFieldSeed> bad{{at_vertex, -1.0}, {at_vertex, NaN}, {at_vertex, 33.0}};
    EXPECT_TRUE(walk_field(n, bad, 2.0, 32.0).empty());
    EXPECT_TRUE(walk_field(n, seeds, 0.0, 32.0).empty());
    EXPECT_TRUE(walk_field(n, seeds, 1.0, NaN).empty());
    // A later start shortens the reach: 30 s late leaves 4 m.
    const std::vector<WalkFieldSeed> late{{at_vertex, 30.0}};
    rows = walk_field(n, late, 2.0, 32.0);
    ASSERT_EQ(rows.size(), 1u);
    // The reported time includes the late start, not just the walking.
    EXPECT_EQ(rows[0].seconds, 30.0);
}

TEST(WalkMatrix, IdenticalCoordinatesAndInvalidArguments) {
    const Path p = path_graph();
    const StreetNetwork& n = p.network;
    // The second origin is hundreds of kilometres from the network and so far outside the snap
    // distance of 100 m.
    const std::vector<LatLon> origins{{0.0001, 0.0003}, {5.0, 5.0}};
    // The first destination equals the first origin exactly; the second differs by 0.00000001
    // degrees, about a millimetre, and is treated as an ordinary walk over the street.
    const std::vector<LatLon> destinations{{0.0001, 0.0003}, {0.0001, 0.00030001}, {0.0, 0.0008}, {5.0, 5.0}};
    const auto rows = walk_matrix(n, origins, destinations, 1.0, 600.0, 100.0);
    ASSERT_EQ(rows.size(), 2u);
    // Identical coordinates cost nothing, although the point lies about 11 m off the street and
    // has a connector to pay.
    EXPECT_EQ(*rows[0][0], std::pair(0u, 0.0));
    ASSERT_TRUE(rows[0][1].has_value());
    EXPECT_GE(rows[0][1]->second, 2 * 11.0);  // both connectors, about 11 m each
    EXPECT_TRUE(rows[0][2].has_value());
    EXPECT_FALSE(rows[0][3].has_value());
    // This row includes the pair with identical coordinates far from the network: without a snap
    // the shortcut for equal points does not apply either.
    for (const auto& cell : rows[1]) EXPECT_FALSE(cell.has_value());
    // Invalid arguments empty the cells, including the one for identical points, instead of
    // throwing.
    const auto invalid = walk_matrix(n, origins, destinations, 1.0, -1.0, 100.0);
    for (const auto& row : invalid)
        for (const auto& cell : row) EXPECT_FALSE(cell.has_value());
    EXPECT_TRUE(walk_matrix(n, {}, destinations, 1.0, 600.0, 100.0).empty());
    // Without destinations there is still a row for each origin, with no cells in it.
    EXPECT_TRUE(walk_matrix(n, origins, {}, 1.0, 600.0, 100.0)[0].empty());
}

TEST(ArriveByWalkField, LabelsPreferFewerRidesThenMoreSlack) {
    const Path p = path_graph();
    const StreetNetwork& n = p.network;
    const Snap mid{0.5, 0.0, EdgeIdx(p.long_edge)};
    // Equal metres everywhere: fewer rides wins.
    const std::vector<ArriveBySeed> rides{{mid, 10.0, 2, 5.0}, {mid, 10.0, 1, 0.0}};
    for (const ArriveByRow& row : arrive_by_walk_field(n, rides, 1.0, 2000.0)) EXPECT_EQ(row.rides, 1u);
    // The last two seeds have 0 rides and would win everywhere if they counted; the NaN time and
    // the negative slack must drop them.
    const std::vector<ArriveBySeed> slack{{mid, 10.0, 1, 3.0}, {mid, 10.0, 1, 7.0}, {mid, NaN, 0, 1.0},
                                         {mid, 1.0, 0, -1.0}};
    const auto rows = arrive_by_walk_field(n, slack, 1.0, 2000.0);
    // All four vertices are within the cutoff: the farthest costs 10 + 500 + 36 + 64 = 610 s.
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].vertex.index(), i);
        EXPECT_EQ(rows[i].slack, 7.0);
    }
    // Cutoff 600 s at 1 m/s: the seed's 10 s plus 500 m to either end fits.
    EXPECT_EQ(arrive_by_walk_field(n, slack, 1.0, 509.0).size(), 0u);
    // At 510 the limit is met exactly at both ends of the long edge; the next vertex would need
    // 546 s.
    EXPECT_EQ(arrive_by_walk_field(n, slack, 1.0, 510.0).size(), 2u);
    EXPECT_TRUE(arrive_by_walk_field(n, slack, INF, 510.0).empty());
}

TEST(WalkPathEdges, DirectWalksLoopsAndNetworkRoutes) {
    const Path p = path_graph();
    const StreetNetwork& n = p.network;
    const Snap a{0.5, 1.0, EdgeIdx(p.long_edge)};
    const Snap b{0.52, 2.0, EdgeIdx(p.long_edge)};
    // The points are passed as latitude, longitude, while the returned points have longitude
    // first.
    const auto direct = walk_path_edges(n, a, b, 0.0001, 0.005, 0.0001, 0.0052);
    ASSERT_TRUE(direct.has_value());
    EXPECT_NEAR(direct->meters, 23.0, 1e-9);
    ASSERT_EQ(direct->pieces.size(), 1u);
    // The line runs from the given points, not from their snap points on the edge.
    EXPECT_EQ(direct->points.front(), LonLat(0.005, 0.0001));
    EXPECT_EQ(direct->points.back(), LonLat(0.0052, 0.0001));

    // From the first edge to the long one: through the network.
    const Snap c{0.5, 0.0, EdgeIdx(p.first)};
    const auto route = walk_path_edges(n, c, b, 0.0, 0.0003, 0.0001, 0.0052);
    ASSERT_TRUE(route.has_value());
    // Half of 64 m, all of 36 m, 0.52 of 1000 m and the 2 m connector make 590 m.
    EXPECT_NEAR(route->meters, 32.0 + 36.0 + 520.0 + 2.0, 1e-9);
    ASSERT_EQ(route->pieces.size(), 3u);
    EXPECT_EQ(route->pieces[0].share, 0.5);
    EXPECT_EQ(route->pieces[1].edge, EdgeIdx(p.second));
    EXPECT_EQ(route->pieces[1].share, 1.0);
    EXPECT_NEAR(route->pieces[2].share, 0.52, 1e-12);
    const std::vector<std::optional<Snap>> to_b{b};
    // The search for distances and the one for routes must agree on the same walk.
    EXPECT_NEAR(walk_to_snaps(n, c, to_b, 1.0, 1e6)[0]->second, route->meters, 1e-9);
    // Consecutive points never repeat; the walked geometry runs east up to
    // the destination's snap point, then the connector leads to the point.
    EXPECT_EQ(route->points.back(), LonLat(0.0052, 0.0001));
    for (std::size_t i = 1; i < route->points.size(); ++i) {
        EXPECT_NE(route->points[i], route->points[i - 1]);
        // The last hop is left out because it goes west: the snap point lies near longitude 0.0009
        // + 0.52 * 0.009 = 0.00558, east of the destination at 0.0052.
        if (i + 1 < route->points.size()) EXPECT_GE(route->points[i].first + 1e-12, route->points[i - 1].first);
    }
}

TEST(WalkPathEdges, TiesTakeTheDirectWalkAndLoopsLeaveByTheNearerEnd) {
    test::StreetFixture f;
    f.add_vertex(0.0, 0.0);
    f.add_vertex(0.0, 0.001);
    f.add_edge(0, 0, 100.0, {{0.0, 0.0}, {0.0004, 0.0002}, {0.0, 0.0004}, {0.0, 0.0}});
    f.add_straight(0, 1, 50.0);
    const StreetNetwork n = f.build();
    // The loop is recognised by having the same vertex at both ends; with two edges, the other one
    // is the spur.
    const std::uint32_t loop = n.edge_from(EdgeIdx(0)).value() == n.edge_to(EdgeIdx(0)).value() ? 0 : 1;
    const std::uint32_t spur = 1 - loop;
    // Going round the loop's far side ties with the direct walk: direct wins.
    const Snap a{0.25, 0.0, EdgeIdx(loop)};
    const Snap b{0.75, 0.0, EdgeIdx(loop)};
    // Along the loop it is 0.5 * 100 = 50 m, and through the vertex 25 + 25 = 50 m. Quarter
    // fractions make both sums exact, so this is a true tie, and a single piece shows which walk
    // was chosen.
    const auto tie = walk_path_edges(n, a, b, 0.0, 0.0, 0.0, 0.0);
    ASSERT_TRUE(tie.has_value());
    ASSERT_EQ(tie->pieces.size(), 1u);
    EXPECT_EQ(tie->meters, 50.0);
    // Leaving the loop from its first half exits at its start (fraction 0).
    const Snap on_spur{0.5, 0.0, EdgeIdx(spur)};
    // From 0.2 the start is 20 m away and the end 80 m. Below, from 0.7, the end is nearer with 30
    // m, hence the share 0.3. The spur's direction does not matter, as its snap is in the middle.
    const auto first_half = walk_path_edges(n, Snap{0.2, 0.0, EdgeIdx(loop)}, on_spur, 0.0, 0.0, 0.0, 0.0);
    ASSERT_TRUE(first_half.has_value());
    EXPECT_NEAR(first_half->pieces.front().share, 0.2, 1e-12);
    const auto second_half = walk_path_edges(n, Snap{0.7, 0.0, EdgeIdx(loop)}, on_spur, 0.0, 0.0, 0.0, 0.0);
    ASSERT_TRUE(second_half.has_value());
    EXPECT_NEAR(second_half->pieces.front().share, 0.3, 1e-12);
}

TEST(WalkPathEdges, DisconnectedEdgesGiveNone) {
    test::StreetFixture f;
    for (int v = 0; v < 4; ++v) f.add_vertex(0.0, v * 0.001);
    f.add_straight(0, 1, 100.0);
    f.add_straight(2, 3, 100.0);
    const StreetNetwork n = f.build();
    // The edges belong to separate components, so the result does not depend on which of them got
    // index 0.
    EXPECT_FALSE(walk_path_edges(n, Snap{0.5, 0.0, EdgeIdx(0)}, Snap{0.5, 0.0, EdgeIdx(1)}, 0, 0, 0, 0).has_value());
}

TEST(WalkMatrix, OneAndEightWorkersGiveTheSameBytes) {
    const StreetNetwork n = test::random_street_graph(11, 25, 10).build();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> lat(-30.002, -29.978);
    std::uniform_real_distribution<double> lon(-51.002, -50.978);
    std::vector<LatLon> points(120);
    for (auto& point : points) point = {lat(rng), lon(rng)};
    std::vector<std::vector<WalkCell>> one, eight;
    // The arena caps the workers, so the same matrix is computed once serially and once with up to
    // eight threads; the split of the work must not show in the results.
    tbb::task_arena(1).execute([&] { one = walk_matrix(n, points, points, 1.2, 900.0, 200.0); });
    tbb::task_arena(8).execute([&] { eight = walk_matrix(n, points, points, 1.2, 900.0, 200.0); });
    ASSERT_EQ(one.size(), eight.size());
    std::size_t reached = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        for (std::size_t j = 0; j < one[i].size(); ++j) {
            // ASSERT stops here on a mismatch, before the values of a missing cell are read below.
            ASSERT_EQ(one[i][j].has_value(), eight[i][j].has_value());
            if (!one[i][j]) continue;
            ++reached;
            EXPECT_EQ(one[i][j]->first, eight[i][j]->first);
            EXPECT_TRUE(test::same_bits(one[i][j]->second, eight[i][j]->second));
        }
    }
    // Each point paired with itself can give a zero cell, at most 120 in all. Demanding more
    // proves that real walks were compared too.
    EXPECT_GT(reached, points.size());
}

}  // namespace
}  // namespace tarnio::graph
