// Directed legs and metres: the same-edge cases, units, re-pricing a route
// chosen under a re-weighted profile, shared suffixes, and differentials
// between the single-pair, one-to-many and many-to-one operations on random
// graphs and profiles.
#include <cmath>
#include <random>
#include <string>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "streets/directed_legs.h"
#include "streets/directed_units.h"
#include "support/directed_graphs.h"
#include "support/profile_graphs.h"

namespace tarnio::graph {
namespace {

// Checks trips over directed street graphs by making separate ways to the same answer agree.
// Hand-built graphs, a single edge and a diamond, pin exact seconds, metres and refusals; seeded
// random graphs then compare single-pair, one-to-many and many-to-one calls cell by cell. A Snap
// reads as fraction along the edge, connector metres, edge, and a cost is milliseconds per slot,
// one slot for each direction of an edge. Where a test uses the search itself, it borrows
// DIRECTED_STATE, runs the search, and reads the arrival and route while it still holds the state.
constexpr std::uint32_t F = FORBIDDEN_ARC;

// Bypasses compile_profile so that a test can set each slot's milliseconds by hand. The vector is
// indexed by slot and needs one entry per slot of the network the profile is used with; on a
// single edge, entry 0 is the forward direction and entry 1 the reverse.
CompiledStreetProfile profile_with(std::vector<std::uint32_t> costs) {
    return CompiledStreetProfile(StreetProfileDefinition::flat("walk", 0, "walk", 1.0), std::move(costs), std::nullopt);
}

// The two conversions round in opposite directions: reported seconds round up, budgets round down
// to whole milliseconds. A trip is therefore not reported as shorter than it is, and a budget
// admits nothing beyond what was asked for.
TEST(DirectedUnits, SecondsAndBudgets) {
    struct Case {
        std::uint64_t millis;
        std::uint32_t seconds;
    };
    // 1 ms already counts as a full second and 1001 ms as two. 4294967295000 ms is the last value
    // that fits 32 bits of seconds exactly; the unreached marker lies far above it and has to
    // clamp there instead of wrapping.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{1000, 1}, Case{1001, 2}, Case{4294967295000u, 4294967295u},
                         Case{directed::UNREACHED_MILLIS, 4294967295u}})
        EXPECT_EQ(streets::seconds_of_millis(c.millis), c.seconds) << c.millis;
    // Negative zero compares equal to zero, so it is a valid budget of 0 ms and not a negative
    // one.
    EXPECT_EQ(streets::budget_millis(-0.0), 0u);
    // A huge but finite budget clamps to the largest value, which is how the random tests below
    // ask for an unlimited search.
    EXPECT_EQ(streets::budget_millis(1e300), directed::UNREACHED_MILLIS);
    EXPECT_EQ(streets::budget_millis(1.2349), 1234u);
    // Even the tiniest negative value is refused instead of rounding to 0, and infinity is refused
    // although 1e300 is accepted.
    for (const double bad : {-1e-300, double{NAN}, double{INFINITY}}) EXPECT_EQ(streets::budget_millis(bad), std::nullopt) << bad;
}

TEST(DirectedLegs, SameEdgeTripsAndTies) {
    const StreetNetwork n = StreetNetwork::from_parts(test::one_edge_parts(100.0));
    // Forward costs 10 s and reverse 12 s, so a result shows which direction was priced.
    const CompiledStreetProfile p = profile_with({10000, 12000});
    const LatLon a{-30.00001, -51.00001};
    const LatLon b{-30.0004, -51.00002};
    // The destination at the origin's snap: the two connectors only.
    const Snap o{0.4, 1.5, EdgeIdx(0)};
    // Same fraction as the origin but another connector: 1.5 m + 2.25 m = 3.75 m, which at 1 m/s
    // is 3750 ms and rounds up to 4 s.
    const Snap same{0.4, 2.25, EdgeIdx(0)};
    const auto leg = directed_leg(n, o, same, p, a, b, 100.0);
    ASSERT_TRUE(leg.has_value());
    EXPECT_EQ(leg->network_meters, 0.0);
    // A trip that rides nothing still names its edge, in one piece with zero share and zero
    // seconds, so the list is not empty.
    EXPECT_EQ(leg->edges, (std::vector<TimedEdgePiece>{{EdgeIdx(0), 0.0, 0.0}}));
    EXPECT_EQ(leg->seconds, 4u);  // 3750 ms
    EXPECT_EQ(leg->connector_meters, 3.75);
    // The line starts and ends at the raw points, not at the snapped ones. LatLon holds latitude
    // first and LonLat longitude first, hence the swap.
    EXPECT_EQ(leg->geometry.front(), LonLat(a.second, a.first));
    EXPECT_EQ(leg->geometry.back(), LonLat(b.second, b.first));
    // From the edge's first vertex to its second: the ride along the edge ties
    // with the graph arrival and is reported as the ride.
    const Snap start{0.0, 0.0, EdgeIdx(0)};
    const Snap end{1.0, 0.0, EdgeIdx(0)};
    {
        // The inner block ends the borrow of the search state before directed_leg is called below.
        const auto state = directed::DIRECTED_STATE.borrow();
        directed_dijkstra_with_paths(n, p, directed_seeds(n, start, p), 20000, *state);
        // Both ways cost 10000 ms: riding from fraction 0 to 1, and arriving at the second vertex
        // through the graph. On this tie winning_route returns nothing, which tells the caller
        // that the ride along the shared edge is the answer.
        EXPECT_EQ(arrival_millis(n, start, end, p, 20000, *state), 10000u);
        EXPECT_FALSE(winning_route(n, start, end, p, 10000, *state).has_value());
    }
    const auto ride = directed_leg(n, start, end, p, a, b, 10.0);
    ASSERT_TRUE(ride.has_value());
    // One piece covering the full share 1.0 of the edge in 10.0 s, not a chain built from
    // vertices.
    EXPECT_EQ(ride->edges, (std::vector<TimedEdgePiece>{{EdgeIdx(0), 1.0, 10.0}}));
    EXPECT_EQ(ride->network_meters, 100.0);
    EXPECT_EQ(ride->seconds, 10u);
    // Budgets: -0 admits only 0 ms; 9.999 s is short of the ride.
    EXPECT_EQ(directed_travel_time(n, start, Snap{0.0, 0.0, EdgeIdx(0)}, p, -0.0), 0u);
    // The two connectors alone take 3750 ms, which is over a budget of 0 ms.
    EXPECT_EQ(directed_travel_time(n, o, same, p, -0.0), std::nullopt);
    // 9.999 s becomes 9999 ms, one less than the 10000 ms the ride needs.
    EXPECT_EQ(directed_travel_time(n, start, end, p, 9.999), std::nullopt);
    EXPECT_EQ(directed_travel_time(n, start, end, p, 1e300), 10u);
    EXPECT_EQ(directed_travel_time(n, start, end, p, NAN), std::nullopt);
    // Behind the origin on the reverse slot.
    const auto back = directed_meters_to_snaps(n, Snap{0.75, 0.0, EdgeIdx(0)}, std::vector<std::optional<Snap>>{Snap{0.25, 0.0, EdgeIdx(0)}, std::nullopt}, p, 100.0, nullptr);
    // Going back from 0.75 to 0.25 uses half of the 12000 ms reverse slot: 6000 ms, 6 s and 50 m.
    // The destination without a snap keeps its place in the result as an empty cell.
    EXPECT_EQ(back, (std::vector<directed::SecondsMeters>{std::pair(6u, 50.0), std::nullopt}));
}

// s reaches t over a (two edges of 100 m) or b (two edges of 150 m).
struct Diamond {
    StreetNetwork network;
    // Vertex numbers of the built network, which need not be the order in which the fixture added
    // them.
    std::uint32_t s, a, b, t;
};

// At 1 m/s the way over a takes 200 s and the way over b 300 s, so doubling the cost of the 100 m
// edges (400 s against 300 s) flips the choice.
Diamond diamond() {
    test::StreetFixture f;
    f.add_vertex(-30.0, -51.0);
    f.add_vertex(-30.001, -51.0);
    f.add_vertex(-30.0, -51.001);
    f.add_vertex(-30.001, -51.001);
    f.add_straight(0, 1, 100.0);
    f.add_straight(1, 3, 100.0);
    f.add_straight(0, 2, 150.0);
    f.add_straight(2, 3, 150.0);
    StreetNetwork n = f.build();
    // Finds a vertex by its coordinates, as build may number vertices differently from the
    // fixture. Fixture positions are latitude first and network coordinates longitude first, so
    // the components are compared crosswise. The tolerance of 1e-6 degrees is far below the 0.001
    // degrees between corners, so at most one vertex matches.
    const auto id = [&](std::uint32_t input) {
        const auto& c = n.vertex_coordinates();
        for (std::uint32_t v = 0; v < n.vertex_count(); ++v)
            if (std::fabs(c[v].second - f.positions[input].first) < 1e-6 && std::fabs(c[v].first - f.positions[input].second) < 1e-6) return v;
        return 0u;
    };
    // The lookups read n, so they have to finish before n is moved into the result.
    const std::uint32_t s = id(0), a = id(1), b = id(2), t = id(3);
    return Diamond{std::move(n), s, a, b, t};
}

// The search runs under one profile and the chosen route is then priced under another. The weights
// may change which way is taken, but the seconds reported must be those of the true profile.
TEST(DirectedLegs, ReweightedSearchKeepsItsRouteAndReportsTrueSeconds) {
    Diamond d = diamond();
    const StreetNetwork& n = d.network;
    const CompiledStreetProfile truth = compile_profile(n, StreetProfileDefinition::flat("walk", 0, "walk", 1.0));
    std::vector<double> multipliers(n.edge_count(), 1.0);
    // Only the 100 m edges are doubled; the 150 m edges keep their true cost.
    for (std::uint32_t e = 0; e < n.edge_count(); ++e)
        if (n.edge_lengths()[e] == 100.0) multipliers[e] = 2.0;
    // Multipliers are given per edge while costs are kept per slot, so slot_edges supplies the
    // edge of each slot and both directions get the same factor.
    const CompiledStreetProfile weighted = truth.weighted(multipliers, n.slot_edges());
    // Snaps at the ends of edges touching s and t.
    std::uint32_t from_s = 0, into_t = 0;
    for (std::uint32_t e = 0; e < n.edge_count(); ++e) {
        if (n.edge_from(EdgeIdx(e)).value() == d.s || n.edge_to(EdgeIdx(e)).value() == d.s) from_s = e;
        if (n.edge_from(EdgeIdx(e)).value() == d.t || n.edge_to(EdgeIdx(e)).value() == d.t) into_t = e;
    }
    // An edge may be stored in either direction, so the fraction is 0 or 1 depending on which end
    // is s. With a connector of 0 m the trip then starts exactly at the vertex; the destination is
    // placed on t in the same way.
    const Snap o{n.edge_from(EdgeIdx(from_s)).value() == d.s ? 0.0 : 1.0, 0.0, EdgeIdx(from_s)};
    const Snap dest{n.edge_from(EdgeIdx(into_t)).value() == d.t ? 0.0 : 1.0, 0.0, EdgeIdx(into_t)};
    const std::vector<directed::SnappedPoint> destinations{{LatLon{-30.001, -51.001}, dest}};
    const auto plain = legs_to_snaps_impl(n, o, destinations, truth, LatLon{-30.0, -51.0}, 1000.0, nullptr);
    // The last argument is the profile used for pricing; null prices with the search profile
    // itself.
    const auto repriced = legs_to_snaps_impl(n, o, destinations, weighted, LatLon{-30.0, -51.0}, 1000.0, &truth);
    ASSERT_TRUE(plain[0] && repriced[0]);
    EXPECT_EQ(plain[0]->seconds, 200u);
    EXPECT_EQ(plain[0]->network_meters, 200.0);
    // The weighted search avoids the 400 s way over a and takes b, whose true time is 150 s + 150
    // s.
    EXPECT_EQ(repriced[0]->seconds, 300u);
    EXPECT_EQ(repriced[0]->network_meters, 300.0);
    double piece_seconds = 0.0;
    // The seconds of the pieces must come from the true profile as well, so that they add up to
    // the total.
    for (const TimedEdgePiece& piece : repriced[0]->edges) piece_seconds += piece.seconds;
    EXPECT_EQ(piece_seconds, 300.0);
    const auto weighted_only = legs_to_snaps_impl(n, o, destinations, weighted, LatLon{-30.0, -51.0}, 1000.0, nullptr);
    // The edges over b have multiplier 1, so their weighted and true prices coincide.
    EXPECT_EQ(weighted_only[0]->seconds, 300u);
    // A profile of another mode that forbids the chosen route is a broken invariant.
    std::vector<std::uint32_t> closed(truth.costs().begin(), truth.costs().end());
    // Comparing slot metres closes both directions of the 150 m edges.
    for (std::uint32_t k = 0; k < n.slot_count(); ++k)
        if (n.slot_meters()[k] == 150.0) closed[k] = F;
    const CompiledStreetProfile other = profile_with(closed);
    std::uint32_t long_into_t = 0;
    for (std::uint32_t e = 0; e < n.edge_count(); ++e)
        if ((n.edge_from(EdgeIdx(e)).value() == d.t || n.edge_to(EdgeIdx(e)).value() == d.t) && n.edge_lengths()[e] == 150.0) long_into_t = e;
    // The destination is halfway along the 150 m edge into t, so the route has to end on an edge
    // that the pricing profile forbids. Reaching it over b costs 225 s, against 475 s weighted by
    // way of a and t.
    const std::vector<directed::SnappedPoint> inside{{LatLon{-30.001, -51.001}, Snap{0.5, 0.0, EdgeIdx(long_into_t)}}};
    try {
        (void)legs_to_snaps_impl(n, o, inside, weighted, LatLon{-30.0, -51.0}, 1000.0, &other);
        ADD_FAILURE() << "a route T cannot take was priced";
    } catch (const InternalError& e) {
        // Either end of the route may be the first to fail, so both messages are accepted.
        EXPECT_TRUE(std::string(e.what()) == "the route's exit is permitted under the same mode" ||
                    std::string(e.what()) == "the route's entry seed is permitted under the same mode")
            << e.what();
    }
}

using test::random_snap;

// Every operation answers the same trips, and the single-pair leg is the reference: the others
// must be empty exactly where it is empty and equal to it elsewhere.
TEST(DirectedLegs, OperationsAgreeOnRandomGraphs) {
    int reached = 0;
    for (std::uint32_t round = 0; round < 24; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 300, 5 + round % 4).build();
        const CompiledStreetProfile p = test::random_profile(n, round + 9, round % 2 == 0, round % 3 == 0 ? 0.0 : 0.05);
        std::mt19937 rng(round);
        // Every fourth round is effectively unlimited; the others run from 45 s to 155 s, so that
        // some destinations fall outside the budget.
        const double max_seconds = round % 4 == 0 ? 1e300 : 40.0 + round * 5.0;
        const Snap origin = random_snap(rng, n);
        std::vector<directed::SnappedPoint> points;
        std::vector<std::optional<Snap>> snaps;
        for (int k = 0; k < 10; ++k) {
            std::optional<Snap> snap;
            // Point 3 has no snap. Points 0, 4 and 8 lie on the origin's own edge, 0 at the
            // origin's very fraction and the others further along, capped at the end, which
            // exercises the same-edge case.
            if (k != 3) snap = k % 4 == 0 ? Snap{std::min(1.0, origin.fraction + 0.1 * k), 2.0, origin.edge} : random_snap(rng, n);
            snaps.push_back(snap);
            points.emplace_back(LatLon{-30.0 - 0.001 * k, -51.0}, snap);
        }
        const LatLon origin_point{-30.0, -51.0};
        const auto legs = legs_to_snaps_impl(n, origin, points, p, origin_point, max_seconds, nullptr);
        // Pricing with the search profile itself must change neither seconds nor pieces.
        const auto self_priced = legs_to_snaps_impl(n, origin, points, p, origin_point, max_seconds, &p);
        const auto meters = directed_meters_to_snaps(n, origin, snaps, p, max_seconds, nullptr);
        const auto with_edges = meters_to_snaps_impl(n, origin, snaps, p, max_seconds, nullptr, true);
        for (std::size_t k = 0; k < points.size(); ++k) {
            const std::string label = std::to_string(round) + " " + std::to_string(k);
            std::optional<StreetLeg> single;
            std::optional<std::uint32_t> seconds;
            if (snaps[k]) {
                single = directed_leg(n, origin, *snaps[k], p, origin_point, points[k].first, max_seconds);
                seconds = directed_travel_time(n, origin, *snaps[k], p, max_seconds);
            }
            // Stops the test on a mismatch, as the comparisons below dereference both results.
            ASSERT_EQ(legs[k].has_value(), single.has_value()) << label;
            EXPECT_EQ(seconds.has_value(), single.has_value()) << label;
            ASSERT_EQ(meters[k].has_value(), single.has_value()) << label;
            if (!single) continue;
            ++reached;
            EXPECT_EQ(legs[k]->seconds, single->seconds) << label;
            EXPECT_EQ(*seconds, single->seconds) << label;
            EXPECT_EQ(self_priced[k]->seconds, legs[k]->seconds) << label;
            EXPECT_EQ(self_priced[k]->edges, legs[k]->edges) << label;
            EXPECT_EQ(meters[k]->first, legs[k]->seconds) << label;
            EXPECT_EQ(meters[k]->second, legs[k]->network_meters) << label;
            EXPECT_EQ(with_edges[k]->pieces, legs[k]->edges) << label;
            EXPECT_EQ(legs[k]->geometry.front(), LonLat(origin_point.second, origin_point.first)) << label;
        }
        // Many origins to one destination: the seconds of a search per origin.
        const Snap destination = random_snap(rng, n);
        const auto from = directed_meters_from_snaps(n, snaps, destination, p, max_seconds);
        for (std::size_t k = 0; k < snaps.size(); ++k) {
            // Comparing whole cells covers the metres too: answering many origins together must
            // not alter any of them.
            const auto one = directed_meters_from_snaps(n, std::vector<std::optional<Snap>>{snaps[k]}, destination, p, max_seconds);
            EXPECT_EQ(from[k], one[0]) << round << " from " << k;
            std::optional<std::uint32_t> expected;
            // directed_travel_time gives seconds only, so the comparison with the search from the
            // origin stops at seconds.
            if (snaps[k]) expected = directed_travel_time(n, *snaps[k], destination, p, max_seconds);
            ASSERT_EQ(from[k].has_value(), expected.has_value()) << round << " from " << k;
            if (expected) {
                EXPECT_EQ(from[k]->first, *expected) << round << " from " << k;
            }
        }
    }
    // Keeps the test from passing merely because nearly every trip was out of reach.
    EXPECT_GT(reached, 60);
}

// The leg to one reached destination of a search with paths, its chain
// walked and drawn on its own.
StreetLeg assembled_leg(const StreetNetwork& n, const Snap& origin, const Snap& destination,
                        const CompiledStreetProfile& s, const CompiledStreetProfile* t, LatLon origin_point,
                        LatLon destination_point, double max_seconds) {
    // Dereferenced without a check, so max_seconds must be finite and not negative.
    const std::uint64_t budget = *streets::budget_millis(max_seconds);
    const auto state = directed::DIRECTED_STATE.borrow();
    // The variant with paths is needed, because assemble_leg walks the predecessors this search
    // leaves in the state. The borrow has to last until the leg is built.
    directed_dijkstra_with_paths(n, s, directed_seeds(n, origin, s), budget, *state);
    const auto arrival = arrival_millis(n, origin, destination, s, budget, *state);
    // A fresh memo on each call, so nothing walked for another destination can be reused.
    ChainMemo memo;
    // Requires that the destination was reached; the caller skips empty legs first.
    return assemble_leg(n, origin, destination, s, t, origin_point, destination_point, *arrival, *state, memo);
}

// Legs to many destinations share the walk of their common chains; each
// must still be, field for field and point for point, the leg to that
// destination alone.
TEST(DirectedLegs, LegsToManySnapsEqualEachSnapAlone) {
    std::size_t reached = 0;
    for (std::uint32_t round = 0; round < 16; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 900, 5 + round % 4).build();
        const CompiledStreetProfile p = test::random_profile(n, round + 17, round % 2 == 0, round % 3 == 0 ? 0.0 : 0.05);
        std::mt19937 rng(round + 11);
        const Snap origin = random_snap(rng, n);
        std::vector<directed::SnappedPoint> points;
        for (int k = 0; k < 40; ++k) {
            std::optional<Snap> snap;
            // The later rules override this one. Point 13 starts without a snap, but 13 % 6 == 1
            // then puts it on the origin's edge; only 4 and 22 stay empty.
            if (k % 9 != 4) snap = random_snap(rng, n);
            // Some on the origin's edge, some at the ends of an earlier one's edge.
            if (k % 6 == 1) snap = Snap{std::min(1.0, origin.fraction + 0.05 * (k % 5)), 1.0, origin.edge};
            // Reusing the previous point's edge at fraction 0 or 1 puts destinations exactly on
            // vertices, where chains overlap. Point 5 keeps its random snap because point 4 has
            // none.
            if (k % 5 == 0 && k > 0 && points.back().second)
                snap = Snap{k % 10 == 0 ? 1.0 : 0.0, 3.0, points.back().second->edge};
            points.emplace_back(LatLon{-30.0 - 0.0001 * k, -51.0 + 0.0002 * k}, snap);
        }
        const LatLon origin_point{-30.0, -51.0};
        const double max_seconds = round % 4 == 0 ? 1e300 : 40.0 + round * 5.0;
        // Runs once priced by the search profile implicitly and once with it passed explicitly.
        for (const CompiledStreetProfile* t : {static_cast<const CompiledStreetProfile*>(nullptr), &p}) {
            const auto many = legs_to_snaps_impl(n, origin, points, p, origin_point, max_seconds, t);
            for (std::size_t k = 0; k < points.size(); ++k) {
                const std::string label = std::to_string(round) + " " + std::to_string(k);
                // The same call with a single destination has no other leg to share a walk with.
                const auto alone = legs_to_snaps_impl(n, origin, std::span(points).subspan(k, 1), p, origin_point,
                                                      max_seconds, t);
                ASSERT_EQ(many[k].has_value(), alone[0].has_value()) << label;
                if (!alone[0]) continue;
                ++reached;
                EXPECT_EQ(many[k]->seconds, alone[0]->seconds) << label;
                EXPECT_EQ(many[k]->network_meters, alone[0]->network_meters) << label;
                EXPECT_EQ(many[k]->connector_meters, alone[0]->connector_meters) << label;
                EXPECT_EQ(many[k]->edges, alone[0]->edges) << label;
                EXPECT_EQ(many[k]->geometry, alone[0]->geometry) << label;
                // And the leg assembled from its own walk of the predecessors.
                const StreetLeg own = assembled_leg(n, origin, *points[k].second, p, t, origin_point, points[k].first,
                                                    max_seconds);
                EXPECT_EQ(many[k]->seconds, own.seconds) << label;
                EXPECT_EQ(many[k]->network_meters, own.network_meters) << label;
                EXPECT_EQ(many[k]->edges, own.edges) << label;
                EXPECT_EQ(many[k]->geometry, own.geometry) << label;
            }
        }
    }
    EXPECT_GT(reached, 300u);
}

// Pricing only the destinations at reached vertices and on the origin's
// edge gives every reached cell of the full row, from every origin.
TEST(DirectedLegs, IndexedDestinationsEqualTheFullRow) {
    std::size_t reached = 0;
    for (std::uint32_t round = 0; round < 16; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 700, 5 + round % 4).build();
        const CompiledStreetProfile p = test::random_profile(n, round + 31, round % 2 == 0);
        std::mt19937 rng(round + 5);
        std::vector<std::optional<Snap>> snaps;
        for (int k = 0; k < 40; ++k) {
            std::optional<Snap> snap;
            if (k % 7 != 3) snap = random_snap(rng, n);
            // Several destinations share an edge, some at its very ends.
            if (k % 5 == 0 && k > 0 && snaps.back()) snap = Snap{k % 10 == 0 ? 1.0 : 0.0, 3.0, snaps.back()->edge};
            snaps.push_back(snap);
        }
        // The index refers to positions in snaps, so the same unchanged list must be passed with
        // it. It does not depend on the origin and is built once for all of them.
        const directed::SnapsAtVertices index(n, snaps);
        const double max_seconds = round % 3 == 0 ? 1e300 : 30.0 + 10.0 * round;
        for (const auto& origin : snaps) {
            if (!origin) continue;
            const auto full = directed_meters_to_snaps(n, *origin, snaps, p, max_seconds, nullptr);
            // The indexed call returns only reached cells, as position, seconds and metres. The
            // vectors are compared in order, so positions must come out ascending.
            std::vector<directed::PositionMeters> expected;
            for (std::uint32_t i = 0; i < full.size(); ++i)
                if (full[i]) expected.push_back({i, full[i]->first, full[i]->second});
            reached += expected.size();
            ASSERT_EQ(directed_meters_to_indexed_snaps(n, *origin, snaps, index, p, max_seconds), expected) << round;
        }
        // A negative budget yields an empty list. The first snap can be dereferenced because
        // neither rule above leaves position 0 empty.
        EXPECT_TRUE(directed_meters_to_indexed_snaps(n, *snaps[0], snaps, index, p, -1.0).empty());
    }
    EXPECT_GT(reached, 500u);
}

// Origins on every edge of the diamond head for one destination, so their routes have stretches in
// common. Metres added up over such a shared stretch must equal those of a call for one origin.
TEST(DirectedLegs, SharedSuffixMetresEqualSeparateCalls) {
    Diamond d = diamond();
    const StreetNetwork& n = d.network;
    const CompiledStreetProfile p = compile_profile(n, StreetProfileDefinition::flat("walk", 0, "walk", 1.0));
    std::vector<std::optional<Snap>> origins;
    for (std::uint32_t e = 0; e < n.edge_count(); ++e) origins.push_back(Snap{0.3, 1.0, EdgeIdx(e)});
    std::uint32_t into_t = 0;
    for (std::uint32_t e = 0; e < n.edge_count(); ++e)
        if (n.edge_from(EdgeIdx(e)).value() == d.t || n.edge_to(EdgeIdx(e)).value() == d.t) into_t = e;
    const Snap dest{0.5, 0.0, EdgeIdx(into_t)};
    // 1000 s exceeds any trip in this graph, so an empty cell is a failure here; one of the
    // origins lies on the destination's own edge.
    const auto together = directed_meters_from_snaps(n, origins, dest, p, 1000.0);
    for (std::size_t k = 0; k < origins.size(); ++k) {
        EXPECT_EQ(together[k], directed_meters_from_snaps(n, std::span(origins).subspan(k, 1), dest, p, 1000.0)[0]);
        ASSERT_TRUE(together[k].has_value());
        const auto forward = directed_meters_to_snaps(n, *origins[k], std::vector<std::optional<Snap>>{dest}, p, 1000.0, nullptr);
        // Metres may be summed in a different order when searching from the origin, so a
        // difference in the last bits is tolerated.
        EXPECT_DOUBLE_EQ(together[k]->second, forward[0]->second) << k;
    }
}

}  // namespace
}  // namespace tarnio::graph
