// The aggregation layer driven from origin rows a caller builds itself
// (absent costs as NaN), without any NumPy matrix.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/access/aggregation.h"
#include "runtime/access/nearest_rows.h"
#include "support/errors.h"

namespace tarnio::access {
namespace {

// NaN compares unequal even to itself, so an expected absent cost has to be checked with isnan
// rather than EXPECT_EQ.
constexpr double ABSENT = std::numeric_limits<double>::quiet_NaN();

// Counts the passes it runs, on the given pool.
struct CountingRun {
    // The count lives with the caller, so it survives copies of this object and can be raised from
    // the const call operator. It must outlive the run.
    int* passes;
    template <class Job>
    auto operator()(std::string_view label, std::optional<std::uint64_t> workers, Job&& job) const {
        // Counts one per call, however many workers share the job.
        ++*passes;
        return OnWorkers{}(label, workers, job);
    }
};

// Budgets are inclusive and absent cells add nothing. Origin 0 reaches only column 0 within 15,
// giving 1, and also column 2 at exactly 30, giving 1 + 4 = 5. Origin 1 gets 1, then 1 + 2 = 3.
// The width is one field times two budgets.
TEST(AggregatedRows, SumsRowsBuiltByTheCaller) {
    const std::vector<double> cells = {0.0, ABSENT, 30.0, 10.0, 20.0, ABSENT};
    const OriginRows<double> rows{cells, 2, 3};
    const std::vector<double> opportunities = {1, 2, 4}, budgets = {15.0, 30.0};
    int passes = 0;
    for (const std::optional<std::uint64_t> workers : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{2}}) {
        const SumRows sums =
            aggregated_rows(rows, opportunities, 1, budgets, "step", std::nullopt, workers, CountingRun{&passes});
        EXPECT_EQ(sums.origins, 2u);
        EXPECT_EQ(sums.width, 2u);
        EXPECT_EQ(sums.values, (std::vector<double>{1, 5, 1, 3}));
    }
    // One pass for each of the two worker settings.
    EXPECT_EQ(passes, 2);
}

TEST(AggregatedRows, ChecksComeFirstAndStartNoPass) {
    const std::vector<double> cells = {1.0, 2.0};
    const OriginRows<double> rows{cells, 1, 2};
    const std::vector<double> two = {1, 1}, budgets = {10.0}, none = {};
    int passes = 0;
    const auto run = [&](std::span<const double> opportunities, std::uint64_t fields, std::span<const double> cuts,
                         std::string_view decay, std::optional<double> param) {
        aggregated_rows(rows, opportunities, fields, cuts, decay, param, std::nullopt, CountingRun{&passes});
    };
    // The bad inputs are a linear decay without a parameter, zero fields with no budgets, and no
    // opportunities for two columns. The count staying at 0 shows that they are rejected before
    // any work is handed out.
    EXPECT_THROW(run(two, 1, budgets, "linear", std::nullopt), ValueError);
    EXPECT_THROW(run(two, 0, none, "step", std::nullopt), ValueError);
    EXPECT_THROW(run(none, 1, budgets, "step", std::nullopt), ValueError);
    EXPECT_EQ(passes, 0);
}

TEST(NearestRows, RanksRowsBuiltByTheCaller) {
    const std::vector<double> cells = {5.0, ABSENT, 3.0, 3.0, ABSENT, ABSENT};
    const OriginRows<double> rows{cells, 2, 3};
    int passes = 0;
    // Asking for 5 ranks with 3 columns gives 3. Origin 0 ranks column 2 at cost 3, then column 0
    // at cost 5. Ranks left over by absent cells are filled with index -1 and a NaN cost.
    const NearestRows ranked = nearest_rows(rows, 5, std::nullopt, 3, CountingRun{&passes});
    EXPECT_EQ(ranked.ranks, 3u);
    EXPECT_EQ(ranked.indices, (std::vector<std::int64_t>{2, 0, -1, 0, -1, -1}));
    EXPECT_EQ(ranked.costs[0], 3.0);
    EXPECT_EQ(ranked.costs[1], 5.0);
    EXPECT_TRUE(std::isnan(ranked.costs[2]));
    EXPECT_EQ(ranked.costs[3], 3.0);
    EXPECT_EQ(passes, 1);

    const OriginRows<double> no_columns{{}, 4, 0};
    const NearestRows empty = nearest_rows(no_columns, 2, -1.0, std::nullopt, CountingRun{&passes});
    EXPECT_EQ(empty.origins, 4u);
    EXPECT_EQ(empty.ranks, 0u);
    EXPECT_EQ(passes, 1) << "a matrix without columns is answered without a pass";
    // Asking for zero ranks is an error even without columns, so the shortcut for an empty matrix
    // must not skip that check.
    EXPECT_THROW(nearest_rows(no_columns, 0, std::nullopt, std::nullopt, CountingRun{&passes}), ValueError);
}

// Rows gathered one at a time, a column read twice, sum as the same rows
// laid out whole, on any pool; the pass carries the caller's label.
TEST(SummedRows, GatheredRowsSumAsWholeRows) {
    const std::vector<std::uint32_t> wide = {5, 4294967295u, 30, 7, 12, 0, 4294967295u, 9};  // 2 rows of 4
    // Column 2 is read twice and column 1 not at all, so the first gathered row is 30, 5, 30, 7.
    const std::vector<std::size_t> columns = {2, 0, 2, 3};
    std::vector<std::uint32_t> whole;
    for (std::size_t o = 0; o < 2; ++o)
        for (const std::size_t c : columns) whole.push_back(wide[o * 4 + c]);
    const OriginRows<std::uint32_t> rows{whole, 2, columns.size()};
    GatheredRows gathered;
    gathered.origins = 2;
    gathered.destinations = columns.size();
    // The callback captures the local vectors by reference, so they must outlive the summing. It
    // writes only to the cells it is handed, so calls for different origins do not disturb each
    // other.
    gathered.gather = [&](std::size_t o, std::span<std::uint32_t> cells) {
        for (std::size_t d = 0; d < columns.size(); ++d) cells[d] = wide[o * 4 + columns[d]];
    };
    // Eight opportunities make two fields over the four gathered columns.
    const std::vector<double> opportunities = {1, 2, 4, 8, 16, 32, 64, 128}, budgets = {10.0, 40.0};
    const Aggregation aggregation =
        checked_aggregation(columns.size(), opportunities, 2, budgets, "exponential", 20.0);
    // The view does not own its text; it stays valid here because the label is a string literal.
    std::string_view seen;
    const auto label_run = [&seen](std::string_view label, std::optional<std::uint64_t> workers, auto&& job) {
        seen = label;
        return OnWorkers{}(label, workers, job);
    };
    const SumRows want = aggregated_rows(rows, opportunities, 2, budgets, "exponential", 20.0, std::nullopt);
    for (const std::optional<std::uint64_t> workers : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{3}}) {
        const SumRows got = summed_rows("accessibility", gathered, aggregation, workers, label_run);
        EXPECT_EQ(seen, "accessibility");
        EXPECT_EQ(got.width, want.width);
        // The doubles are compared exactly, so the order in which a sum is added up must not
        // change with the number of workers or the way rows are supplied.
        EXPECT_EQ(got.values, want.values);
    }
}

}  // namespace
}  // namespace tarnio::access
