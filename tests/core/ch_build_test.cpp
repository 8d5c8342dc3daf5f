// Construction of the walking contraction hierarchy: neighbour lists,
// shortcuts and witness searches, contraction, consistency and the graph
// fingerprint.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "ch/contraction.h"
#include "ch/fingerprint.h"
#include "ch/hierarchy.h"
#include "support/literal_hierarchy.h"
#include "support/walking_graphs.h"

namespace tarnio::ch {
namespace {

using walking_graphs::Adjacency;
using walking_graphs::Edge;

ContractionHierarchy build(const Adjacency& g) {
    return ContractionHierarchy::build(g.vertex_count, g.offsets, g.targets, g.meters);
}

ContractionHierarchy build(std::uint32_t vertex_count, const std::vector<Edge>& edges) {
    return build(walking_graphs::adjacency(vertex_count, edges));
}

// The upward arc between two vertices, whichever of them ranks lower.
struct Arc {
    double weight;
    std::uint32_t middle;
};
std::vector<Arc> arcs_between(const ContractionHierarchy& ch, std::uint32_t a, std::uint32_t b) {
    std::vector<Arc> found;
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}})
        for (std::uint32_t arc = ch.up_offsets[from]; arc < ch.up_offsets[from + 1]; ++arc)
            if (ch.up_targets[arc] == to) found.push_back({ch.up_weights[arc], ch.up_middles[arc]});
    return found;
}

TEST(HierarchyBuild, GraphWithoutVertices) {
    const ContractionHierarchy ch = build(0, {});
    EXPECT_TRUE(ch.rank.empty());
    EXPECT_EQ(ch.up_offsets, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(ch.up_targets.empty() && ch.up_weights.empty() && ch.up_middles.empty());
    EXPECT_TRUE(ch.is_consistent());
    EXPECT_EQ(ch.graph_fingerprint, 4934814342159144266ull);
}

TEST(HierarchyBuild, ParallelEdgesMergeIntoTheShortest) {
    const Adjacency g = walking_graphs::adjacency(2, std::vector<Edge>{{0, 1, 12.0}, {0, 1, 10.0}, {1, 0, 11.0}});
    const NeighbourLists lists = neighbour_lists(2, g.offsets, g.targets, g.meters);
    EXPECT_EQ(lists[0], (std::vector<Neighbour>{{10.0, 1, NO_MIDDLE}}));
    EXPECT_EQ(lists[1], (std::vector<Neighbour>{{10.0, 0, NO_MIDDLE}}));
    const ContractionHierarchy ch = build(g);
    ASSERT_EQ(ch.up_targets.size(), 1u);
    EXPECT_EQ(ch.up_weights[0], 10.0);
    EXPECT_EQ(ch.up_middles[0], NO_MIDDLE);
}

TEST(HierarchyBuild, PathThroughAVertexNeedsAShortcutUnlessAnEndGoesFirst) {
    // a(1) - v(0) - b(2), with no other route between a and b.
    const Adjacency g = walking_graphs::adjacency(3, std::vector<Edge>{{1, 0, 4.0}, {0, 2, 6.0}});
    const WorkingLists lists(neighbour_lists(3, g.offsets, g.targets, g.meters));
    WitnessScratch scratch;
    const std::vector<std::uint8_t> only_v = {1, 0, 0};
    EXPECT_EQ(shortcuts_for(VertexIdx(0), lists, only_v, scratch), (std::vector<Shortcut>{{10.0, 1, 2}}));
    const std::vector<std::uint8_t> v_and_a = {1, 1, 0};
    EXPECT_TRUE(shortcuts_for(VertexIdx(0), lists, v_and_a, scratch).empty());
    // Importance before contraction: one shortcut, two live neighbours.
    const std::vector<std::uint8_t> none = {0, 0, 0};
    const std::vector<std::uint32_t> deleted = {0, 0, 0};
    EXPECT_EQ(importance(VertexIdx(0), lists, none, deleted, scratch), -1);
    EXPECT_EQ(importance(VertexIdx(1), lists, none, deleted, scratch), -1);

    // Leaves around a and b make both more important than v, so v goes
    // first and the hierarchy holds the shortcut a-b through v.
    const ContractionHierarchy ch = build(
        7, {{1, 0, 4.0}, {0, 2, 6.0}, {1, 3, 1.0}, {1, 4, 1.0}, {2, 5, 1.0}, {2, 6, 1.0}});
    EXPECT_EQ(ch.rank[0], 0u);
    const std::vector<Arc> shortcut = arcs_between(ch, 1, 2);
    ASSERT_EQ(shortcut.size(), 1u);
    EXPECT_EQ(shortcut[0].weight, 10.0);
    EXPECT_EQ(shortcut[0].middle, 0u);
    // On a plain path a(0) - v(2) - b(1) every vertex ties, the smallest
    // goes first: an end, so no shortcut at all.
    const ContractionHierarchy path = build(3, {{0, 2, 4.0}, {2, 1, 6.0}});
    EXPECT_EQ(path.rank[0], 0u);
    for (const std::uint32_t middle : path.up_middles) EXPECT_EQ(middle, NO_MIDDLE);
}

TEST(HierarchyBuild, ShortcutEntriesKeepTheShorterThenTheSmallerMiddle) {
    struct Case {
        const char* name;
        std::vector<Neighbour> before;
        double weight;
        std::uint32_t middle;
        std::vector<Neighbour> after;
        EntryChange change;
    };
    const std::vector<Case> cases = {
        {"absent: appended", {{3.0, 7, NO_MIDDLE}}, 10.0, 4, {{3.0, 7, NO_MIDDLE}, {10.0, 9, 4}}, EntryChange::appended},
        {"longer entry replaced", {{12.0, 9, NO_MIDDLE}}, 10.0, 4, {{10.0, 9, 4}}, EntryChange::lowered},
        {"shorter entry kept", {{8.0, 9, NO_MIDDLE}}, 10.0, 4, {{8.0, 9, NO_MIDDLE}}, EntryChange::kept_weight},
        {"equal graph arc displaced", {{10.0, 9, NO_MIDDLE}}, 10.0, 4, {{10.0, 9, 4}}, EntryChange::kept_weight},
        {"equal with greater middle", {{10.0, 9, 6}}, 10.0, 4, {{10.0, 9, 4}}, EntryChange::kept_weight},
        {"equal with smaller middle kept", {{10.0, 9, 2}}, 10.0, 4, {{10.0, 9, 2}}, EntryChange::kept_weight},
    };
    for (const Case& c : cases) {
        std::vector<Neighbour> list = c.before;
        EXPECT_EQ(add_shortcut_entry(list, 9, c.weight, c.middle), c.change) << c.name;
        EXPECT_EQ(list, c.after) << c.name;
    }
}

TEST(HierarchyBuild, WorkingListsKeepTheWeightOrderInStepWithTheLists) {
    std::mt19937_64 rng(11);
    const walking_graphs::RandomGraph random = walking_graphs::random_graph(3, false, 40);
    const Adjacency g = walking_graphs::adjacency(random.vertex_count, random.edges);
    NeighbourLists plain = neighbour_lists(g.vertex_count, g.offsets, g.targets, g.meters);
    WorkingLists working(plain);
    const auto vertex = [&] { return static_cast<std::uint32_t>(rng() % g.vertex_count); };
    for (int step = 0; step < 400; ++step) {
        if (step % 7 == 0) {
            const std::uint32_t a = vertex(), b = vertex();
            std::erase_if(plain[a], [&](const Neighbour& n) { return n.target == b; });
            working.forget(a, b);
            continue;
        }
        // A contraction's shortcuts: ends repeat across them, and a few meet
        // the middle, which leaves them out; few distinct weights make ties.
        const std::uint32_t middle = vertex();
        std::vector<Shortcut> shortcuts;
        for (std::uint64_t k = rng() % 40; k-- > 0;) {
            const std::uint32_t a = vertex(), b = vertex();
            if (a != b) shortcuts.push_back(Shortcut{static_cast<double>(rng() % 40), a, b});
        }
        for (const Shortcut& s : shortcuts) {
            if (s.from == middle || s.to == middle) continue;
            add_shortcut_entry(plain[s.from], s.to, s.weight, middle);
            add_shortcut_entry(plain[s.to], s.from, s.weight, middle);
        }
        working.add_shortcuts(shortcuts, middle);
    }
    for (std::uint32_t v = 0; v < g.vertex_count; ++v) {
        EXPECT_EQ(working[v], plain[v]) << v;
        std::vector<std::pair<double, std::uint32_t>> expected, by_weight;
        for (const Neighbour& n : plain[v]) expected.emplace_back(n.weight, n.target);
        for (const Reach& r : working.by_weight(v)) by_weight.emplace_back(r.weight, r.target);
        EXPECT_TRUE(std::is_sorted(by_weight.begin(), by_weight.end(),
                                   [](const auto& x, const auto& y) { return x.first < y.first; })) << v;
        std::sort(expected.begin(), expected.end());
        std::sort(by_weight.begin(), by_weight.end());
        EXPECT_EQ(by_weight, expected) << v;
    }
}

TEST(HierarchyBuild, WitnessSearchGivesUpAfter199Expansions) {
    // v(0) joins a(1) and b(2) by 5 m each; a-b is a direct 10 m edge, but
    // a has zero-length leaves that the search from a expands first.
    auto edges_with_leaves = [](std::uint32_t leaves) {
        std::vector<Edge> edges = {{0, 1, 5.0}, {0, 2, 5.0}, {1, 2, 10.0}};
        for (std::uint32_t i = 0; i < leaves; ++i) edges.push_back({1, 3 + i, 0.0});
        return std::pair(3 + leaves, edges);
    };
    for (const auto& [leaves, expect_shortcut] : {std::pair{198u, false}, std::pair{199u, true}}) {
        const auto [n, edges] = edges_with_leaves(leaves);
        const Adjacency g = walking_graphs::adjacency(n, edges);
        NeighbourLists lists = neighbour_lists(n, g.offsets, g.targets, g.meters);
        std::vector<std::uint8_t> contracted(n, 0);
        contracted[0] = 1;
        WitnessScratch scratch;
        // The search from a expands a and its leaves (0 m) before b pops at
        // 10 m; the 200th expansion ends it.
        const std::vector<Shortcut> shortcuts = shortcuts_for(VertexIdx(0), WorkingLists(lists), contracted, scratch);
        EXPECT_EQ(shortcuts.size(), expect_shortcut ? 1u : 0u) << leaves << " leaves";
        if (!expect_shortcut) continue;
        EXPECT_EQ(shortcuts[0], (Shortcut{10.0, 1, 2}));
        // The equal-weight shortcut takes over the direct edge with middle 0.
        add_shortcut_entry(lists[1], 2, shortcuts[0].weight, 0);
        EXPECT_EQ(lists[1][1], (Neighbour{10.0, 2, 0}));
    }
}

TEST(HierarchyBuild, LoopEdgesStayInTheListButNeverBecomeArcs) {
    // Vertex 0 has an edge to 1 and a loop; the loop's position in the list
    // decides whether the pair with it finds a witness.
    const std::vector<std::uint8_t> none = {0, 0};
    const std::vector<std::uint32_t> deleted = {0, 0};
    WitnessScratch scratch;
    {
        const Adjacency g = walking_graphs::adjacency(2, std::vector<Edge>{{0, 1, 5.0}, {0, 0, 3.0}});
        const WorkingLists lists(neighbour_lists(2, g.offsets, g.targets, g.meters));
        EXPECT_EQ(lists[0], (std::vector<Neighbour>{{5.0, 1, NO_MIDDLE}, {3.0, 0, NO_MIDDLE}}));
        // Pair (1, loop): the search never enters 0, so no witness.
        EXPECT_EQ(shortcuts_for(VertexIdx(0), lists, none, scratch), (std::vector<Shortcut>{{8.0, 1, 0}}));
        EXPECT_EQ(importance(VertexIdx(0), lists, none, deleted, scratch), 1 - 2);
        const std::vector<std::uint8_t> v_contracted = {1, 0};
        EXPECT_TRUE(shortcuts_for(VertexIdx(0), lists, v_contracted, scratch).empty());
    }
    {
        const Adjacency g = walking_graphs::adjacency(2, std::vector<Edge>{{0, 0, 3.0}, {0, 1, 5.0}});
        const WorkingLists lists(neighbour_lists(2, g.offsets, g.targets, g.meters));
        // Pair (loop, 1): the search starts at 0 and walks to 1 directly.
        EXPECT_TRUE(shortcuts_for(VertexIdx(0), lists, none, scratch).empty());
        EXPECT_EQ(importance(VertexIdx(0), lists, none, deleted, scratch), -2);
    }
    const ContractionHierarchy ch = build(3, {{0, 0, 3.0}, {0, 1, 5.0}, {1, 1, 0.0}, {1, 2, 2.0}, {2, 2, 1.0}});
    EXPECT_TRUE(ch.is_consistent());
    for (std::uint32_t v = 0; v < 3; ++v)
        for (std::uint32_t arc = ch.up_offsets[v]; arc < ch.up_offsets[v + 1]; ++arc)
            EXPECT_NE(ch.up_targets[arc], v);
}

ContractionHierarchy valid_hierarchy() {
    ContractionHierarchy ch;
    ch.rank = {0, 1, 2};
    ch.up_offsets = {0, 2, 2, 2};
    ch.up_targets = {1, 2};
    ch.up_weights = {1.5, 2.5};
    ch.up_middles = {NO_MIDDLE, 1};
    return ch;
}

TEST(HierarchyConsistency, EachBrokenConditionAloneFails) {
    using Break = void (*)(ContractionHierarchy&);
    const std::vector<std::pair<const char*, Break>> cases = {
        {"offsets one short", [](ContractionHierarchy& c) { c.up_offsets = {0, 2, 2}; }},
        {"first offset not 0", [](ContractionHierarchy& c) { c.up_offsets = {1, 2, 2, 2}; }},
        {"weights shorter than the arcs", [](ContractionHierarchy& c) { c.up_weights = {1.5}; }},
        {"middles longer than the arcs", [](ContractionHierarchy& c) { c.up_middles.push_back(0); }},
        {"last offset not the arc count", [](ContractionHierarchy& c) { c.up_offsets = {0, 1, 1, 1}; }},
        {"offsets decrease", [](ContractionHierarchy& c) { c.up_offsets = {0, 2, 1, 2}; }},
        {"repeated rank", [](ContractionHierarchy& c) { c.rank = {0, 1, 1}; }},
        {"rank out of range", [](ContractionHierarchy& c) { c.rank = {0, 1, 3}; }},
        {"middle of V", [](ContractionHierarchy& c) { c.up_middles[1] = 3; }},
        {"negative weight", [](ContractionHierarchy& c) { c.up_weights[0] = -1.0; }},
        {"NaN weight", [](ContractionHierarchy& c) { c.up_weights[0] = std::nan(""); }},
        {"infinite weight", [](ContractionHierarchy& c) { c.up_weights[1] = INFINITY; }},
        {"arc towards a lower rank", [](ContractionHierarchy& c) { c.rank = {1, 0, 2}; }},
        {"arc target out of range", [](ContractionHierarchy& c) { c.up_targets[1] = 3; }},
        {"arc to its own vertex", [](ContractionHierarchy& c) { c.up_targets[0] = 0; }},
    };
    ASSERT_TRUE(valid_hierarchy().is_consistent());
    for (const auto& [name, breaks] : cases) {
        ContractionHierarchy ch = valid_hierarchy();
        breaks(ch);
        EXPECT_FALSE(ch.is_consistent()) << name;
    }
    ContractionHierarchy negative_zero = valid_hierarchy();
    negative_zero.up_weights[0] = -0.0;
    EXPECT_TRUE(negative_zero.is_consistent());
}

TEST(HierarchyFingerprint, KnownValuesAndAFoldOverTheArrays) {
    const ContractionHierarchy one_edge = build(2, {{0, 1, 10.0}});
    EXPECT_EQ(one_edge.graph_fingerprint, 7165315959361860562ull);

    const walking_graphs::RandomGraph random = walking_graphs::random_graph(7, false);
    const Adjacency g = walking_graphs::adjacency(random.vertex_count, random.edges);
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto fold = [&](std::uint64_t x) { h = (h ^ x) * 0x100000001b3ull; };
    for (const std::uint32_t x : g.offsets) fold(x);
    for (const std::uint32_t x : g.targets) fold(x);
    for (const double x : g.meters) fold(std::bit_cast<std::uint64_t>(x));
    fold(g.offsets.size());
    fold(g.targets.size());
    fold(g.meters.size());
    EXPECT_EQ(graph_fingerprint(g.offsets, g.targets, g.meters), h);
    EXPECT_EQ(build(g).graph_fingerprint, h);
    // Metres enter by their bits: -0 and +0 differ.
    std::vector<double> zero = {0.0, 0.0}, negative_zero = {-0.0, 0.0};
    const std::vector<std::uint32_t> offsets = {0, 1, 2}, targets = {1, 0};
    EXPECT_NE(graph_fingerprint(offsets, targets, zero), graph_fingerprint(offsets, targets, negative_zero));
}

std::vector<std::uint64_t> weight_bits(const ContractionHierarchy& ch) {
    std::vector<std::uint64_t> bits;
    for (const double w : ch.up_weights) bits.push_back(std::bit_cast<std::uint64_t>(w));
    return bits;
}

TEST(HierarchyBuild, RandomGraphsGiveConsistentRepeatableHierarchies) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const walking_graphs::RandomGraph random = walking_graphs::random_graph(seed, seed % 2 == 0);
        const Adjacency g = walking_graphs::adjacency(random.vertex_count, random.edges);
        const ContractionHierarchy first = build(g);
        const ContractionHierarchy second = build(g);
        EXPECT_TRUE(first.is_consistent()) << "seed " << seed;
        EXPECT_EQ(first, second) << "seed " << seed;
        EXPECT_EQ(weight_bits(first), weight_bits(second)) << "seed " << seed;
        EXPECT_EQ(first.rank.size(), g.vertex_count);
    }
}

}  // namespace
}  // namespace tarnio::ch

namespace tarnio::ch {
namespace {

ContractionHierarchy reference_build(const Adjacency& g) {
    return literal_hierarchy::build(g.vertex_count, g.offsets, g.targets, g.meters);
}

TEST(HierarchyBuild, EqualsTheLiteralConstructionOnRandomGraphs) {
    for (std::uint64_t seed = 100; seed < 130; ++seed) {
        // A few larger graphs with extra zero-length edges, so that witness
        // searches reach the expansion limit.
        const bool large = seed % 10 == 0;
        walking_graphs::RandomGraph random = walking_graphs::random_graph(seed, seed % 2 == 0, large ? 400 : 120);
        for (std::uint32_t i = 0; large && i < random.vertex_count; ++i)
            random.edges.push_back({i, (i * 7 + 3) % random.vertex_count, 0.0});
        const Adjacency g = walking_graphs::adjacency(random.vertex_count, random.edges);
        const ContractionHierarchy expected = reference_build(g);
        const ContractionHierarchy built = ContractionHierarchy::build(g.vertex_count, g.offsets, g.targets, g.meters);
        EXPECT_EQ(built, expected) << "seed " << seed;
        EXPECT_EQ(weight_bits(built), weight_bits(expected)) << "seed " << seed;
    }
}

// A side x side lattice of streets, one edge right and one up from each
// vertex: 22 m each, or jittered by up to 20 %. Grid-like streets are where
// the late contraction meets long shortcuts and witness searches that give
// up, and equal lengths make witnesses tie with the pairs they answer.
Adjacency lattice(std::uint32_t side, bool jittered, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    std::vector<Edge> edges;
    for (std::uint32_t r = 0; r < side; ++r)
        for (std::uint32_t c = 0; c < side; ++c)
            for (const auto& [dr, dc] : {std::pair{0u, 1u}, std::pair{1u, 0u}})
                if (r + dr < side && c + dc < side)
                    edges.push_back({r * side + c, (r + dr) * side + c + dc, jittered ? 22.0 * (1.0 + jitter(rng)) : 22.0});
    return walking_graphs::adjacency(side * side, edges);
}

TEST(HierarchyBuild, EqualsTheLiteralConstructionOnLattices) {
    for (const bool jittered : {false, true})
        for (const std::uint32_t side : {12u, 35u}) {
            const Adjacency g = lattice(side, jittered, side);
            const ContractionHierarchy expected = reference_build(g);
            const ContractionHierarchy built = ContractionHierarchy::build(g.vertex_count, g.offsets, g.targets, g.meters);
            const auto shortcuts = std::count_if(expected.up_middles.begin(), expected.up_middles.end(),
                                                 [](std::uint32_t m) { return m != NO_MIDDLE; });
            EXPECT_GT(shortcuts, side) << side << (jittered ? " jittered" : " equal");
            EXPECT_EQ(built, expected) << side << (jittered ? " jittered" : " equal");
            EXPECT_EQ(weight_bits(built), weight_bits(expected)) << side << (jittered ? " jittered" : " equal");
        }
}

// Every pair of `vertex_count` vertices joined by an edge of 1 to 100 m, and
// a few more edges of no length: from the start each vertex has more
// neighbours than the build needs to evaluate several vertices at once and a
// vertex's witness searches in parallel.
Adjacency complete_graph(std::uint32_t vertex_count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<Edge> edges;
    for (std::uint32_t a = 0; a < vertex_count; ++a)
        for (std::uint32_t b = a + 1; b < vertex_count; ++b) edges.push_back({a, b, 1.0 + static_cast<double>(rng() % 9900) / 100.0});
    for (std::uint32_t a = 0; a < vertex_count; a += 5) edges.push_back({a, (a * 7 + 3) % vertex_count, 0.0});
    return walking_graphs::adjacency(vertex_count, edges);
}

TEST(HierarchyBuild, EqualsTheLiteralConstructionOnACompleteGraph) {
    const Adjacency g = complete_graph(36, 9);
    const ContractionHierarchy expected = reference_build(g);
    const ContractionHierarchy built = ContractionHierarchy::build(g.vertex_count, g.offsets, g.targets, g.meters);
    EXPECT_EQ(built, expected);
    EXPECT_EQ(weight_bits(built), weight_bits(expected));
}

// The build evaluates several vertices at once, and the witness searches of
// a vertex with many neighbours in parallel; the hierarchy must not depend on
// how many workers do so. A jittered lattice grows a dense core late in the
// contraction, and zero-length edges make the searches hit their limit.
TEST(HierarchyBuild, TheSameOnOneAndSeveralWorkers) {
    walking_graphs::RandomGraph dense = walking_graphs::random_graph(21, false, 400);
    for (std::uint32_t i = 0; i < dense.vertex_count; ++i) dense.edges.push_back({i, (i * 11 + 5) % dense.vertex_count, 0.0});
    const std::vector<std::pair<const char*, Adjacency>> graphs{
        {"jittered lattice", lattice(60, true, 3)},
        {"equal lattice", lattice(45, false, 0)},
        {"random graph", walking_graphs::adjacency(dense.vertex_count, dense.edges)},
        {"complete graph", complete_graph(64, 4)}};
    for (const auto& [name, g] : graphs) {
        const auto build_on = [&](int workers) {
            return tbb::task_arena(workers).execute(
                [&] { return ContractionHierarchy::build(g.vertex_count, g.offsets, g.targets, g.meters); });
        };
        const ContractionHierarchy one = build_on(1);
        EXPECT_TRUE(one.is_consistent()) << name;
        for (const int workers : {2, 3, 8}) {
            const ContractionHierarchy several = build_on(workers);
            EXPECT_EQ(several, one) << name << " on " << workers << " workers";
            EXPECT_EQ(weight_bits(several), weight_bits(one)) << name << " on " << workers << " workers";
        }
    }
}

TEST(HierarchyBuild, OneWitnessSearchPerSourceAnswersEveryPairLikeOnePerPair) {
    std::mt19937_64 rng(5);
    WitnessScratch scratch;
    std::size_t shortcut_total = 0;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        // Dense graphs of many zero-length edges make the searches hit the
        // expansion limit.
        walking_graphs::RandomGraph random = walking_graphs::random_graph(seed, seed % 2 == 0, 400);
        for (std::uint32_t i = 0; i < random.vertex_count * 2; ++i)
            random.edges.push_back({static_cast<std::uint32_t>(rng() % random.vertex_count),
                                    static_cast<std::uint32_t>(rng() % random.vertex_count),
                                    rng() % 3 == 0 ? 0.0 : static_cast<double>(rng() % 50)});
        const Adjacency g = walking_graphs::adjacency(random.vertex_count, random.edges);
        const NeighbourLists lists = neighbour_lists(g.vertex_count, g.offsets, g.targets, g.meters);
        const WorkingLists working(lists);
        std::vector<std::uint8_t> contracted(g.vertex_count, 0);
        for (auto& flag : contracted) flag = rng() % 4 == 0;
        for (std::uint32_t v = 0; v < g.vertex_count; v += 3) {
            const std::vector<Shortcut> expected = literal_hierarchy::shortcuts(v, lists, contracted);
            EXPECT_EQ(shortcuts_for(VertexIdx(v), working, contracted, scratch), expected)
                << "seed " << seed << " vertex " << v;
            shortcut_total += expected.size();
        }
    }
    EXPECT_GT(shortcut_total, 0u);
}

}  // namespace
}  // namespace tarnio::ch
