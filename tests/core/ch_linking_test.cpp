// Linking points and stops with an installed walking hierarchy gives the
// lists of the plain walking search.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ch/hierarchy.h"
#include "streets/street_network.h"
#include "support/street_fixture.h"

namespace tarnio::graph {
namespace {

// Runs the same walking queries on two networks built from one fixture, only one of which has a
// hierarchy installed, and compares the answers. Seeded helpers supply awkward streets and
// scattered points; the results then pass through a check per point and a merge per stop that
// allows for rounding at the walking budget. The last test works the other way round: it installs
// a hierarchy with altered lengths and expects the answers to change, which shows that the
// installed hierarchy is really consulted.
void install_hierarchy(StreetNetwork& network) {
    network.install_hierarchy_from(ch::ContractionHierarchy::build(
        network.vertex_count(), network.adjacency_offsets(), network.slot_targets(), network.slot_meters()));
}

// A random grid with stop links, plus loops, parallel and zero-length edges.
test::StreetFixture awkward_street_graph(std::uint32_t seed, std::uint32_t side, std::uint32_t stops) {
    test::StreetFixture f = test::random_street_graph(seed, side, stops);
    std::mt19937 rng(seed * 31 + 7);
    const auto vertex = [&] { return static_cast<std::uint32_t>(rng() % f.vertex_count); };
    // Each round adds three edges, so the last 3 * side edges of the fixture are the awkward ones.
    // The link loop below relies on that.
    for (std::uint32_t i = 0; i < side; ++i) {
        const std::uint32_t v = vertex();
        f.add_edge(v, v, 25.0, {f.positions[v], f.positions[v]});  // a loop
        const std::uint32_t a = vertex(), b = vertex();
        f.add_straight(a, b, 0.0);                               // zero length
        // Taken by value, since adding an edge to the list it comes from may move the elements. At
        // 0.9 of the length the new edge is the shorter of the two: a 100 m street gets a 90 m
        // rival.
        const graph::EdgeInput copy = f.edges[rng() % f.edges.size()];
        f.add_straight(copy.from, copy.to, copy.length * 0.9);  // a parallel edge
    }
    const auto edge_count = static_cast<std::uint32_t>(f.edges.size());
    // Counts back from the last edge by at most side - 1, so these links land on edges added
    // above. With side 11, stop 0 gets the last edge, a parallel one, and stop 12 the one before
    // it, of zero length.
    for (std::uint32_t s = 0; s < stops; s += 3) f.add_link(s, edge_count - 1 - s % side, 0.5, 5.0);
    return f;
}

// Points scattered around the fixture's vertices, some beyond snapping reach.
std::vector<LatLon> points_near(const test::StreetFixture& f, std::uint32_t seed, std::size_t count) {
    std::mt19937 rng(seed);
    // In latitude 0.002 degrees is roughly 220 m.
    std::uniform_real_distribution<double> offset(-0.002, 0.002);
    std::vector<LatLon> points(count);
    for (auto& point : points) {
        const auto& [lat, lon] = f.positions[rng() % f.positions.size()];
        point = {lat + offset(rng), lon + offset(rng)};
    }
    return points;
}

// The two searches add a path's halves in another order: metres agree within
// 1e-9 relative, rounded seconds within 1 s where the metres differ, and a
// stop listed by one side only lies at the budget boundary.
void expect_same_stops(const std::vector<WalkedStop>& with, const std::vector<WalkedStop>& without, double budget,
                       const std::string& where) {
    // A merge of two lists that must both ascend by stop: equal stops advance both sides,
    // otherwise the smaller stop is taken alone.
    std::size_t i = 0, j = 0;
    while (i < with.size() || j < without.size()) {
        if (i < with.size() && j < without.size() && with[i].stop == without[j].stop) {
            const double a = with[i].meters, b = without[j].meters;
            // The tolerance grows with the distance, 5e-7 m at 500 m, and stays at 1e-9 m for
            // anything below 1 m.
            EXPECT_LE(std::abs(a - b), 1e-9 * std::max(1.0, std::max(a, b))) << where;
            if (a == b) {
                EXPECT_EQ(with[i].seconds, without[j].seconds) << where;
            } else {
                // Subtracting the smaller from the larger cannot wrap around, even for an unsigned
                // type.
                EXPECT_LE(std::max(with[i].seconds, without[j].seconds) - std::min(with[i].seconds, without[j].seconds),
                          1u)
                    << where;
            }
            ++i, ++j;
            continue;
        }
        // With stops 3, 7 against 3, 5, 7, the second step compares 7 with 5, so 5 is taken from
        // the plain list. When one list has run out, the other supplies the rest.
        const bool only_with = j == without.size() || (i < with.size() && with[i].stop < without[j].stop);
        const WalkedStop& alone = only_with ? with[i++] : without[j++];
        EXPECT_LE(std::abs(alone.meters - budget), 1e-9 * std::max(1.0, budget))
            << where << ": stop " << alone.stop.value() << " at " << alone.meters << " m listed by one side only";
    }
}

void expect_same_linked(const std::vector<LinkedStops>& with, const std::vector<LinkedStops>& without, double budget,
                        const std::string& where) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. It is needed here
    // because the loop indexes both lists by the same i, and below because both optionals are
    // dereferenced.
    ASSERT_EQ(with.size(), without.size()) << where;
    for (std::size_t i = 0; i < with.size(); ++i) {
        ASSERT_EQ(with[i].has_value(), without[i].has_value()) << where << " point " << i;
        if (with[i]) expect_same_stops(*with[i], *without[i], budget, where + " point " + std::to_string(i));
    }
}

// Both members come from the same fixture, so a difference in their answers points to the
// hierarchy.
struct Pair {
    StreetNetwork plain;
    StreetNetwork hierarchical;
};

Pair networks(const test::StreetFixture& f) {
    Pair pair{f.build(), f.build()};
    install_hierarchy(pair.hierarchical);
    return pair;
}

TEST(HierarchyLinking, ReachableFromSnapsMatchesThePlainSearch) {
    std::size_t listed = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const test::StreetFixture f = awkward_street_graph(seed, 10 + seed, 25);
        const Pair n = networks(f);
        std::mt19937 rng(seed);
        std::vector<Snap> snaps;
        // Snapping is done once, on the plain network, so both searches start from identical
        // snaps. Points that do not snap are dropped, which may leave fewer than twelve.
        for (const LatLon& p : points_near(f, seed, 12))
            if (const auto s = n.plain.snap(p.first, p.second, 300.0)) snaps.push_back(*s);
        for (const double seconds : {0.0, 45.0, 200.0, 600.0, 1e6}) {
            // Takes whole groups of three, so a span of one to three snaps starting at first stays
            // inside the vector. Of eight snaps the last two go unused.
            for (std::size_t first = 0; first + 3 <= snaps.size(); first += 3) {
                const std::span<const Snap> some(snaps.data() + first, 1 + rng() % 3);
                // Gives 1.0, 1.25 or 1.5 m/s; seed 1 walks at 1.25, so 200 s become a budget of
                // 250 m.
                const double speed = 1.0 + 0.25 * (seed % 3);
                const auto with = n.hierarchical.reachable_from_snaps(some, speed, seconds);
                const auto without = n.plain.reachable_from_snaps(some, speed, seconds);
                expect_same_stops(with, without, seconds * speed,
                                  "seed " + std::to_string(seed) + " seconds " + std::to_string(seconds));
                listed += without.size();
            }
        }
        EXPECT_TRUE(n.hierarchical.reachable_from_snaps({}, 1.0, 600.0).empty());
    }
    // Guards against a pass in which all the lists compared were empty.
    EXPECT_GT(listed, 100u);
}

TEST(HierarchyLinking, LinkManyStopTransfersAndPerPointSetsMatchThePlainSearch) {
    std::size_t linked = 0, transfers = 0;
    for (std::uint32_t seed = 11; seed <= 14; ++seed) {
        const test::StreetFixture f = awkward_street_graph(seed, 14, 30);
        const Pair n = networks(f);
        const std::vector<LatLon> points = points_near(f, seed, 60);
        for (const double seconds : {0.0, 120.0, 900.0}) {
            const std::string where = "seed " + std::to_string(seed) + " seconds " + std::to_string(seconds);
            // Kept in a variable because it serves both as the reference and for the count of
            // linked stops.
            const auto plain = n.plain.link_many(points, 1.2, seconds, 250.0);
            expect_same_linked(n.hierarchical.link_many(points, 1.2, seconds, 250.0), plain, seconds * 1.2, where);
            for (const LinkedStops& stops : plain) linked += stops ? stops->size() : 0;
            // Fewer points than linked stops: the per-point strategy.
            const std::vector<std::vector<LatLon>> sets{std::vector<LatLon>(points.begin(), points.begin() + 8)};
            expect_same_linked(n.hierarchical.link_pointsets(sets, 1.2, seconds, 250.0)[0],
                               n.plain.link_pointsets(sets, 1.2, seconds, 250.0)[0], seconds * 1.2, where);

            const auto with = n.hierarchical.stop_transfers(1.2, seconds);
            const auto without = n.plain.stop_transfers(1.2, seconds);
            transfers += without.size();
            // Per origin stop, the reached stops as walked-stop lists.
            const auto rows_from = [](const std::vector<StopTransfer>& rows, StopIdx from) {
                std::vector<WalkedStop> stops;
                for (const StopTransfer& r : rows)
                    if (r.from == from) stops.push_back(WalkedStop{r.to, r.seconds, r.meters});
                return stops;
            };
            // The bound has to match the 30 stops requested from the fixture above; origins beyond
            // it would go unchecked.
            for (std::uint32_t s = 0; s < 30; ++s)
                expect_same_stops(rows_from(with, StopIdx(s)), rows_from(without, StopIdx(s)), seconds * 1.2,
                                  where + " from stop " + std::to_string(s));
        }
        // Invalid walks stay none or empty with a hierarchy too.
        for (const auto& entry : n.hierarchical.link_many(points, NAN, 600.0, 250.0)) EXPECT_FALSE(entry.has_value());
        EXPECT_TRUE(n.hierarchical.stop_transfers(1.0, -1.0).empty());
    }
    EXPECT_GT(linked, 100u);
    EXPECT_GT(transfers, 100u);
}

TEST(HierarchyLinking, TheInstalledHierarchyAnswers) {
    // A hierarchy of the same streets with every metre doubled: only the
    // hierarchy branch can see it.
    const test::StreetFixture f = test::random_street_graph(5, 10, 20);
    StreetNetwork network = f.build();
    // A copy, so the network's own metres stay as they are and only the hierarchy sees the doubled
    // ones.
    std::vector<double> doubled(network.slot_meters().begin(), network.slot_meters().end());
    for (double& m : doubled) m *= 2.0;
    const std::vector<LatLon> points = points_near(f, 5, 30);
    // Has to run before the installation, because the same network answers both times.
    const auto plain = network.link_many(points, 1.0, 300.0, 250.0);
    // Vertices and arcs are those of the network and only the metres differ; installing accepts
    // that.
    network.install_hierarchy_from(ch::ContractionHierarchy::build(network.vertex_count(), network.adjacency_offsets(),
                                                                   network.slot_targets(), doubled));
    const auto with = network.link_many(points, 1.0, 300.0, 250.0);
    std::size_t plain_total = 0, with_total = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        plain_total += plain[i] ? plain[i]->size() : 0;
        with_total += with[i] ? with[i]->size() : 0;
    }
    // A stop 200 m away through the graph now counts as 400 m and falls outside the 300 m budget.
    // The strict comparison also fails if the plain search found nothing.
    EXPECT_LT(with_total, plain_total);
}

}  // namespace
}  // namespace tarnio::graph
