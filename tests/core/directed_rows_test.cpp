// Directed rows, fields and matrices: fields over several seeds, reached
// vertices on both axes (the metre axis against the walking search), seconds
// from many origins against a search per origin, and the parallel matrix's
// special cells, unsnapped lists, progress and worker-count independence.
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "streets/directed_legs.h"
#include "streets/directed_rows.h"
#include "streets/walking_search.h"
#include "support/directed_graphs.h"
#include "support/profile_graphs.h"

namespace tarnio::graph {
namespace {

using directed::FieldSeed;

using test::random_snap;

// Compares spreads, rows, columns and matrices on directed graphs with simpler computations of the
// same values. Fields are rebuilt from one spread per seed, the metre spread from the undirected
// walking search, and columns from one search per origin. The matrix tests snap raw points, run
// under a chosen number of workers, and rebuild each row from the single-row call. Budgets at the
// edge, NaN or negative are mixed in, since these must give empty results and not errors.
TEST(DirectedRows, FieldsTakeTheLeastTimeOverSeeds) {
    const StreetNetwork n = test::random_fixture_with_loops(11, 6).build();
    const CompiledStreetProfile p = test::random_profile(n, 4, false);
    std::mt19937 rng(3);
    const Snap a = random_snap(rng, n);
    const Snap b = random_snap(rng, n);
    const double cutoff = 60.0;
    // The spread of one seed with offset 0 is the reference for the field calls below.
    const auto alone = directed_reached_vertices(n, a, p, cutoff);
    // A second seed beyond the cutoff, or with an unusable offset, changes nothing.
    for (const double offset : {60.001, -1.0, double{NAN}, double{INFINITY}}) {
        // 60.001 is just past the cutoff of 60, and the other offsets are not usable times. Such a
        // seed is skipped on its own; the good seed beside it still counts.
        const std::vector<FieldSeed> seeds{{a, 0.0}, {b, offset}};
        EXPECT_EQ(directed_field(n, seeds, p, cutoff), alone) << offset;
    }
    // Two seeds: per vertex the smaller of the two spreads, offsets included.
    const auto from_b = directed_reached_vertices(n, b, p, cutoff);
    // Seed b starts 7.5 s late, so its spread effectively has only 52.5 s of the cutoff left.
    const std::vector<FieldSeed> both{{a, 0.0}, {b, 7.5}};
    const auto field = directed_field(n, both, p, cutoff);
    std::map<VertexIdx, double> expected;
    for (const ReachedVertex& r : alone) expected[r.vertex] = r.value;
    for (const ReachedVertex& r : from_b) {
        // The slack keeps a vertex that lands on the cutoff despite rounding: 52.5 + 7.5 stays,
        // while 52.6 + 7.5 is dropped.
        if (r.value + 7.5 > cutoff + 1e-9) continue;
        const auto it = expected.find(r.vertex);
        if (it == expected.end() || r.value + 7.5 < it->second) expected[r.vertex] = r.value + 7.5;
    }
    ASSERT_EQ(field.size(), expected.size());
    // Adding 7.5 to a finished value may round differently from starting the search at 7.5, hence
    // the tolerance.
    for (const ReachedVertex& r : field) EXPECT_NEAR(r.value, expected[r.vertex], 1e-9) << r.vertex.value();
    EXPECT_TRUE(directed_field(n, both, p, NAN).empty());
    EXPECT_TRUE(directed_field(n, std::vector<FieldSeed>{}, p, cutoff).empty());
    EXPECT_TRUE(directed_reached_vertices(n, a, p, -1.0).empty());
}

// The walking search takes no profile, so the two can agree only where the profile treats every
// edge alike in both directions.
TEST(DirectedRows, MetreReachOfAWalkProfileEqualsTheWalkingSearch) {
    for (std::uint32_t round = 0; round < 12; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 40, 6).build();
        ASSERT_FALSE(n.attributes().has_value());
        // The speed of 1.3 must have no influence, because this spread is measured in metres.
        const CompiledStreetProfile walk = compile_profile(n, StreetProfileDefinition::flat("walk", 0, "walk", 1.3));
        std::mt19937 rng(round);
        const Snap snap = random_snap(rng, n);
        const double max_meters = 100.0 + 80.0 * round;
        const auto reached = directed_reached_vertices_meters(n, snap, walk, max_meters);
        std::vector<ReachedVertex> expected;
        {
            const auto state = streets::SEARCH_STATE.borrow();
            // The state is reused between borrows, so seeds of an earlier search must be cleared
            // before new ones are added.
            state->seeds.clear();
            seeds_of(n, snap, 0.0, state->seeds);
            bounded_dijkstra(n, state->seeds, *state, max_meters);
            // A touched vertex may hold a distance beyond the limit, so the list is filtered with
            // the same small slack. Its order matters too, as the vectors are compared element by
            // element.
            for (const std::uint32_t v : state->touched)
                if (state->dist[v] <= max_meters + 1e-9) expected.push_back(ReachedVertex{VertexIdx(v), state->dist[v]});
        }
        EXPECT_EQ(reached, expected) << round;
        // A budget equal to a vertex's metres reaches it.
        if (reached.size() > 2) {
            // Takes a vertex from the middle of the result and uses its own distance as the limit,
            // which must be inclusive.
            const ReachedVertex edge_case = reached[reached.size() / 2];
            const auto exact = directed_reached_vertices_meters(n, snap, walk, edge_case.value);
            EXPECT_NE(std::find(exact.begin(), exact.end(), edge_case), exact.end()) << round;
        }
    }
}

TEST(DirectedRows, OneWayEdgesLimitTheMetreSpread) {
    const StreetNetwork n = StreetNetwork::from_parts(test::one_edge_parts(100.0));
    // Slot 0 is open and slot 1, the way back, is forbidden. The 1000 ms cost plays no part in the
    // metre results.
    const CompiledStreetProfile one_way(StreetProfileDefinition::flat("walk", 0, "walk", 1.0),
                                        std::vector<std::uint32_t>{1000, FORBIDDEN_ARC}, std::nullopt);
    // From fraction 0.25 the 1 m connector plus the remaining 75 m gives 76 m to vertex 1. Vertex
    // 0 lies 25 m behind and is missing, as reaching it would need the closed direction.
    EXPECT_EQ(directed_reached_vertices_meters(n, Snap{0.25, 1.0, EdgeIdx(0)}, one_way, 500.0),
              (std::vector<ReachedVertex>{{VertexIdx(1), 76.0}}));
    // At fraction 0 the first endpoint is seeded, and the edge is used forward.
    EXPECT_EQ(directed_reached_vertices_meters(n, Snap{0.0, 1.0, EdgeIdx(0)}, one_way, 500.0),
              (std::vector<ReachedVertex>{{VertexIdx(0), 1.0}, {VertexIdx(1), 101.0}}));
    // At fraction 1 the trip is already at vertex 1, so only the connector counts and there is no
    // way back to vertex 0.
    EXPECT_EQ(directed_reached_vertices_meters(n, Snap{1.0, 1.0, EdgeIdx(0)}, one_way, 500.0),
              (std::vector<ReachedVertex>{{VertexIdx(1), 1.0}}));
    EXPECT_TRUE(directed_reached_vertices_meters(n, Snap{1.0, 1.0, EdgeIdx(0)}, one_way, NAN).empty());
    // Seconds from snaps: behind the destination on the one-way edge there is only the ride forward.
    const std::vector<std::optional<Snap>> origins{Snap{0.2, 0.0, EdgeIdx(0)}, Snap{0.8, 0.0, EdgeIdx(0)}, std::nullopt};
    // From 0.2 to 0.5 is 0.3 of 1000 ms, so 300 ms, reported as 1 s. From 0.8 the destination lies
    // behind and no other edge leads round to it.
    EXPECT_EQ(directed_times_from_snaps(n, origins, Snap{0.5, 0.0, EdgeIdx(0)}, one_way, 100.0),
              (std::vector<std::optional<std::uint32_t>>{1u, std::nullopt, std::nullopt}));
}

TEST(DirectedRows, SecondsFromManyOriginsEqualASearchPerOrigin) {
    for (std::uint32_t round = 0; round < 20; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 70, 5 + round % 4).build();
        const CompiledStreetProfile p = test::random_profile(n, round, round % 2 == 0);
        std::mt19937 rng(round);
        const double max_seconds = round % 5 == 0 ? 1e300 : 30.0 + 10.0 * round;
        std::vector<std::optional<Snap>> origins;
        for (int k = 0; k < 12; ++k) origins.push_back(k == 5 ? std::nullopt : std::optional(random_snap(rng, n)));
        const Snap destination = random_snap(rng, n);
        // Places one origin on the destination's edge, so the direct ride along it competes with
        // the way through the graph.
        origins.push_back(Snap{0.5, 1.0, destination.edge});
        // One call answers the whole column; the reference below asks again for every origin with
        // a single target.
        const auto column = directed_times_from_snaps(n, origins, destination, p, max_seconds);
        const std::vector<std::optional<Snap>> target{destination};
        for (std::size_t k = 0; k < origins.size(); ++k) {
            std::optional<std::uint32_t> expected;
            if (origins[k]) expected = directed_times_to_snaps(n, *origins[k], target, p, max_seconds)[0];
            EXPECT_EQ(column[k], expected) << round << " " << k;
        }
    }
}

TEST(DirectedRows, RowsUnderSmallBudgetsEqualOneSearchPerPair) {
    // Small budgets leave most edges unreached: their points are passed by
    // without pricing, which must not change any answer.
    for (std::uint32_t round = 0; round < 20; ++round) {
        const StreetNetwork n = test::random_fixture_with_loops(round + 90, 5 + round % 4).build();
        const CompiledStreetProfile p = test::random_profile(n, round, round % 2 == 1);
        std::mt19937 rng(round + 7);
        // Budgets run from 5 s to 81 s.
        const double max_seconds = 5.0 + 4.0 * round;
        std::vector<std::optional<Snap>> others;
        for (int k = 0; k < 16; ++k) others.push_back(k == 3 ? std::nullopt : std::optional(random_snap(rng, n)));
        const Snap point = random_snap(rng, n);
        others.push_back(Snap{0.25, 2.0, point.edge});
        // The row goes from the point to the others and the column from the others to the point.
        // On directed costs these differ, so each has its own reference below.
        const auto row = directed_times_to_snaps(n, point, others, p, max_seconds);
        const auto column = directed_times_from_snaps(n, others, point, p, max_seconds);
        for (std::size_t k = 0; k < others.size(); ++k) {
            const auto to = others[k] ? directed_travel_time(n, point, *others[k], p, max_seconds) : std::nullopt;
            const auto from = others[k] ? directed_travel_time(n, *others[k], point, p, max_seconds) : std::nullopt;
            EXPECT_EQ(row[k], to) << round << " " << k;
            EXPECT_EQ(column[k], from) << round << " " << k;
        }
    }
}

// Counts ticks atomically, because the matrix may report progress from several worker threads at
// once.
class CountingProgress : public ProgressSink {
public:
    void tick() override { ++ticks; }
    std::atomic<int> ticks{0};
};

// Running inside an arena caps the number of threads for the parallel work. The fixed 300.0 is the
// snapping limit, and the tests must use the same value when they rebuild a row.
directed::DirectedMatrix matrix_on(int workers, const StreetNetwork& n, std::span<const LatLon> origins,
                                   std::span<const LatLon> destinations, const CompiledStreetProfile& p,
                                   double max_seconds, ProgressSink* progress) {
    tbb::task_arena arena(workers);
    return arena.execute(
        [&] { return directed_matrix_with_progress(n, origins, destinations, p, max_seconds, 300.0, progress); });
}

TEST(DirectedRows, MatrixCellsListsProgressAndWorkers) {
    const StreetNetwork n = test::random_fixture_with_loops(21, 9).build();
    const CompiledStreetProfile p = test::random_profile(n, 8, true);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> lat(-30.0005, -29.9925);
    std::uniform_real_distribution<double> lon(-51.0005, -50.9925);
    std::vector<LatLon> points;
    for (int k = 0; k < 60; ++k) points.emplace_back(lat(rng), lon(rng));
    points.emplace_back(-31.0, -51.0);  // too far to snap
    points.emplace_back(NAN, -51.0);
    // Destination j is origin j + 20, so the two points that cannot snap, origins 60 and 61,
    // reappear as destinations 40 and 41. Origin 3 is then added at the end as destination 42.
    std::vector<LatLon> destinations(points.begin() + 20, points.end());
    destinations.push_back(points[3]);  // identical to origin 3
    CountingProgress progress;
    const auto one = matrix_on(1, n, points, destinations, p, 120.0, &progress);
    // Origins that cannot snap tick as well, so progress still reaches the number of origins.
    EXPECT_EQ(progress.ticks.load(), static_cast<int>(points.size()));
    const auto eight = matrix_on(8, n, points, destinations, p, 120.0, nullptr);
    // The number of workers must not affect any cell.
    EXPECT_EQ(one.rows, eight.rows);
    EXPECT_EQ(one.unsnapped_origins, (std::vector<std::uint32_t>{60, 61}));
    EXPECT_EQ(one.unsnapped_destinations, (std::vector<std::uint32_t>{40, 41}));
    ASSERT_EQ(one.rows.size(), points.size());
    EXPECT_EQ(one.rows[3].back(), 0u);
    // Destination 0 is a copy of origin 20.
    EXPECT_EQ(one.rows[20][0], 0u);
    // A row without a snapped origin keeps its full length, with every cell empty. That includes
    // origin 60 against destination 40, which have the same coordinates: the rule for identical
    // points does not apply to a point that cannot snap.
    for (const auto& row : {one.rows[60], one.rows[61]})
        EXPECT_EQ(row, std::vector<std::optional<std::uint32_t>>(destinations.size()));
    std::size_t reached = 0;
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(one.rows[i][40], std::nullopt);
        const auto snap = snap_for_profile(n, p, points[i].first, points[i].second, 300.0);
        ASSERT_TRUE(snap.has_value());
        std::vector<std::optional<Snap>> snaps;
        for (const LatLon& d : destinations) snaps.push_back(snap_for_profile(n, p, d.first, d.second, 300.0));
        auto expected = directed_times_to_snaps(n, *snap, snaps, p, 120.0);
        for (std::size_t j = 0; j < destinations.size(); ++j)
            if (destinations[j] == points[i]) expected[j] = 0u;
        EXPECT_EQ(one.rows[i], expected) << i;
        for (const auto& cell : one.rows[i]) reached += cell.has_value();
    }
    EXPECT_GT(reached, 200u);
    // A NaN budget: nothing, not even the identical cells.
    const auto none = matrix_on(2, n, points, destinations, p, NAN, nullptr);
    // The same cell was 0 under a valid budget.
    EXPECT_EQ(none.rows[3].back(), std::nullopt);
    EXPECT_EQ(none.unsnapped_destinations, one.unsnapped_destinations);
    // No destinations: empty rows; no origins: no rows, destinations still snapped.
    CountingProgress empty_progress;
    // There is still one row and one tick per origin, only without cells.
    const auto no_destinations = matrix_on(2, n, points, std::vector<LatLon>{}, p, 120.0, &empty_progress);
    EXPECT_EQ(no_destinations.rows, std::vector<std::vector<std::optional<std::uint32_t>>>(points.size()));
    EXPECT_EQ(empty_progress.ticks.load(), static_cast<int>(points.size()));
    const auto no_origins = matrix_on(2, n, std::vector<LatLon>{}, destinations, p, 120.0, nullptr);
    EXPECT_TRUE(no_origins.rows.empty());
    EXPECT_TRUE(no_origins.unsnapped_origins.empty());
    EXPECT_EQ(no_origins.unsnapped_destinations, one.unsnapped_destinations);
}

TEST(DirectedRows, MatrixRefusesToStartWhileTheStateIsBorrowed) {
    const StreetNetwork n = test::random_fixture_with_loops(2, 3).build();
    const CompiledStreetProfile p = test::random_profile(n, 1, false);
    const std::vector<LatLon> points{{-30.0, -51.0}};
    // The named variable holds the borrow until the test ends; a temporary would give the state
    // back before the matrix starts. The matrix must then throw, and not share the state with its
    // holder.
    const auto held = directed::DIRECTED_STATE.borrow();
    EXPECT_THROW((void)directed_matrix_with_progress(n, points, points, p, 60.0, 300.0, nullptr), InternalError);
}

}  // namespace
}  // namespace tarnio::graph
