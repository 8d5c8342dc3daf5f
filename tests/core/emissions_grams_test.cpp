// The ride arithmetic the emissions-aware routers share: where it departs
// from plain double arithmetic, and the orders and keys built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "emissions/grams.h"

namespace tarnio {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

TEST(EmissionsGrams, Round6SettlesTheSumsThatPlainDoublesLeaveOff) {
    EXPECT_EQ(emissions::round6(1.5 * 100.0), 150.0);
    EXPECT_EQ(emissions::round6(0.1 + 0.2), 0.3);
    EXPECT_EQ(emissions::round6(2.0000004999), 2.0);
    EXPECT_EQ(emissions::round6(-0.1 - 0.2), -0.3);
    // Two rides of 0.1 and 0.2 grams: plain doubles give 0.30000000000000004,
    // which is a key above 0.3 with a bucket of 0.1 and a journey that would
    // lose a tie it should win.
    const double plain = 0.1 + 0.2;
    ASSERT_NE(plain, 0.3);
    EXPECT_EQ(emissions::round6(emissions::round6(0.1) + 0.2), 0.3);
    EXPECT_EQ(emissions::bucket_key(plain, 0.1), 3);
    EXPECT_EQ(emissions::bucket_key(emissions::round6(plain), 0.1), 2);  // 0.3 / 0.1 is 2.9999999999999996
    // Rides of 0.1, 0.2 and 0.3 grams summed in two orders: plain doubles
    // differ, totals rounded after every ride do not.
    ASSERT_NE((0.1 + 0.2) + 0.3, (0.3 + 0.2) + 0.1);
    EXPECT_EQ(emissions::round6(emissions::round6(0.1 + 0.2) + 0.3),
              emissions::round6(emissions::round6(0.3 + 0.2) + 0.1));
}

TEST(EmissionsGrams, RideKilometresSubtractInSinglePrecisionBeforeWidening) {
    // A ride from 0.1 m to 100000 km along a trip: the stored distances
    // differ by 99999999.9 m, which single precision holds as 1e8.
    const float from = 0.1f;
    const float to = 1e8f;
    const double widened_first = (static_cast<double>(to) - static_cast<double>(from)) / 1000.0;
    EXPECT_EQ(emissions::ride_kilometres(from, to), 100000.0);
    EXPECT_NE(widened_first, 100000.0);
    EXPECT_EQ(emissions::ride_kilometres(250.0f, 1250.0f), 1.0);
    EXPECT_EQ(emissions::ride_kilometres(5.0f, 5.0f), 0.0);
}

TEST(EmissionsGrams, BucketKeysAreTheFloorsWhereTheyFit) {
    struct Case {
        double grams;
        double bucket;
        std::int64_t key;
    };
    const std::vector<Case> cases{
        {0.0, 1.0, 0},           {99.999, 100.0, 0},     {100.0, 100.0, 1},        {-0.5, 1.0, -1},
        {-0.0, 1.0, 0},          {NaN, 1.0, 0},          {INFINITE, 1.0, I64_MAX}, {-INFINITE, 1.0, I64_MIN},
        {0.0, 5e-324, 0},        {9007199254740991.0, 1.0, 9007199254740991},
        {-9007199254740991.0, 1.0, -9007199254740991},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emissions::bucket_key(c.grams, c.bucket), c.key) << c.grams << " / " << c.bucket;
}

// However fine the bucket, keys keep the floors' order and tell distinct
// floors apart: a bucket of 1e-300 g or a subnormal one ranks grams as
// grams, where saturating keys would make every journey look alike.
TEST(EmissionsGrams, BucketKeysNeverSaturateBelowInfiniteGrams) {
    // Up to 1e280 g: even the finest subnormal bucket keeps every floor of
    // those apart (the packing runs out only past 2^2045 buckets).
    const std::vector<double> grams{-1e280, -2.5, -1e-9, 1e-12, 0.3, 1.0, 1.0000000000000002, 2.0, 745.193, 899.9,
                                    1e15, 9.223372036854775e18, 1e19, 1e280};
    for (const double bucket : {1.0, 1e-3, 1e-9, 1e-15, 1e-300, 2.2250738585072014e-308, 5e-324}) {
        for (std::size_t i = 1; i < grams.size(); ++i) {
            const double low = grams[i - 1];
            const double high = grams[i];
            const bool same_floor = std::floor(low / bucket) == std::floor(high / bucket) &&
                                    std::isfinite(high / bucket) && std::isfinite(low / bucket);
            if (same_floor)
                EXPECT_EQ(emissions::bucket_key(low, bucket), emissions::bucket_key(high, bucket));
            else
                EXPECT_LT(emissions::bucket_key(low, bucket), emissions::bucket_key(high, bucket))
                    << low << " < " << high << " / " << bucket;
            EXPECT_LT(emissions::bucket_key(high, bucket), I64_MAX) << high << " / " << bucket;
            EXPECT_GT(emissions::bucket_key(low, bucket), I64_MIN) << low << " / " << bucket;
        }
    }
    // Past 2^53 the floors are packed, not saturated: still ordered.
    EXPECT_LT(emissions::bucket_key(9007199254740992.0, 1.0), emissions::bucket_key(9007199254740994.0, 1.0));
    EXPECT_EQ(emissions::bucket_key(9007199254740992.0, 1.0), 9007199254740992);
}

TEST(EmissionsGrams, TotalOrderKeysFollowTheIeeeTotalOrder) {
    const double negative_nan = std::copysign(NaN, -1.0);
    const std::vector<double> ascending{negative_nan, -INFINITE, -3.5, -1e-9, -5e-324, -0.0, 0.0,
                                        5e-324,       1e-9,      2.0,  150.0, INFINITE, NaN};
    for (std::size_t i = 1; i < ascending.size(); ++i)
        EXPECT_LT(emissions::total_order_key(ascending[i - 1]), emissions::total_order_key(ascending[i])) << i;
}

}  // namespace
}  // namespace tarnio
