// The multicriteria profiling record: bucket rules, merging, the line byte
// for byte, and the switches read on every use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "routers/mcraptor/search.h"
#include "routers/mcraptor/stats.h"
#include "routers/raptor/matrices.h"
#include "support/routing_kit.h"
#include "support/scoped_env.h"

namespace tarnio {
namespace {

using mcraptor::McRaptorStats;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

using testing_env::ScopedEnv;

// The capture is opened and closed within one call, so captures do not nest and text printed
// elsewhere in a test is not mixed into the result.
std::string reported(const McRaptorStats& stats, const char* label) {
    testing::internal::CaptureStderr();
    stats.report(label);
    return testing::internal::GetCapturedStderr();
}

// The label in this line is "profile", so it matches reports made under that label alone. Key
// order, single spaces and the final newline all count: a key that is added, renamed or moved in
// the record has to be changed here too.
const std::string ZERO_LINE =
    "MCRAPTOR-STATS profile access_ms=0 queue_collect_ms=0 route_scan_ms=0 footpath_ms=0 sink_ms=0 "
    "departure_passes=0 rounds_entered=0 rounds_ended_empty=0 max_round_reached=0 access_offers=0 "
    "access_admissions=0 queue_labels=0 queue_entries=0 lines_touched=0 line_positions=0 rider_evaluations=0 "
    "route_bag_calls=0 route_bag_admissions=0 rode_labels=0 footpath_edge_records_loaded=0 "
    "footpath_label_edge_relaxations=0 footpath_cutoff_pruned=0 footpath_target_pruned=0 footpath_bag_calls=0 "
    "footpath_bag_rejections=0 footpath_target_admissions=0 footpath_reject_entries_examined=0 "
    "footpath_admit_entries_examined=0 footpath_retain_entries_examined=0 "
    "footpath_reject_depth_histogram=0,0,0,0,0,0,0,0,0 footpath_bag_length_histogram=0,0,0,0,0,0,0,0,0 "
    "rode_represented=0 rode_stale=0 batch_points_offered=0 batch_points_rejected=0 batch_points_evicted=0 "
    "batch_points_live=0 batch_source_stops=0 labels_created=0 total_bag_entries_at_round_end=0 "
    "maximum_stop_bag_length=0\n";

TEST(McRaptorStats, BucketRules) {
    struct Case {
        std::uint64_t value;
        std::size_t length;
        std::size_t depth;
    };
    // Lengths 0, 1 and 2 have buckets of their own, then come 3 to 4, 5 to 8, 9 to 16, 17 to 32,
    // 33 to 128 and the rest. Depths put 0 and 1 together, then 2, and go on by doubling up to 65
    // to 128. So 64 gives length bucket 7 and depth bucket 6, while 65 gives 7 for both.
    const std::vector<Case> cases{
        {0, 0, 0},   {1, 1, 0},   {2, 2, 1},   {3, 3, 2},   {4, 3, 2},     {5, 4, 3},     {8, 4, 3},
        {9, 5, 4},   {16, 5, 4},  {17, 6, 5},  {32, 6, 5},  {33, 7, 6},    {64, 7, 6},    {65, 7, 7},
        {128, 7, 7}, {129, 8, 8}, {130, 8, 8}, {1000, 8, 8}, {U64_MAX, 8, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mcraptor::length_bucket(c.value), c.length) << c.value;
        EXPECT_EQ(mcraptor::depth_bucket(c.value), c.depth) << c.value;
    }
    EXPECT_EQ(mcraptor::histogram_text({0, 4, 1, 0, 0, 0, 0, 0, 0}), "0,4,1,0,0,0,0,0,0");
    // Counts are written in full 64-bit range and unsigned, so the largest value shows up neither
    // negative nor cut short.
    EXPECT_EQ(mcraptor::histogram_text({U64_MAX, 0, 0, 0, 0, 0, 0, 0, 12}), "18446744073709551615,0,0,0,0,0,0,0,12");
}

TEST(McRaptorStats, AbsorbAddsCountersAndKeepsTheLargerMaxima) {
    McRaptorStats into;
    // The two maxima are set up to go opposite ways: the receiving record has the larger round, 5
    // against 3, and the absorbed one the larger bag length, 7 against 2. Taking either side
    // blindly, or adding, would fail one of the checks.
    into.max_round_reached = 5;
    into.maximum_stop_bag_length = 2;
    into.rode_labels = 10;
    into.footpath_ns = U64_MAX;  // sums wrap
    into.footpath_bag_length_histogram = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    McRaptorStats from;
    from.max_round_reached = 3;
    from.maximum_stop_bag_length = 7;
    from.rode_labels = 4;
    from.footpath_ns = 2;
    from.labels_created = 6;
    // This histogram mirrors the other, so every bucket must come to 10. A bucket that was skipped
    // or shifted would stand out.
    from.footpath_bag_length_histogram = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    from.footpath_reject_depth_histogram[6] = 1;
    into.absorb(from);
    EXPECT_EQ(into.max_round_reached, 5u);
    EXPECT_EQ(into.maximum_stop_bag_length, 7u);
    EXPECT_EQ(into.rode_labels, 14u);
    EXPECT_EQ(into.footpath_ns, 1u);
    EXPECT_EQ(into.labels_created, 6u);
    EXPECT_EQ(into.footpath_bag_length_histogram, (mcraptor::Histogram{10, 10, 10, 10, 10, 10, 10, 10, 10}));
    EXPECT_EQ(into.footpath_reject_depth_histogram, (mcraptor::Histogram{0, 0, 0, 0, 0, 0, 1, 0, 0}));
    McRaptorStats zero;
    zero.absorb(McRaptorStats{});
    EXPECT_EQ(zero, McRaptorStats{});
}

TEST(McRaptorStats, TheLineListsEveryKeyInOrderWithTimesInWholeMilliseconds) {
    EXPECT_EQ(McRaptorStats{}.line("profile"), ZERO_LINE);
    McRaptorStats stats;
    stats.access_ns = 1999999;  // truncated: 1
    stats.sink_ns = 999999;     // 0
    stats.route_scan_ns = 12000000000;
    stats.max_round_reached = 4294967295u;
    stats.maximum_stop_bag_length = 33;
    stats.footpath_reject_depth_histogram[8] = 3;
    const std::string line = stats.line("frontier_matrix");
    // Searching backwards from position 0 can match only at the very start, so this is a test of
    // the prefix. The 12000000000 ns become 12000 ms, which also needs more than 32 bits on the
    // way.
    EXPECT_EQ(line.rfind("MCRAPTOR-STATS frontier_matrix access_ms=1 queue_collect_ms=0 route_scan_ms=12000 "
                         "footpath_ms=0 sink_ms=0 departure_passes=0 rounds_entered=0 rounds_ended_empty=0 "
                         "max_round_reached=4294967295 access_offers=0 ",
                         0),
              0u)
        << line;
    EXPECT_NE(line.find(" footpath_reject_depth_histogram=0,0,0,0,0,0,0,0,3 footpath_bag_length_histogram="),
              std::string::npos);
    EXPECT_TRUE(line.ends_with(" maximum_stop_bag_length=33\n")) << line;
}

TEST(McRaptorStats, ReportPrintsOnlyWhileTheSwitchIsPresentWhateverItsValue) {
    {
        // Removes the switch for this scope, so the check does not depend on the environment the
        // tests are started from.
        const ScopedEnv absent("TARNIO_MCRAPTOR_PROF", std::nullopt);
        EXPECT_EQ(reported(McRaptorStats{}, "profile"), "");
        EXPECT_FALSE(mcraptor::profiling_enabled());
    }
    // The empty string, "0" and bytes that are not valid UTF-8 all turn reporting on, since the
    // presence of the variable decides and its value is not read.
    for (const std::string& value : {std::string(""), std::string("1"), std::string("0"), std::string("\xff\xfe")}) {
        const ScopedEnv set("TARNIO_MCRAPTOR_PROF", value);
        EXPECT_EQ(reported(McRaptorStats{}, "profile"), ZERO_LINE) << value;
    }
    // Looked up on every use: the switch turns off again without a restart.
    const ScopedEnv absent("TARNIO_MCRAPTOR_PROF", std::nullopt);
    EXPECT_EQ(reported(McRaptorStats{}, "profile"), "");
}

TEST(McRaptorStats, OperationCountingFollowsItsOwnSwitchOnEveryUse) {
    const ScopedEnv profiling("TARNIO_MCRAPTOR_PROF", std::nullopt);
    {
        const ScopedEnv absent("TARNIO_MCRAPTOR_PROF_OPS", std::nullopt);
        EXPECT_FALSE(mcraptor::operation_counting_enabled());
    }
    for (const std::string& value : {std::string(""), std::string("\xc3\x28")}) {
        const ScopedEnv set("TARNIO_MCRAPTOR_PROF_OPS", value);
        EXPECT_TRUE(mcraptor::operation_counting_enabled());
        // Counting being on must not turn the report on: the two switches are independent, and the
        // guard at the top keeps the other one absent throughout.
        EXPECT_FALSE(mcraptor::profiling_enabled());
    }
    // The guards for this switch have gone out of scope, so the check sees the surrounding
    // environment and expects the variable to be unset there.
    EXPECT_FALSE(mcraptor::operation_counting_enabled());
}

// The 64-bit start value sets the type of the running sum; a plain 0 would add up in int.
std::uint64_t bucket_total(const mcraptor::Histogram& histogram) {
    return std::accumulate(histogram.begin(), histogram.end(), std::uint64_t{0});
}

// A search started while TARNIO_MCRAPTOR_PROF_OPS is present probes every
// footpath bag insertion of the relaxed (unbatched) footpath phase: each
// call lands in the length histogram, each rejection in the depth one. The
// switch changes what is counted, never what is found.
TEST(McRaptorStats, ProbedFootpathInsertionsFillTheHistograms) {
    std::uint64_t calls = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        routing_kit::RandomOptions options;
        options.max_transfers = 3;
        const auto c = routing_kit::random_case(seed, options);
        std::vector<std::vector<float>> storage;
        const auto geometry = routing_kit::random_distances(c.network.timetable, seed, storage);
        const auto factors = routing_kit::random_factors(c.network.timetable.trip_count(), seed);
        const auto day = routing_kit::day_timetable(c.network, c.request);
        const auto departures = raptor::matrices::departure_candidates(c.network.timetable, c.request, 3600);
        const std::vector<std::uint32_t> slacks(4, 0);
        const auto run = [&](bool counting) {
            // The guard is made before the search starts and lives until the run returns, so the
            // switch is in place when the search looks it up and during the passes that follow.
            const ScopedEnv ops("TARNIO_MCRAPTOR_PROF_OPS", counting ? std::optional<std::string>("") : std::nullopt);
            // The tolerance of 60 is what brings in the relaxed footpath phase that these
            // histograms describe.
            auto search = mcraptor::search::Search::start(*day, c.network.transfers, geometry, factors, 10.0, 60,
                                                          slacks, c.request.exclusions);
            // All departures go through one search, so the counters add up over the passes and the
            // bags carry over from one departure to the next.
            for (const std::uint32_t departure : departures) search.pass(c.request, departure);
            std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int64_t>> found;
            for (const auto& arrived : search.destination_bag().entries())
                found.emplace_back(arrived.departure, arrived.arrival, arrived.key);
            return std::pair(search.counters(), found);
        };
        const auto [counted, counted_found] = run(true);
        const auto [plain, plain_found] = run(false);
        // Results are compared first and a difference stops the test, as counters of two searches
        // that found different things would say little.
        ASSERT_EQ(counted_found, plain_found) << "seed " << seed;
        EXPECT_EQ(bucket_total(counted.footpath_bag_length_histogram), counted.footpath_bag_calls) << "seed " << seed;
        EXPECT_EQ(bucket_total(counted.footpath_reject_depth_histogram), counted.footpath_bag_rejections)
            << "seed " << seed;
        // Without the switch both histograms stay at zero, although the calls themselves are still
        // counted and must agree with the counting run.
        EXPECT_EQ(plain.footpath_bag_length_histogram, mcraptor::Histogram{}) << "seed " << seed;
        EXPECT_EQ(plain.footpath_reject_depth_histogram, mcraptor::Histogram{}) << "seed " << seed;
        EXPECT_EQ(plain.footpath_reject_entries_examined, 0u);
        EXPECT_EQ(counted.footpath_bag_calls, plain.footpath_bag_calls);
        calls += counted.footpath_bag_calls;
    }
    // Makes sure that the 40 seeds produced real footpath work; with no calls at all, the totals
    // above would agree trivially.
    EXPECT_GT(calls, 100u);
}

}  // namespace
}  // namespace tarnio
