// The least-cost rule every least-cost choice applies: grams compare as
// the multicriteria routers price a journey, rounded to 6 decimals after
// every ride, oldest first; grams that differ only in the last bits of
// their sum, or that tie in decimal at half a microgram, tie and go to the
// shorter travel time; fares compare as priced; and the rule stays a
// strict weak order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "routers/cost_row/least_cost.h"
#include "routers/cost_row/ride_costs.h"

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

// A row of rides of these grams, oldest ride first, tallied as a walk back
// from the target meets them (newest first), as every time router's row.
costs::CostRow row_of_rides(std::initializer_list<double> oldest_first, std::uint32_t travel_time) {
    const std::vector<double> rides(oldest_first);
    costs::RideCosts tally;
    for (auto ride = rides.rbegin(); ride != rides.rend(); ++ride) tally.add_tally({1000.0, *ride, true});
    costs::CostRow row;
    row.travel_time = travel_time;
    row.rides = tally.rides;
    row.emissions = tally.row_emissions();
    row.rounded_emissions = tally.rounded_row_emissions();
    return row;
}

// The multicriteria routers' pricing, written out: each ride's grams added
// to the grams before it, x 1e6 rounded half away from zero, over 1e6.
double priced_ride_by_ride(const std::vector<double>& oldest_first) {
    double grams = 0.0;
    for (const double ride : oldest_first) grams = std::round((ride + grams) * 1000000.0) / 1000000.0;
    return grams;
}

TEST(LeastCostRule, DirectWalkBeatsRowsOfNoGramsToSixDecimalsOnlyWhenQuicker) {
    costs::CostRow row = row_of_rides({4e-7}, 900);  // below the resolution: no grams
    EXPECT_TRUE(costs::walk_beats(600, row, Objective::Emissions));
    EXPECT_FALSE(costs::walk_beats(1200, row, Objective::Emissions));
    row = row_of_rides({6e-7}, 900);  // a millionth of a gram
    EXPECT_TRUE(costs::walk_beats(1200, row, Objective::Emissions));
    // three rides of 4e-7 g price to nothing, one by one
    row = row_of_rides({4e-7, 4e-7, 4e-7}, 900);
    EXPECT_TRUE(costs::walk_beats(600, row, Objective::Emissions));
    EXPECT_FALSE(costs::walk_beats(1200, row, Objective::Emissions));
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
            if (less(a, b)) {
                EXPECT_FALSE(less(b, a));
            }
            for (const double c : grams) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
    EXPECT_TRUE(equivalent(844.030330078125, 844.0303300781251));
}

// Factors of a direct ride D and of two rides F then S that add up to D's
// in decimal, at half a microgram: every ride is 1 km, so its grams are its
// factor. Ride by ride the two journeys price alike; the plain sum of F and
// S falls on the other side of the half than D, and rounded once it priced
// them a microgram apart.
struct HalfMicrogram {
    double direct;
    double first;
    double second;
    bool sum_below;  // F + S rounds below D; else above
};
constexpr HalfMicrogram HALF_MICROGRAMS[] = {
    {0.9664365, 0.0297255, 0.936711, true},  // 0.9664364999999999
    {0.6606165, 0.5619135, 0.098703, true},
    {0.6765155, 0.1021635, 0.574352, true},
    {1.0217275, 0.0648945, 0.956833, false},
    {0.5112855, 0.2564355, 0.25485, false},
};

TEST(LeastCostRule, HalfMicrogramTiesGoToTheShorterTravelTime) {
    for (const HalfMicrogram& c : HALF_MICROGRAMS) {
        SCOPED_TRACE(c.direct);
        const double plain = c.second + c.first;  // newest first, as reported
        ASSERT_EQ(emissions::round6(plain) < emissions::round6(c.direct), c.sum_below);
        ASSERT_NE(emissions::round6(plain), emissions::round6(c.direct));
        for (const std::uint32_t direct_time : {600u, 1500u}) {
            const costs::CostRow direct = row_of_rides({c.direct}, direct_time);
            const costs::CostRow two_rides = row_of_rides({c.first, c.second}, 2100 - direct_time);
            EXPECT_EQ(two_rides.emissions, plain);  // reported unrounded
            EXPECT_EQ(direct.rounded_emissions, priced_ride_by_ride({c.direct}));
            EXPECT_EQ(two_rides.rounded_emissions, priced_ride_by_ride({c.first, c.second}));
            EXPECT_EQ(direct.rounded_emissions, two_rides.rounded_emissions);
            const bool direct_quicker = direct_time < 1050;
            EXPECT_EQ(costs::least_cost_beats(direct, two_rides, Objective::Emissions), direct_quicker);
            EXPECT_EQ(costs::least_cost_beats(two_rides, direct, Objective::Emissions), !direct_quicker);
        }
    }
}

TEST(LeastCostRule, RidesArePricedOldestFirstHoweverManyAndInWhateverOrderTallied) {
    // 0.936711 after 0.0297255 prices to 0.966437; before it, to 0.966436
    EXPECT_EQ(row_of_rides({0.0297255, 0.936711}, 600).rounded_emissions, 0.966437);
    EXPECT_EQ(row_of_rides({0.936711, 0.0297255}, 600).rounded_emissions, 0.966436);
    // more rides than a row keeps without allocating
    std::vector<double> rides;
    for (const HalfMicrogram& c : HALF_MICROGRAMS)
        for (const double grams : {c.first, c.second, c.direct, 4e-7}) rides.push_back(grams);
    costs::RideCosts tally;
    for (auto ride = rides.rbegin(); ride != rides.rend(); ++ride) tally.add_tally({1000.0, *ride, true});
    EXPECT_EQ(tally.rides, 20u);
    EXPECT_EQ(tally.rounded_row_emissions(), priced_ride_by_ride(rides));
    // a ride without a finite factor leaves the journey unpriced
    tally.add_tally({1000.0, 0.0, false});
    EXPECT_TRUE(std::isnan(tally.rounded_row_emissions()));
    EXPECT_TRUE(std::isnan(tally.row_emissions()));
}

}  // namespace
}  // namespace tarnio
