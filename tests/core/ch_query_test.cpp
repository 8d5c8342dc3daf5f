// Queries of the walking contraction hierarchy: buckets, the upward search
// and the one-to-many search against a naive bounded Dijkstra.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "ch/hierarchy.h"
#include "streets/street_network.h"
#include "streets/walking_search.h"
#include "support/errors.h"
#include "support/street_fixture.h"
#include "support/walking_graphs.h"

namespace tarnio::ch {
namespace {

using walking_graphs::Adjacency;

constexpr double INF = std::numeric_limits<double>::infinity();

ContractionHierarchy build(const Adjacency& g) {
    return ContractionHierarchy::build(g.vertex_count, g.offsets, g.targets, g.meters);
}

std::vector<std::uint32_t> all_vertices(std::uint32_t n) {
    std::vector<std::uint32_t> vertices(n);
    for (std::uint32_t v = 0; v < n; ++v) vertices[v] = v;
    return vertices;
}

// Both searches agree up to the rounding of summing a path's halves in
// another order; a target right at the bound may be missing on one side.
void expect_same_reach(double fast, double naive, double limit, bool exact, const std::string& where) {
    // Exact mode is for lengths whose sums do not round, so the order of adding cannot matter. A
    // target that just one side reaches fails here even right at the bound.
    if (exact) {
        EXPECT_EQ(fast, naive) << where;
        return;
    }
    if (fast != INF && naive != INF) {
        // The tolerance grows with the distance: at 5000 m a gap of up to 5e-6 m passes. Two zeros
        // pass as 0 <= 0.
        EXPECT_LE(std::abs(fast - naive), 1e-9 * std::max(fast, naive)) << where;
        return;
    }
    // At least one side is INF here. If the other is finite, it must lie at the bound of the
    // searches: with limit 100 a lone 100.000000001 passes, while a lone 99.9 fails because the
    // allowed gap is about 1e-7.
    const double reached = fast != INF ? fast : naive;
    if (reached != INF) {
        EXPECT_LE(std::abs(reached - (limit + 1e-9)), 1e-9 * std::max(1.0, reached)) << where;
    }
}

// One random search: starting vertices, each with the distance it starts from, and the bound on
// the total.
struct Query {
    std::vector<Seed> seeds;
    double limit;
};

// Draws eight queries of one to three seeds. A vertex may be drawn twice with different offsets,
// which the searches have to settle by the smaller one.
std::vector<Query> random_queries(std::uint64_t seed, std::uint32_t vertex_count, bool dyadic, double max_limit) {
    std::mt19937_64 rng(seed * 7919);
    const auto below = [&](std::uint64_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const auto meters = [&](double scale) {
        // Dyadic draws are whole quarters: scale 30 gives 0 to 120 quarters, so 0 to 30 in steps
        // of 0.25, which doubles add without rounding. The other branch turns 53 random bits into
        // a fraction in [0, 1) and scales it, so sums may round.
        return dyadic ? static_cast<double>(below(static_cast<std::uint64_t>(scale * 4) + 1)) / 4.0
                      : static_cast<double>(rng() >> 11) * 0x1.0p-53 * scale;
    };
    std::vector<Query> queries;
    for (int q = 0; q < 8; ++q) {
        Query query;
        const std::uint32_t seed_count = 1 + below(3);
        for (std::uint32_t s = 0; s < seed_count; ++s) query.seeds.emplace_back(below(vertex_count), meters(30.0));
        const std::uint32_t kind = below(4);
        // On average a quarter of the queries get limit 0, where a seed with a real offset is
        // already out of reach, and a quarter get the largest limit allowed.
        query.limit = kind == 0 ? 0.0 : kind == 1 ? max_limit : meters(std::min(max_limit, 300.0));
        queries.push_back(std::move(query));
    }
    return queries;
}

// A street graph of the random graph: vertices scattered around one point,
// straight edges with the random graph's lengths.
graph::StreetNetwork street_graph(const walking_graphs::RandomGraph& random, std::uint64_t seed) {
    test::StreetFixture f;
    std::mt19937_64 rng(seed);
    for (std::uint32_t v = 0; v < random.vertex_count; ++v)
        f.add_vertex(-30.0 + static_cast<double>(rng() % 1000) * 1e-5,
                     -51.0 + static_cast<double>(rng() % 1000) * 1e-5);
    for (const walking_graphs::Edge& e : random.edges)
        f.add_edge(e.from, e.to, e.meters, {f.positions[e.from], f.positions[e.to]});
    return f.build();
}

// The street graph's own slot arrays, for the naive reference.
Adjacency adjacency_of(const graph::StreetNetwork& network) {
    // Reading the arrays back from the built network, not from the random graph, gives the
    // hierarchy and both Dijkstra searches the same vertex numbers, edges and lengths.
    Adjacency g;
    g.vertex_count = network.vertex_count();
    g.offsets.assign(network.adjacency_offsets().begin(), network.adjacency_offsets().end());
    g.targets.assign(network.slot_targets().begin(), network.slot_targets().end());
    g.meters.assign(network.slot_meters().begin(), network.slot_meters().end());
    return g;
}

TEST(HierarchyQuery, OneToManyEqualsBoundedDijkstraOnRandomGraphs) {
    // The scratch and the state are kept over 80 graphs and 640 queries, so a value left over from
    // an earlier query could show up as a wrong distance.
    ChScratch scratch;
    streets::SearchState state;
    for (std::uint64_t seed = 1; seed <= 80; ++seed) {
        // Both kinds of length meet both kinds of bucket: seed 2 is exact and unlimited, seed 3
        // rounded and partial, seed 6 exact and partial.
        const bool dyadic = seed % 2 == 0;
        const graph::StreetNetwork network = street_graph(walking_graphs::random_graph(seed, dyadic), seed);
        const Adjacency g = adjacency_of(network);
        const ContractionHierarchy ch = build(g);
        // Every vertex as a target with unlimited buckets, or every third
        // vertex with buckets for a finite cutoff.
        const bool partial = seed % 3 == 0;
        std::vector<std::uint32_t> targets;
        for (std::uint32_t v = 0; v < g.vertex_count; ++v)
            if (!partial || v % 3 == 1) targets.push_back(v);
        const double cutoff = partial ? 120.0 : INF;
        const HierarchyBuckets buckets = ch.buckets(targets, cutoff);
        // one_to_many refuses a limit above the cutoff its buckets were built for, so partial
        // seeds draw limits up to 120 and the others up to 1e9.
        for (const Query& query : random_queries(seed, g.vertex_count, dyadic, partial ? cutoff : 1e9)) {
            ch.one_to_many(buckets, query.seeds, scratch, query.limit);
            const std::vector<double> naive = walking_graphs::naive_bounded_dijkstra(g, query.seeds, query.limit);
            graph::bounded_dijkstra(network, query.seeds, state, query.limit);
            std::vector<std::uint8_t> is_target(g.vertex_count, 0);
            for (const std::uint32_t t : targets) {
                is_target[t] = 1;
                const std::string where = "seed " + std::to_string(seed) + " target " + std::to_string(t) +
                                          " limit " + std::to_string(query.limit);
                expect_same_reach(scratch.found.at(t), naive[t], query.limit, dyadic, where + " (naive)");
                expect_same_reach(scratch.found.at(t), state.meters_at(t), query.limit, dyadic, where);
            }
            // The loop above looks at targets alone; this one catches a vertex that was found
            // without being a target.
            for (const std::uint32_t v : scratch.found.touched()) {
                EXPECT_TRUE(is_target[v]) << "seed " << seed << " found a vertex that is no target";
                EXPECT_LE(scratch.found.at(v), query.limit + 1e-9);
            }
        }
    }
}

TEST(HierarchyQuery, UpSearchStaysWithinTheLimit) {
    const Adjacency g = walking_graphs::adjacency(3, std::vector<walking_graphs::Edge>{{0, 1, 5.0}, {1, 2, 5.0}});
    const ContractionHierarchy ch = build(g);
    ChScratch scratch;
    // Vertex 0 is seeded twice and has to keep the smaller 1.0. Vertex 2 is seeded at 20, beyond
    // the limit 3, and its path from vertex 0 costs 1 + 5 + 5 = 11, so it has to stay unreached.
    const std::vector<Seed> seeds = {{0, 2.0}, {0, 1.0}, {2, 20.0}};
    ch.up_search(seeds, scratch, 3.0);
    EXPECT_EQ(scratch.dist.at(0), 1.0);
    EXPECT_EQ(scratch.dist.at(2), INF);
    for (const std::uint32_t v : scratch.dist.touched()) EXPECT_LE(scratch.dist.at(v), 3.0 + 1e-9);
    // A later search starts from a clean slate.
    ch.up_search(std::vector<Seed>{{2, 0.0}}, scratch, 0.0);
    EXPECT_EQ(scratch.dist.at(0), INF);
    EXPECT_EQ(scratch.dist.at(2), 0.0);
}

TEST(HierarchyQuery, CutoffAboveTheBucketsIsRefused) {
    const Adjacency g = walking_graphs::adjacency(2, std::vector<walking_graphs::Edge>{{0, 1, 10.0}});
    const ContractionHierarchy ch = build(g);
    const HierarchyBuckets buckets = ch.buckets(std::vector<std::uint32_t>{0, 1}, 100.0);
    ChScratch scratch;
    const std::vector<Seed> seeds = {{0, 0.0}};
    // The check has a slack of 1e-9: 100.000000001 is accepted on buckets built for 100, while
    // 100.000000002 below is refused.
    EXPECT_NO_THROW(ch.one_to_many(buckets, seeds, scratch, 100.0 + 1e-9));
    EXPECT_EQ(scratch.found.at(1), 10.0);
    const auto message = [&](double cutoff) {
        try {
            ch.one_to_many(buckets, seeds, scratch, cutoff);
        } catch (const ValueError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(100.000000002),
              "one_to_many cutoff 100.000000002 exceeds the bucket build cutoff 100; rebuild the buckets for at "
              "least this cutoff");
    // NaN compares false with every number, so a plain test for "greater than the cutoff" would
    // let it through; it has to be refused like a value that is too large.
    EXPECT_EQ(message(std::nan("")),
              "one_to_many cutoff NaN exceeds the bucket build cutoff 100; rebuild the buckets for at least this "
              "cutoff");
    EXPECT_EQ(message(INF),
              "one_to_many cutoff inf exceeds the bucket build cutoff 100; rebuild the buckets for at least this "
              "cutoff");
    const HierarchyBuckets unlimited = ch.buckets(std::vector<std::uint32_t>{1}, INF);
    EXPECT_NO_THROW(ch.one_to_many(unlimited, seeds, scratch, INF));
    EXPECT_EQ(scratch.found.at(1), 10.0);
}

void expect_identical(const HierarchyBuckets& a, const HierarchyBuckets& b) {
    EXPECT_EQ(a.offsets, b.offsets);
    // The sizes must match before the loop, which indexes both lists by the length of the first.
    // The bit comparison below tells 0.0 from -0.0, which == would not.
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i].target, b.entries[i].target);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.entries[i].meters), std::bit_cast<std::uint64_t>(b.entries[i].meters));
    }
}

TEST(HierarchyQuery, BucketsAreTheSameOnOneAndEightWorkers) {
    const walking_graphs::RandomGraph random = walking_graphs::random_graph(11, false, 400);
    const Adjacency g = walking_graphs::adjacency(random.vertex_count, random.edges);
    const ContractionHierarchy ch = build(g);
    const std::vector<std::uint32_t> targets = all_vertices(g.vertex_count);
    HierarchyBuckets one, eight;
    tbb::task_arena(1).execute([&] { one = ch.buckets(targets, INF); });
    tbb::task_arena(8).execute([&] { eight = ch.buckets(targets, INF); });
    expect_identical(one, eight);
    EXPECT_EQ(one.offsets.size(), g.vertex_count + 1u);
    // Each vertex's entries follow the target order, one per target.
    for (std::uint32_t v = 0; v < g.vertex_count; ++v) {
        const auto entries = one.entries_of(VertexIdx(v));
        // Strictly rising targets rule out duplicates as well as a wrong order. Lists of zero or
        // one entry pass without a comparison.
        for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].target, entries[i].target);
    }
}

}  // namespace
}  // namespace tarnio::ch
