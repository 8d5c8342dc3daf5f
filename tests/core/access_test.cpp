/*
 * Checks two kinds of reduction over one row of travel costs: opportunity sums per budget and
 * field, and the ranked list of the cheapest destinations. Hand-made rows pin down rounding, ties,
 * inclusive limits and empty input, and a pseudo-random loop compares nearest with a stable sort.
 * Both functions also have a form that fills a caller's span, and a span of the wrong size has to
 * raise InternalError.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "access/decay.h"
#include "access/nearest.h"
#include "access/opportunity_sums.h"
#include "routers/router/request.h"
#include "support/errors.h"

namespace tarnio::access {
namespace {

// Stands for an unreached destination in rows of doubles; rows of integers use UNREACHED instead.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

std::vector<double> sums_of(const std::vector<double>& row, const std::vector<double>& opportunities,
                            std::size_t fields, const std::vector<double>& budgets, Decay decay) {
    // The span is built explicitly because the function is also called with rows of std::uint32_t.
    return opportunity_sums(std::span<const double>(row), opportunities, fields, budgets, decay);
}

TEST(OpportunitySums, ProductIsRoundedBeforeTheAddition) {
    // Destination 0 counts fully (1.0); destination 1 adds 1.1 × w with
    // w = 1/3 + 0.5 rounded. A fused multiply-add would round once and give
    // the next double up.
    const Decay linear{DecayKind::Linear, 3.0};
    const std::vector<double> sums = sums_of({0.0, 599.0}, {1.0, 1.1}, 1, {600.0}, linear);
    const double w = (600.0 - 599.0) / 3.0 + 0.5;
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(sums[0], 0x1.eaaaaaaaaaaaap+0);
    EXPECT_NE(sums[0], std::fma(1.1, w, 1.0)) << "the case must tell the two apart";
}

TEST(OpportunitySums, BudgetMajorFieldsInDestinationOrder) {
    // Two fields, budgets in the given order; unreached cells add nothing.
    const std::vector<std::uint32_t> row = {100, UNREACHED, 700, 4294967294u};
    const std::vector<double> opportunities = {1, 10, 2, 20, 4, 40, 8, 80};
    // A cost equal to the budget still counts: 4294967294 takes in the last cell, giving 1 + 4 + 8
    // = 13 and 10 + 40 + 80 = 130. Budget 600 leaves out the 700 cell, so it gives 1 and 10.
    const std::vector<double> budgets = {1800.0, 600.0, 4294967294.0};
    const std::vector<double> sums =
        opportunity_sums(std::span<const std::uint32_t>(row), opportunities, 2, budgets, Decay{});
    EXPECT_EQ(sums, (std::vector<double>{5, 50, 1, 10, 13, 130}));
}

TEST(OpportunitySums, EmptyBudgetsGiveNothing) {
    EXPECT_TRUE(sums_of({1.0}, {1.0}, 1, {}, Decay{}).empty());
}

TEST(OpportunitySums, OpportunitySliceBeyondTheListIsAnInternalError) {
    // A caller that skipped the checks: three reached destinations, values
    // for two. It must stop, not read past the list.
    EXPECT_THROW(sums_of({1.0, 2.0, 3.0}, {1.0, 1.0}, 1, {10.0}, Decay{}), InternalError);
    // An unreached destination there is never read, so it is no error.
    EXPECT_EQ(sums_of({1.0, 2.0, NaN}, {1.0, 1.0}, 1, {10.0}, Decay{}), std::vector<double>{2.0});
    // One field and one budget make one sum, so a span of three does not fit.
    std::vector<double> wrong_size(3);
    const std::vector<double> row = {1.0}, opportunities = {1.0}, budgets = {10.0};
    EXPECT_THROW(opportunity_sums(std::span<const double>(row), opportunities, 1, budgets, Decay{},
                                  std::span<double>(wrong_size)),
                 InternalError);
}

std::vector<std::uint64_t> columns(const std::vector<Ranked>& list) {
    std::vector<std::uint64_t> out;
    for (const Ranked& r : list) out.push_back(r.destination);
    return out;
}

TEST(Nearest, EqualCostsKeepTheLowerColumns) {
    const std::vector<std::uint32_t> row = {5, 3, 3, 3};
    const auto list = nearest(std::span<const std::uint32_t>(row), 2, INF);
    // Columns 1, 2 and 3 tie at cost 3 for two places, so column 3 drops out.
    EXPECT_EQ(columns(list), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(list[0].cost, 3.0);
    EXPECT_EQ(list[1].cost, 3.0);
}

TEST(Nearest, AgreesWithAStableSortOfTheQualifyingCells) {
    // Pseudo-random rows with many ties, against a stable sort by cost.
    std::uint64_t state = 12345;
    const auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<double> row(1 + next() % 40);
        for (double& cell : row) {
            const auto pick = next() % 12;
            // Finite costs are whole numbers from -2 to 6, so rows of up to 40 cells tie often.
            // Negative infinity lies below both horizons, yet it must be left out like NaN.
            cell = pick == 0 ? NaN : pick == 1 ? -INF : static_cast<double>(next() % 9) - 2.0;
        }
        const std::uint64_t k = 1 + next() % 8;
        const double horizon = trial % 2 ? INF : 4.0;
        std::vector<Ranked> expected;
        for (std::size_t d = 0; d < row.size(); ++d)
            if (std::isfinite(row[d]) && row[d] <= horizon) expected.push_back({d, row[d]});
        // Cells were added in column order, so a stable sort leaves equal costs with the lower
        // column first, which is the tie rule nearest must follow.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Ranked& a, const Ranked& b) { return a.cost < b.cost; });
        if (expected.size() > k) expected.resize(k);
        const auto list = nearest(std::span<const double>(row), k, horizon);
        ASSERT_EQ(columns(list), columns(expected)) << "trial " << trial;
    }
}

TEST(Nearest, NoRoomMeansNoRanks) {
    const std::vector<double> row = {1.0, 2.0};
    EXPECT_TRUE(nearest(std::span<const double>(row), 0, INF).empty());
    EXPECT_TRUE(nearest(std::span<const double>(), 3, INF).empty());
    std::vector<Ranked> short_list(1);
    // Two cells qualify and two are asked for, so a span with room for one is refused, not filled
    // in part.
    EXPECT_THROW(nearest(std::span<const double>(row), 2, INF, std::span<Ranked>(short_list)), InternalError);
}

}  // namespace
}  // namespace tarnio::access
