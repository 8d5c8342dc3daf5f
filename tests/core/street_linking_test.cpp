// Linking points and stops: joins, budgets, footpaths, stop snaps and the
// batched linking of point sets against one search per point.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "streets/search_state.h"
#include "support/street_compare.h"
#include "support/street_fixture.h"

namespace tarnio::graph {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A 1000 m edge with three stops linked along it, and a short spur.
struct LongEdge {
    StreetNetwork network;
    // Index of the 1000 m edge in the built network, which need not follow the order in which the
    // fixture added the edges.
    std::uint32_t long_edge = 0;
};

// Vertices 0, 1 and 2 lie on a line: 1000 m from 0 to 1, then a 50 m spur to 2. Link arguments are
// stop, edge, fraction and connector metres, so stop 0 sits 520 m along the long edge behind 2 m
// of connector, and stop 1 sits at 900 m behind 1 m.
LongEdge long_edge_graph() {
    test::StreetFixture f;
    f.add_vertex(0.0, 0.0);
    f.add_vertex(0.0, 0.009);
    f.add_vertex(0.0, 0.0095);
    f.add_straight(0, 1, 1000.0);
    f.add_straight(1, 2, 50.0);
    f.add_link(0, 0, 0.52, 2.0);
    f.add_link(1, 0, 0.9, 1.0);
    f.add_link(1, 1, 0.0, 3.0);  // stop 1 again, at vertex 1
    f.add_link(2, 1, 1.0, 0.0);
    f.stop_count = 4;           // stop 3 has no link
    LongEdge g{f.build()};
    // The edge is found by its length. With exactly two edges, 1 - long_edge is then the spur, and
    // the tests below rely on that.
    g.long_edge = g.network.edge_lengths()[0] == 1000.0 ? 0 : 1;
    return g;
}

// The point lies 500 m from both ends of the edge, far beyond the 30 m budget, so a search over
// vertices reaches neither. Stop 0 can be found only by walking straight from fraction 0.5 to
// 0.52.
TEST(LinkJoin, SameEdgeStopsNeedNoReachedEndpoint) {
    const LongEdge g = long_edge_graph();
    const Snap point{0.5, 1.0, EdgeIdx(g.long_edge)};
    const auto stops = g.network.reachable_from_snaps(std::span(&point, 1), 1.0, 30.0);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].stop, StopIdx(0));
    // The 20 m along the edge plus both connectors, 1 m for the point and 2 m for the stop.
    EXPECT_NEAR(stops[0].meters, 0.02 * 1000.0 + 1.0 + 2.0, 1e-9);
    EXPECT_EQ(stops[0].seconds, 23u);
    EXPECT_TRUE(g.network.reachable_from_snaps({}, 1.0, 30.0).empty());
}

TEST(LinkJoin, ExactBudgetAndTheSmallerOfTwoLinks) {
    const LongEdge g = long_edge_graph();
    // From vertex 1 (fraction 1 of the long edge if it ends there).
    const bool ends_at_1 = g.network.edge_to(EdgeIdx(g.long_edge)).value() == g.network.edge_from(EdgeIdx(1 - g.long_edge)).value() ||
                           g.network.edge_to(EdgeIdx(g.long_edge)).value() == g.network.edge_to(EdgeIdx(1 - g.long_edge)).value();
    // Fractions run from edge_from to edge_to. The vertex shared with the spur is therefore
    // fraction 1 when the long edge ends there and 0 when it starts there.
    const Snap at_vertex_1{ends_at_1 ? 1.0 : 0.0, 0.0, EdgeIdx(g.long_edge)};
    // Stop 1: 100 m + 1 along the long edge, or 3 m through its link at the
    // vertex: the smaller is kept. Stop 2: 50 m. Stop 0: 480 m + 2.
    auto stops = g.network.reachable_from_snaps(std::span(&at_vertex_1, 1), 1.0, 482.0);
    // The indexed checks below rely on the result being ordered by stop.
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].stop, StopIdx(0));
    // The cost of stop 0 equals the whole budget of 482 m, so the limit has to be inclusive.
    EXPECT_NEAR(stops[0].meters, 482.0, 1e-9);
    EXPECT_EQ(stops[1].stop, StopIdx(1));
    EXPECT_EQ(stops[1].meters, 3.0);
    EXPECT_EQ(stops[2].meters, 50.0);
    // With no time at all nothing is left: the nearest stop still costs the 3 m of its connector.
    stops = g.network.reachable_from_snaps(std::span(&at_vertex_1, 1), 1.0, 0.0);
    EXPECT_TRUE(stops.empty());
}

TEST(LinkJoin, ABudgetOfExactlyTheCostCountsAndOneAboveDoesNot) {
    const LongEdge g = long_edge_graph();
    // Stop 2's link sits at vertex 2, 50 m along the spur from vertex 1.
    const StoredLink& link = g.network.stop_links().links[3];
    // The link's other end is vertex 1, so comparing it with the start of the edge tells which
    // fraction vertex 1 has, whichever way the spur is stored.
    const Snap at_vertex_1{link.from == g.network.edge_from(EdgeIdx(link.edge)).value() ? 0.0 : 1.0, 0.0, EdgeIdx(link.edge)};
    // 2 m/s for 25 s gives exactly the 50 m that stop 2 costs.
    const auto listed = g.network.reachable_from_snaps(std::span(&at_vertex_1, 1), 2.0, 25.0);
    ASSERT_FALSE(listed.empty());
    // Stop 2 has the highest index of the linked stops, so it comes last in the ordered result.
    EXPECT_EQ(listed.back().stop, StopIdx(2));
    EXPECT_EQ(listed.back().meters, 50.0);
    EXPECT_EQ(listed.back().seconds, 25u);
    // A budget 1e-8 m short drops stop 2. Stop 1 at 3 m stays within reach, so the check looks for
    // stop 2 alone and not for an empty list.
    const auto over = g.network.reachable_from_snaps(std::span(&at_vertex_1, 1), 1.0, 50.0 - 1e-8);
    EXPECT_TRUE(std::none_of(over.begin(), over.end(), [](const WalkedStop& s) { return s.stop == StopIdx(2); }));
}

// Two outcomes that callers must keep apart: no value means the point could not be snapped to a
// street within 200 m or the arguments were invalid, while an empty list means it was snapped but
// no stop lay within the budget.
TEST(LinkMany, NoneVersusEmpty) {
    const LongEdge g = long_edge_graph();
    const std::vector<LatLon> points{{0.00001, 0.0045}, {5.0, 5.0}, {0.0001, 0.0001}};
    const auto linked = g.network.link_many(points, 1.0, 10.0, 200.0);
    ASSERT_EQ(linked.size(), 3u);
    ASSERT_TRUE(linked[0].has_value());
    EXPECT_TRUE(linked[0]->empty());  // snapped, nothing within 100 s
    EXPECT_FALSE(linked[1].has_value());
    ASSERT_TRUE(linked[2].has_value());
    // Speed must be finite and above zero, seconds finite and not negative. Otherwise each point
    // gets no value, even those that snap. NaN needs its own cases because it compares false with
    // any bound.
    for (const auto& [speed, seconds] : std::vector<std::pair<double, double>>{
             {0.0, 100.0}, {-1.0, 100.0}, {NaN, 100.0}, {INF, 100.0}, {1.0, -1.0}, {1.0, NaN}, {1.0, INF}}) {
        for (const auto& entry : g.network.link_many(points, speed, seconds, 200.0)) EXPECT_FALSE(entry.has_value());
    }
    // Negative zero compares equal to zero, so it is a valid budget of no time and the snapped
    // point still gets its list.
    EXPECT_TRUE(g.network.link_many(points, 1.0, -0.0, 200.0)[0].has_value());
}

TEST(StopTransfers, SortedWithoutSelfPairsOrUnlinkedStops) {
    const LongEdge g = long_edge_graph();
    const auto transfers = g.network.stop_transfers(1.0, 600.0);
    // Stop 0 reaches 1 over 380 m of the long edge (2 + 380 + 1); stop 1
    // reaches 2 from its link at vertex 1 (3 + 50); stop 3 has no link.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const StopTransfer& t : transfers) {
        EXPECT_NE(t.from, t.to);
        EXPECT_NE(t.from, StopIdx(3));
        EXPECT_NE(t.to, StopIdx(3));
        pairs.emplace_back(t.from.value(), t.to.value());
    }
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
    // Ordered by origin, then destination. The indexes below depend on it: 0 is the pair (0, 1), 2
    // is (1, 0) and 3 is (1, 2).
    EXPECT_EQ(pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}));
    EXPECT_NEAR(transfers[0].meters, 2.0 + 380.0 + 1.0, 1e-9);
    // The same walk in the other direction, compared with a tolerance because its sum may round
    // differently.
    EXPECT_NEAR(transfers[2].meters, transfers[0].meters, 1e-9);
    // Exact equality is fair here, as 3 and 50 are whole numbers and their sum has no rounding.
    EXPECT_EQ(transfers[3].meters, 3.0 + 50.0);
    // Invalid arguments give an empty list, not an exception.
    EXPECT_TRUE(g.network.stop_transfers(0.0, 600.0).empty());
    EXPECT_TRUE(g.network.stop_transfers(1.0, NaN).empty());
}

TEST(StopSnap, SmallestConnectorEarliestOnTies) {
    test::StreetFixture f;
    f.add_vertex(0.0, 0.0);
    f.add_vertex(0.0, 0.001);
    f.add_straight(0, 1, 100.0);
    f.add_link(0, 0, 0.1, 5.0);
    f.add_link(0, 0, 0.2, 2.0);
    f.add_link(0, 0, 0.3, 2.0);
    f.add_link(1, 0, 0.4, 0.0);
    f.add_link(1, 0, 0.5, -0.0);
    f.stop_count = 3;
    const StreetNetwork n = f.build();
    // The links at 0.2 and 0.3 tie on 2 m, and the one added first wins; the 5 m link at 0.1 loses
    // although it comes before both.
    EXPECT_EQ(n.stop_snap(StopIdx(0)), (Snap{0.2, 2.0, EdgeIdx(0)}));
    // An ordinary less-than would see a tie between the two zeros and keep the earlier link at
    // 0.4. Getting 0.5 shows that the order tells the sign of zero.
    EXPECT_EQ(n.stop_snap(StopIdx(1))->fraction, 0.5);  // -0 below +0
    EXPECT_FALSE(n.stop_snap(StopIdx(2)).has_value());
    // The plural form returns all links of the stop in the order they were added, not sorted by
    // connector.
    EXPECT_EQ(n.stop_snaps(StopIdx(0)).size(), 3u);
    EXPECT_EQ(n.stop_snaps(StopIdx(0))[2], (Snap{0.3, 2.0, EdgeIdx(0)}));
    EXPECT_TRUE(n.stop_snaps(StopIdx(2)).empty());
}

// Uniform points in a square of 0.018 degrees a side, about 2 km from north to south. The same
// seed gives the same points within one build; the standard leaves the distribution's algorithm to
// the library, so another library may draw others.
std::vector<LatLon> random_points(std::uint32_t seed, std::size_t count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> lat(-30.003, -29.985);
    std::uniform_real_distribution<double> lon(-51.003, -50.985);
    std::vector<LatLon> points(count);
    // Braces evaluate from left to right, so latitude takes its draw before longitude. A function
    // call with these two arguments would leave that order open.
    for (auto& point : points) point = {lat(rng), lon(rng)};
    return points;
}

TEST(LinkPointsets, PerStopPathEqualsLinkManyOnRandomSymmetricGraphs) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const StreetNetwork n = test::random_street_graph(seed, 14, 20, 1 + seed % 3).build();
        ASSERT_TRUE(n.is_symmetric());
        // The empty set in the middle checks that results stay at the index of their set when a
        // set contributes no points.
        const std::vector<std::vector<LatLon>> sets{random_points(seed, 15), {}, random_points(seed + 100, 10)};
        const double speed = 1.1;
        // Budgets grow from 350 s for seed 1 to 600 s for seed 6.
        const double seconds = 300.0 + 50.0 * seed;
        const auto batched = n.link_pointsets(sets, speed, seconds, 150.0);
        ASSERT_EQ(batched.size(), 3u);
        std::size_t linked = 0;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const auto single = n.link_many(sets[s], speed, seconds, 150.0);
            ASSERT_EQ(batched[s].size(), sets[s].size());
            for (std::size_t i = 0; i < sets[s].size(); ++i) {
                // Equivalence instead of equal bits: a search from the stop adds the same lengths
                // in another order than a search from the point, so the last digits may differ.
                test::expect_equivalent(batched[s][i], single[i], seconds * speed);
                if (single[i]) linked += single[i]->size();
            }
        }
        // Guards against a seed where nothing is reached and the comparisons hold for lack of
        // content.
        EXPECT_GT(linked, 0u);
    }
}

// When the batch falls back to one search per point, it does the same work as link_many, so these
// comparisons use same_linked where the per-stop test above settles for equivalence.
TEST(LinkPointsets, FewerPointsOrAnAsymmetricGraphTakeThePerPointPath) {
    const StreetNetwork n = test::random_street_graph(4, 12, 30).build();
    const std::vector<std::vector<LatLon>> few{random_points(1, 10), random_points(2, 5)};
    const auto batched = n.link_pointsets(few, 1.0, 400.0, 150.0);
    for (std::size_t s = 0; s < few.size(); ++s)
        EXPECT_TRUE(test::same_linked(batched[s], n.link_many(few[s], 1.0, 400.0, 150.0)));

    StreetNetworkParts parts = n.to_parts();
    parts.slot_meters[0] += 1.0;  // one arc longer than its way back
    const StreetNetwork asymmetric = StreetNetwork::from_parts(std::move(parts));
    // Symmetry is what lets a search from a stop stand in for the walk from a point to it. With
    // one arc longer than its way back, the distances from the stop would be those of the wrong
    // direction.
    EXPECT_FALSE(asymmetric.is_symmetric());
    const std::vector<std::vector<LatLon>> many{random_points(3, 40)};
    EXPECT_TRUE(test::same_linked(asymmetric.link_pointsets(many, 1.0, 400.0, 150.0)[0],
                                  asymmetric.link_many(many[0], 1.0, 400.0, 150.0)));
}

// Which strategy ran shows in the calling thread's search state when the
// call runs on one thread: the per-stop strategy searches last from the
// highest linked stop (stop 2, whose link lies on vertex 2 with no
// connector), the per-point strategy from the last point.
TEST(LinkPointsets, AsManyPointsAsLinkedStopsTakeThePerStopPath) {
    const LongEdge g = long_edge_graph();
    const std::uint32_t vertex_2 = g.network.stop_links().links[3].to;
    // This point is about 11 m from vertex 0, so with a budget of 60 m its own search ends roughly
    // a kilometre short of vertex 2.
    const LatLon far_from_vertex_2{0.00001, 0.0001};
    const auto last_search_from_stop_2 = [&](std::size_t points) {
        const std::vector<std::vector<LatLon>> sets{std::vector<LatLon>(points, far_from_vertex_2)};
        // An arena of one keeps all searches on the calling thread, one after another, so the
        // state borrowed next is the one they used.
        tbb::task_arena(1).execute([&] { (void)g.network.link_pointsets(sets, 1.0, 60.0, 100.0); });
        // Zero metres at vertex 2 means the last search started there. No other search may run on
        // this thread before the read, or it would overwrite the evidence.
        return streets::SEARCH_STATE.borrow()->meters_at(vertex_2) == 0.0;
    };
    // Three points against three linked stops is the boundary, and equality already takes the
    // per-stop path. The call with two points sits between the others, so it has to replace the
    // state left by the first one.
    EXPECT_TRUE(last_search_from_stop_2(3));
    EXPECT_FALSE(last_search_from_stop_2(2));
    EXPECT_TRUE(last_search_from_stop_2(4));
}

TEST(LinkPointsets, EdgeCasesUnderBothStrategies) {
    const LongEdge g = long_edge_graph();  // three linked stops
    const LatLon on_edge{0.00001, 0.0045};  // fraction 0.5 of the long edge
    const LatLon nowhere{5.0, 5.0};
    EXPECT_TRUE(g.network.link_pointsets({}, 1.0, 30.0, 100.0).empty());
    // Two points are fewer than the three linked stops and take the per-point path, while four
    // take the per-stop path. The same expectations hold for both.
    for (const std::vector<LatLon>& set : {std::vector<LatLon>{on_edge, nowhere},
                                           std::vector<LatLon>{on_edge, nowhere, on_edge, on_edge}}) {
        const std::vector<std::vector<LatLon>> sets{set, {}};
        const auto result = g.network.link_pointsets(sets, 1.0, 30.0, 100.0);
        ASSERT_EQ(result[0].size(), set.size());
        EXPECT_TRUE(result[1].empty());
        ASSERT_TRUE(result[0][0].has_value());
        ASSERT_EQ(result[0][0]->size(), 1u);  // the same-edge walk to stop 0
        EXPECT_EQ((*result[0][0])[0].stop, StopIdx(0));
        EXPECT_FALSE(result[0][1].has_value());
        // Repeated points are answered one by one, each with the same list.
        if (set.size() == 4) EXPECT_TRUE(test::same_stops(*result[0][0], *result[0][2]));
        const auto invalid = g.network.link_pointsets(sets, NaN, 30.0, 100.0);
        for (const auto& entry : invalid[0]) EXPECT_FALSE(entry.has_value());
    }
    // Stops without links: every snapped point gets an empty list.
    test::StreetFixture f;
    f.add_vertex(0.0, 0.0);
    f.add_vertex(0.0, 0.001);
    f.add_straight(0, 1, 100.0);
    const StreetNetwork bare = f.build();
    const std::vector<std::vector<LatLon>> sets{{{0.0, 0.0005}, nowhere}};
    // With no linked stops there is no stop to search from, yet a snapped point must still get an
    // empty list and an unsnapped one no value.
    const auto result = bare.link_pointsets(sets, 1.0, 300.0, 100.0);
    ASSERT_TRUE(result[0][0].has_value());
    EXPECT_TRUE(result[0][0]->empty());
    EXPECT_FALSE(result[0][1].has_value());
}

TEST(Linking, OneAndEightWorkersGiveTheSameBytes) {
    const StreetNetwork n = test::random_street_graph(21, 30, 40).build();
    const std::vector<LatLon> points = random_points(9, 300);
    const std::vector<std::vector<LatLon>> sets{points};
    std::vector<LinkedStops> many1, many8;
    std::vector<std::vector<LinkedStops>> sets1, sets8;
    std::vector<StopTransfer> transfers1, transfers8;
    for (auto [workers, many, batched, transfers] : {std::tuple(1, &many1, &sets1, &transfers1),
                                                     std::tuple(8, &many8, &sets8, &transfers8)}) {
        // The bindings are copied into named captures because some compilers do not accept
        // structured bindings in a default capture. They are pointers, so the copies still write
        // to the vectors outside.
        tbb::task_arena(workers).execute([&, many = many, batched = batched, transfers = transfers] {
            *many = n.link_many(points, 1.0, 600.0, 200.0);
            *batched = n.link_pointsets(sets, 1.0, 600.0, 200.0);
            *transfers = n.stop_transfers(1.0, 600.0);
        });
    }
    // Both runs must agree exactly, without a tolerance: the way the work is split among threads
    // may not change the order in which any distance is summed.
    EXPECT_TRUE(test::same_linked(many1, many8));
    EXPECT_TRUE(test::same_linked(sets1[0], sets8[0]));
    ASSERT_EQ(transfers1.size(), transfers8.size());
    // Keeps the loop below from passing on two empty lists.
    EXPECT_GT(transfers1.size(), 0u);
    for (std::size_t i = 0; i < transfers1.size(); ++i) {
        EXPECT_TRUE(transfers1[i].from == transfers8[i].from && transfers1[i].to == transfers8[i].to &&
                    transfers1[i].seconds == transfers8[i].seconds &&
                    test::same_bits(transfers1[i].meters, transfers8[i].meters));
    }
}

}  // namespace
}  // namespace tarnio::graph
