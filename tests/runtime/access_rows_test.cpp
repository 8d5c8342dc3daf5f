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

constexpr double ABSENT = std::numeric_limits<double>::quiet_NaN();

// Counts the passes it runs, on the given pool.
struct CountingRun {
    int* passes;
    template <class Job>
    auto operator()(std::string_view label, std::optional<std::uint64_t> workers, Job&& job) const {
        ++*passes;
        return OnWorkers{}(label, workers, job);
    }
};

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
    EXPECT_THROW(run(two, 1, budgets, "linear", std::nullopt), ValueError);
    EXPECT_THROW(run(two, 0, none, "step", std::nullopt), ValueError);
    EXPECT_THROW(run(none, 1, budgets, "step", std::nullopt), ValueError);
    EXPECT_EQ(passes, 0);
}

TEST(NearestRows, RanksRowsBuiltByTheCaller) {
    const std::vector<double> cells = {5.0, ABSENT, 3.0, 3.0, ABSENT, ABSENT};
    const OriginRows<double> rows{cells, 2, 3};
    int passes = 0;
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
    EXPECT_THROW(nearest_rows(no_columns, 0, std::nullopt, std::nullopt, CountingRun{&passes}), ValueError);
}

}  // namespace
}  // namespace tarnio::access
