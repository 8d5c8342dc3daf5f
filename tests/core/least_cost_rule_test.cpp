// The least-cost rule every least-cost choice applies: grams that differ
// only in the last bits of their sum tie and go to the shorter travel time,
// fares compare as priced, and the rule stays a strict weak order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "routers/cost_row/least_cost.h"

namespace tarnio {
namespace {

using costs::Objective;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* what;
    double value;
    std::uint32_t travel_time;
    double kept_value;
    std::uint32_t kept_travel_time;
    Objective objective;
    bool beats;
};

TEST(LeastCostRule, GramsTieToSixDecimalsAndFaresAsPriced) {
    const double summed = 0.1 + 0.2;  // 0.30000000000000004
    ASSERT_NE(summed, 0.3);
    const Case cases[] = {
        {"summed grams, quicker", summed, 600, 0.3, 1200, Objective::Emissions, true},
        {"exact grams, quicker", 0.3, 600, summed, 1200, Objective::Emissions, true},
        {"summed grams, slower", summed, 1200, 0.3, 600, Objective::Emissions, false},
        {"exact grams, slower", 0.3, 1200, summed, 600, Objective::Emissions, false},
        {"tied grams, same time", summed, 600, 0.3, 600, Objective::Emissions, false},
        {"a millionth fewer grams, slower", 0.299999, 1200, 0.3, 600, Objective::Emissions, true},
        {"a millionth more grams, quicker", 0.300001, 600, 0.3, 1200, Objective::Emissions, false},
        {"fares as priced, lower", 0.3, 1200, summed, 600, Objective::Fare, true},
        {"fares as priced, higher", summed, 600, 0.3, 1200, Objective::Fare, false},
        {"NaN offered", NaN, 600, 0.3, 1200, Objective::Emissions, false},
        {"NaN kept", 0.3, 600, NaN, 1200, Objective::Emissions, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(costs::least_cost_beats(c.value, c.travel_time, c.kept_value, c.kept_travel_time, c.objective),
                  c.beats)
            << c.what;
}

TEST(LeastCostRule, DirectWalkBeatsRowsOfNoGramsToSixDecimalsOnlyWhenQuicker) {
    costs::CostRow row;
    row.travel_time = 900;
    row.emissions = 4e-7;  // below the resolution: no grams
    EXPECT_TRUE(costs::walk_beats(600, row, Objective::Emissions));
    EXPECT_FALSE(costs::walk_beats(1200, row, Objective::Emissions));
    row.emissions = 6e-7;  // a millionth of a gram
    EXPECT_TRUE(costs::walk_beats(1200, row, Objective::Emissions));
    row.fare = 0.0;
    EXPECT_FALSE(costs::walk_beats(1200, row, Objective::Fare));
    EXPECT_TRUE(costs::walk_beats(600, row, Objective::Fare));
}

TEST(LeastCostRule, IsAStrictWeakOrderOnGramsWithSummationNoise) {
    // Values around rounding boundaries and sums in different orders; every
    // pair and triple must be irreflexive, asymmetric and transitive, with
    // incomparability transitive too (what sorting and folding rely on).
    std::vector<double> grams = {0.3, 0.1 + 0.2, 0.2 + 0.1, 0.7 + 0.1, 0.8, 0.0000005, 0.0000015, 0.000001,
                                 0.0, 844.030330078125, 844.0303300781251, 844.030331, 1e12 + 0.1};
    for (const double g : std::vector<double>(grams)) grams.push_back(std::nextafter(g, 1e300));
    const std::uint32_t time = 600;
    const auto less = [&](double a, double b) {
        return costs::least_cost_beats(a, time, b, time, Objective::Emissions);
    };
    const auto equivalent = [&](double a, double b) { return !less(a, b) && !less(b, a); };
    for (const double a : grams) {
        EXPECT_FALSE(less(a, a));
        for (const double b : grams) {
            if (less(a, b)) EXPECT_FALSE(less(b, a));
            for (const double c : grams) {
                if (less(a, b) && less(b, c)) EXPECT_TRUE(less(a, c));
                if (equivalent(a, b) && equivalent(b, c)) EXPECT_TRUE(equivalent(a, c));
            }
        }
    }
    EXPECT_TRUE(equivalent(844.030330078125, 844.0303300781251));
}

}  // namespace
}  // namespace tarnio
