/*
 * Pins down the exact text and integer results of the support helpers for numbers, quoted strings,
 * saturating casts and the unreachable-code error. The text tests run a local table of input and
 * expected string through one helper, comparing strings so that NaN and the sign of zero can be
 * checked too. Cast and error tests assert directly. The tests share no state and can run in any
 * order.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/errors.h"
#include "support/saturate.h"
#include "support/text.h"

namespace tarnio {
namespace {

TEST(FormatNumber, ShortestRoundTripWithoutExponent) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1600.0, "1600"},      {0.0, "0"},          {-0.0, "-0"},        {0.1, "0.1"},
        {2.5, "2.5"},          {-3.25, "-3.25"},    {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},   {1.0 / 3.0, "0.3333333333333333"},
        {4294967295.0, "4294967295"},               {std::nan(""), "NaN"},
        {inf, "inf"},          {-inf, "-inf"},
    };
    // The expected text labels a failure, and the loop carries on to the remaining cases.
    for (const auto& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.text;
}

// The cases bracket the change of notation: 1e-4 stays positional but 9.5e-5 takes an exponent,
// and 9999999999999998.0 stays positional but 1e16 does not. Whole numbers in positional form keep
// ".0".
TEST(DebugFloat, ShortestRoundTripWithPointOrExponent) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},          {-0.0, "-0.0"},      {60.0, "60.0"},      {0.1, "0.1"},
        {-2.5, "-2.5"},        {1e-4, "0.0001"},    {9.5e-5, "9.5e-5"},  {1e-7, "1e-7"},
        {1.5e-5, "1.5e-5"},    {-1e-300, "-1e-300"}, {5e-324, "5e-324"}, {1e16, "1e16"},
        {2.5e20, "2.5e20"},    {-1e100, "-1e100"},  {9999999999999998.0, "9999999999999998.0"},
        {1.0 / 3.0, "0.3333333333333333"},          {std::nan(""), "NaN"},
        {inf, "inf"},          {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_float(c.value), c.text) << c.text;
}

// Exact ties go to the even digit: 0.25 gives 0.2 and 2.75 gives 2.8. 0.35 is stored just below
// its decimal value, so it gives 0.3.
TEST(FormatNumber, OneDecimalRoundsTheExactBinaryValue) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},   {0.04, "0.0"}, {0.05, "0.1"},  // 0.05 is slightly above 1/20
        {0.25, "0.2"},  {0.35, "0.3"}, {2.75, "2.8"},  {12.0, "12.0"},
        {1234.56, "1234.6"}, {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_one_decimal(c.value), c.text) << c.text;
}

TEST(DebugQuote, EscapesQuotesBackslashesAndControls) {
    const struct {
        // A std::string with an explicit length carries the embedded NUL; built from a plain
        // literal, that case would end at "nul".
        std::string text;
        const char* quoted;
    } cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"it's", "\"it's\""},
        {"l1\nl2\r\t", "\"l1\\nl2\\r\\t\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"\x1b[", "\"\\u{1b}[\""},
        {"\x7f", "\"\\u{7f}\""},
        {"S\xc3\xa3o Paulo", "\"S\xc3\xa3o Paulo\""},
        {"bad\xff", "\"bad\\u{fffd}\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quote(c.text), c.quoted) << c.quoted;
}

TEST(SaturatingCast, DefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_u32(std::nan("")), 0u);
    EXPECT_EQ(saturating_u32(-1.0), 0u);
    EXPECT_EQ(saturating_u32(-inf), 0u);
    // The fraction is dropped, not rounded.
    EXPECT_EQ(saturating_u32(3.99), 3u);
    EXPECT_EQ(saturating_u32(4294967295.0), 4294967295u);
    // 2^32 is one past the largest value, so it clamps instead of wrapping to 0.
    EXPECT_EQ(saturating_u32(4294967296.0), 4294967295u);
    EXPECT_EQ(saturating_u32(inf), 4294967295u);
    // This double is exactly 2^64, as the 64-bit maximum itself has no double representation.
    EXPECT_EQ(saturating_u64(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_i64(-9.3e18), std::numeric_limits<std::int64_t>::min());
    // Truncation goes toward zero; flooring would give -3.
    EXPECT_EQ(saturating_i64(-2.5), -2);
}

TEST(Unreachable, ThrowsInternalErrorWithTheFixedPrefix) {
    try {
        unreachable("bad slot");
        // Reached only if the call returns instead of throwing.
        FAIL();
    } catch (const InternalError& e) {
        // Compares characters, since what() returns a pointer.
        EXPECT_STREQ(e.what(), "internal error: entered unreachable code: bad slot");
    }
}

}  // namespace
}  // namespace tarnio
