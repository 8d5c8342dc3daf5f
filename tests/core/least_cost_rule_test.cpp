// The least-cost rule every least-cost choice applies: grams compare by
// the least-cost key of a journey's plain sum (snapped to 1e-10 g, then
// rounded to 6 decimals, halves away from zero); journeys that ride the
// same grams in other pieces tie and go to the shorter travel time,
// whether their sums differ in the last bits or straddle half a microgram;
// a real microgram decides; fares compare as priced; the rule stays a
// strict weak order; and the Pareto folds' label grams, rounded after
// every ride, decide only where they order the keys alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "emissions/grams.h"
#include "emissions/least_cost_key.h"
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

TEST(LeastCostRule, KeyIsThePlainSumSnappedThenRoundedToSixDecimals) {
    struct KeyCase {
        const char* what;
        double grams;
        double key;  // micrograms
    };
    const KeyCase cases[] = {
        {"nothing", 0.0, 0.0},
        {"the last bits of a sum", 0.1 + 0.2, 300000.0},
        {"a half microgram whose sum fell below it", 0.0297255 + 0.936711, 966437.0},
        {"the same half microgram in one piece", 0.9664365, 966437.0},
        {"below half a microgram", 4e-7, 0.0},
        {"half a microgram, away from zero", 5e-7, 1.0},
        {"minus half a microgram, away from zero", -5e-7, -1.0},
        {"the three-stop journey in one ride", 3602.0 / 1000.0 * 97.3, 350474600.0},
        {"beyond the snapped range", 450000.25, 450000250000.0},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(emissions::least_cost_key(c.grams), c.key) << c.what;
    EXPECT_TRUE(std::isnan(emissions::least_cost_key(NaN)));
    // never decreasing, across the end of the snapped range too
    double previous = emissions::least_cost_key(449999.0);
    for (double grams = 449999.0; grams < 450001.0; grams += 0.0000001953125) {
        const double key = emissions::least_cost_key(grams);
        ASSERT_GE(key, previous) << grams;
        previous = key;
    }
}

TEST(LeastCostRule, GramsTieByTheirKeyAndFaresAsPriced) {
    const double summed = 0.1 + 0.2;  // 0.30000000000000004
    ASSERT_NE(summed, 0.3);
    const double half = 0.0297255 + 0.936711;  // 0.9664364999999999
    ASSERT_NE(half, 0.9664365);
    const Case cases[] = {
        {"summed grams, quicker", summed, 600, 0.3, 1200, Objective::Emissions, true},
        {"exact grams, quicker", 0.3, 600, summed, 1200, Objective::Emissions, true},
        {"summed grams, slower", summed, 1200, 0.3, 600, Objective::Emissions, false},
        {"exact grams, slower", 0.3, 1200, summed, 600, Objective::Emissions, false},
        {"tied grams, same time", summed, 600, 0.3, 600, Objective::Emissions, false},
        {"half a microgram summed, quicker", half, 600, 0.9664365, 1200, Objective::Emissions, true},
        {"half a microgram summed, slower", half, 1200, 0.9664365, 600, Objective::Emissions, false},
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

// A row of rides of these metres at these factors, oldest ride first,
// tallied as a walk back from the target meets them (newest first), as
// every time router's row.
struct Ride {
    double metres;
    double factor;
};
costs::CostRow row_of(const std::vector<Ride>& oldest_first, std::uint32_t travel_time) {
    costs::RideCosts tally;
    for (auto ride = oldest_first.rbegin(); ride != oldest_first.rend(); ++ride)
        tally.add_tally(costs::RideTotals::tally_of(ride->metres, ride->factor));
    costs::CostRow row;
    row.travel_time = travel_time;
    row.rides = tally.rides;
    row.emissions = row.plain_emissions = tally.row_emissions();
    return row;
}

// A row of 1 km rides of these grams, oldest ride first.
costs::CostRow row_of_rides(std::initializer_list<double> oldest_first, std::uint32_t travel_time) {
    std::vector<Ride> rides;
    for (const double grams : oldest_first) rides.push_back({1000.0, grams});
    return row_of(rides, travel_time);
}

// The multicriteria routers' pricing, written out: each ride's grams added
// to the grams before it, x 1e6 rounded half away from zero, over 1e6.
double priced_ride_by_ride(const std::vector<double>& oldest_first) {
    double grams = 0.0;
    for (const double ride : oldest_first) grams = std::round((ride + grams) * 1000000.0) / 1000000.0;
    return grams;
}

TEST(LeastCostRule, TheSameGramsRiddenInOtherPiecesTie) {
    // 3,602 m at 97.3 g/km in one ride, or as 1,201.625 m then 2,400.375 m:
    // the plain sums are the same double, while rounding after every ride
    // set the two-ride journey a microgram below.
    const costs::CostRow one_ride = row_of({{3602.0, 97.3}}, 1800);
    const costs::CostRow two_rides = row_of({{1201.625, 97.3}, {2400.375, 97.3}}, 2400);
    EXPECT_EQ(one_ride.emissions, two_rides.emissions);
    EXPECT_EQ(two_rides.plain_emissions, two_rides.emissions);
    ASSERT_NE(priced_ride_by_ride({1201.625 / 1000.0 * 97.3, 2400.375 / 1000.0 * 97.3}),
              priced_ride_by_ride({3602.0 / 1000.0 * 97.3}));
    EXPECT_TRUE(costs::least_cost_beats(one_ride, two_rides, Objective::Emissions));
    EXPECT_FALSE(costs::least_cost_beats(two_rides, one_ride, Objective::Emissions));
}

TEST(LeastCostRule, ARealMicrogramDecidesAgainstAQuickerJourney) {
    const costs::CostRow direct = row_of_rides({0.8}, 600);
    const costs::CostRow two_rides = row_of_rides({0.1, 0.699999}, 1800);  // a microgram cheaper
    EXPECT_TRUE(costs::least_cost_beats(two_rides, direct, Objective::Emissions));
    EXPECT_FALSE(costs::least_cost_beats(direct, two_rides, Objective::Emissions));
}

TEST(LeastCostRule, DirectWalkBeatsRowsOfNoGramsToSixDecimalsOnlyWhenQuicker) {
    costs::CostRow row = row_of_rides({4e-7}, 900);  // below the resolution: no grams
    EXPECT_TRUE(costs::walk_beats(600, row, Objective::Emissions));
    EXPECT_FALSE(costs::walk_beats(1200, row, Objective::Emissions));
    row = row_of_rides({6e-7}, 900);  // a millionth of a gram
    EXPECT_TRUE(costs::walk_beats(1200, row, Objective::Emissions));
    // two rides of 2e-7 g add up to no grams; three of 4e-7 g to a microgram
    row = row_of_rides({2e-7, 2e-7}, 900);
    EXPECT_TRUE(costs::walk_beats(600, row, Objective::Emissions));
    EXPECT_FALSE(costs::walk_beats(1200, row, Objective::Emissions));
    row = row_of_rides({4e-7, 4e-7, 4e-7}, 900);
    EXPECT_TRUE(costs::walk_beats(1200, row, Objective::Emissions));
    row.fare = 0.0;
    EXPECT_FALSE(costs::walk_beats(1200, row, Objective::Fare));
    EXPECT_TRUE(costs::walk_beats(600, row, Objective::Fare));
}

TEST(LeastCostRule, IsAStrictWeakOrderOnGramsWithSummationNoise) {
    // Values around rounding boundaries and sums in different orders; every
    // pair and triple must be irreflexive, asymmetric and transitive, with
    // incomparability transitive too (what sorting and folding rely on).
    std::vector<double> grams = {0.3,       0.1 + 0.2,          0.2 + 0.1,          0.7 + 0.1,
                                 0.8,       0.0000005,          0.0000015,          0.000001,
                                 0.0,       844.030330078125,   844.0303300781251,  844.030331,
                                 0.9664365, 0.0297255 + 0.936711, 450000.0000005, 1e12 + 0.1};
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
// factor. The plain sum of F and S falls on the other side of the half
// than D in doubles, and rounded without the snap it priced them a
// microgram apart.
struct HalfMicrogram {
    double direct;
    double first;
    double second;
    bool sum_below;  // F + S rounds below D without the snap; else above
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
            EXPECT_EQ(emissions::least_cost_key(direct.plain_emissions),
                      emissions::least_cost_key(two_rides.plain_emissions));
            const bool direct_quicker = direct_time < 1050;
            EXPECT_EQ(costs::least_cost_beats(direct, two_rides, Objective::Emissions), direct_quicker);
            EXPECT_EQ(costs::least_cost_beats(two_rides, direct, Objective::Emissions), !direct_quicker);
        }
    }
}

TEST(LeastCostRule, RowsCarryThePlainSumNewestFirstOrNaN) {
    std::vector<double> rides;
    for (const HalfMicrogram& c : HALF_MICROGRAMS)
        for (const double grams : {c.first, c.second, c.direct, 4e-7}) rides.push_back(grams);
    costs::RideCosts tally;
    double plain = 0.0;
    for (auto ride = rides.rbegin(); ride != rides.rend(); ++ride) {
        tally.add_tally({1000.0, *ride, true});
        plain += *ride;
    }
    EXPECT_EQ(tally.rides, 20u);
    EXPECT_EQ(tally.row_emissions(), plain);
    // a ride without a finite factor leaves the journey unpriced
    tally.add_tally({1000.0, 0.0, false});
    EXPECT_TRUE(std::isnan(tally.row_emissions()));
}

// A journey as a Pareto fold sees it: its label grams, rounded after every
// ride oldest first, and the plain sum of its rides newest first.
struct LabelJourney {
    double label_grams;
    double plain;
};
LabelJourney label_journey(const std::vector<double>& oldest_first) {
    double plain = 0.0;
    for (auto ride = oldest_first.rbegin(); ride != oldest_first.rend(); ++ride) plain += *ride;
    return {priced_ride_by_ride(oldest_first), plain};
}

TEST(LeastCostRule, LabelGramsDecideOnlyWhereTheKeysAgree) {
    // Journeys whose rides split a few shared totals differently, priced
    // ride by ride as the Pareto routers' labels are: wherever the label
    // grams settle the order, the keys of the plain sums order them alike,
    // and label_beats answers as the keys do.
    std::mt19937_64 random(104);
    std::uniform_int_distribution<int> rides_of(1, 8);
    std::uniform_int_distribution<int> pick(0, 5);
    const double totals[] = {0.9664365, 350.4746, 350.474601, 12.0000005, 0.0000015, 4521.0703125};
    std::vector<LabelJourney> journeys;
    for (int n = 0; n < 400; ++n) {
        const double total = totals[pick(random)];
        const int rides = rides_of(random);
        std::vector<double> pieces;
        double left = total;
        for (int k = 1; k < rides; ++k) {
            // pieces of whole half micrograms, so that rounding after
            // every ride meets halves
            const double piece = std::round(left / (rides - k + 1) * 2e6) / 2e6;
            pieces.push_back(piece);
            left -= piece;
        }
        pieces.push_back(left);
        journeys.push_back(label_journey(pieces));
    }
    constexpr std::uint32_t RIDES = 8;
    std::size_t settled = 0;
    for (const LabelJourney& a : journeys)
        for (const LabelJourney& b : journeys) {
            const double key_a = emissions::least_cost_key(a.plain);
            const double key_b = emissions::least_cost_key(b.plain);
            if (const std::optional<bool> order = costs::label_grams_settle(a.label_grams, b.label_grams, RIDES)) {
                ++settled;
                ASSERT_EQ(*order, key_a < key_b) << a.plain << " against " << b.plain;
                ASSERT_NE(key_a, key_b);
            }
            for (const auto& [time_a, time_b] : {std::pair{600u, 900u}, std::pair{900u, 600u}})
                ASSERT_EQ(costs::label_beats(
                              a.label_grams, time_a, [&] { return key_a; }, b.label_grams, time_b,
                              [&] { return key_b; }, RIDES),
                          costs::beats_as_compared(key_a, time_a, key_b, time_b));
        }
    EXPECT_GT(settled, journeys.size() * journeys.size() / 2);
}

}  // namespace
}  // namespace tarnio
