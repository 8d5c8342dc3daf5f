// The Dijkstra template under a metric other than walking metres: integer
// milliseconds per arc with forbidden arcs, saturating sums and an exact
// budget, against a naive relaxation to a fixed point.
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "graph_search/arcs.h"
#include "graph_search/dijkstra.h"
#include "graph_search/search_state.h"

namespace tarnio::graph_search {
namespace {

// Checks bounded_search against an independent answer on small random graphs. Each round builds a
// graph, three seeds and a budget from the round number, runs the search with MillisCosts as its
// metric, and compares the cost at every vertex with what naive finds by repeated relaxation. Both
// sides share saturating_sum and the FORBIDDEN marker, so they agree on which arcs exist and on
// what an overflowing path costs. One search state serves all rounds, so anything left over from
// an earlier graph would show up as a mismatch.
constexpr std::uint32_t FORBIDDEN = 4294967295u;
constexpr std::uint64_t UNREACHED_MILLIS = std::numeric_limits<std::uint64_t>::max();

struct MillisSeed {
    std::uint32_t vertex = 0;
    std::uint64_t millis = 0;
};

// Tests against the remaining headroom before adding, so the u64 sum cannot wrap to a small cost.
// With a = max - 5, adding 3 gives max - 2, while adding 6 gives max, which reads as unreached.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) { return a > UNREACHED_MILLIS - b ? UNREACHED_MILLIS : a + b; }

// u32 milliseconds per arc, FORBIDDEN arcs skipped, a budget kept exactly.
class MillisCosts {
public:
    using Cost = std::uint64_t;
    using Seed = MillisSeed;
    static constexpr Cost UNREACHED = UNREACHED_MILLIS;

    explicit MillisCosts(const std::vector<std::uint32_t>& costs) : costs_(costs) {}

    static Cost seed_cost(const Seed& seed) { return seed.millis; }
    static Cost bound(Cost limit) { return limit; }
    static std::uint64_t key(Cost cost) { return cost; }
    static Cost cost_of_key(std::uint64_t key) { return key; }
    // extend does not look for the marker and would add it as an ordinary 4294967295 ms, so this
    // check has to come first.
    bool permits(std::uint32_t arc) const { return costs_[arc] != FORBIDDEN; }
    Cost extend(Cost at, std::uint32_t arc) const { return saturating_sum(at, costs_[arc]); }

private:
    // Held by reference, so the cost vector must outlive this object.
    const std::vector<std::uint32_t>& costs_;
};

struct Graph {
    // Starts with 0 so that the arcs of v are offsets[v] up to offsets[v + 1], and there is one
    // more offset than vertices.
    std::vector<std::uint32_t> offsets{0};
    std::vector<std::uint32_t> heads;
    std::vector<std::uint32_t> costs;
};

Graph random_graph(std::mt19937& rng, std::uint32_t vertices) {
    Graph g;
    for (std::uint32_t v = 0; v < vertices; ++v) {
        const std::uint32_t degree = rng() % 4;
        for (std::uint32_t k = 0; k < degree; ++k) {
            // Self-loops and parallel arcs can occur.
            g.heads.push_back(rng() % vertices);
            const std::uint32_t pick = rng() % 10;
            // Forbidden arcs, free arcs and arcs near the top of the u32 range.
            g.costs.push_back(pick == 0 ? FORBIDDEN : pick == 1 ? 0u : pick == 2 ? FORBIDDEN - 1 : rng() % 5000);
        }
        g.offsets.push_back(static_cast<std::uint32_t>(g.heads.size()));
    }
    return g;
}

// Relaxes every permitted arc until nothing improves, keeping costs within
// the budget.
std::vector<std::uint64_t> naive(const Graph& g, const std::vector<MillisSeed>& seeds, std::uint64_t budget) {
    std::vector<std::uint64_t> best(g.offsets.size() - 1, UNREACHED_MILLIS);
    for (const MillisSeed& s : seeds)
        if (s.millis <= budget && s.millis < best[s.vertex]) best[s.vertex] = s.millis;
    // Ends even with free cycles, because only a strict improvement sets changed.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::uint32_t v = 0; v + 1 < g.offsets.size(); ++v) {
            if (best[v] == UNREACHED_MILLIS) continue;
            for (std::uint32_t a = g.offsets[v]; a < g.offsets[v + 1]; ++a) {
                if (g.costs[a] == FORBIDDEN) continue;
                const std::uint64_t n = saturating_sum(best[v], g.costs[a]);
                // A saturated sum passes the largest budget but is never below best, so it never
                // counts as reached.
                if (n <= budget && n < best[g.heads[a]]) {
                    best[g.heads[a]] = n;
                    changed = true;
                }
            }
        }
    }
    return best;
}

TEST(DijkstraTemplate, IntegerMetricEqualsANaiveRelaxation) {
    SearchStateOf<MillisCosts> state;  // reused across graphs of different sizes
    const std::vector<std::uint64_t> budgets{0, 1, 2500, 20000, FORBIDDEN, UNREACHED_MILLIS - 1, UNREACHED_MILLIS};
    for (std::uint32_t round = 1; round <= 40; ++round) {
        std::mt19937 rng(round);
        const Graph g = random_graph(rng, 5 + rng() % 60);
        const auto vertex_count = static_cast<std::uint32_t>(g.offsets.size() - 1);
        // Seeds may share a vertex, where the cheapest wins. The last one fits only the two
        // largest budgets, and any arc above 5 ms saturates from it.
        std::vector<MillisSeed> seeds{{static_cast<std::uint32_t>(rng() % vertex_count), 0},
                                      {static_cast<std::uint32_t>(rng() % vertex_count), rng() % 3000},
                                      {static_cast<std::uint32_t>(rng() % vertex_count), UNREACHED_MILLIS - 5}};
        const std::uint64_t budget = budgets[round % budgets.size()];
        bounded_search(CompressedArcs(g.offsets, g.heads), MillisCosts(g.costs), seeds, state, budget);
        const std::vector<std::uint64_t> expected = naive(g, seeds, budget);
        std::size_t reached = 0;
        for (std::uint32_t v = 0; v < vertex_count; ++v) {
            EXPECT_EQ(state.at(v), expected[v]) << round << " " << v;
            reached += expected[v] != UNREACHED_MILLIS;
        }
        // Fails if a vertex is listed twice, or if one is listed without a cost within the budget.
        EXPECT_EQ(state.touched.size(), reached) << round;
    }
}

}  // namespace
}  // namespace tarnio::graph_search
