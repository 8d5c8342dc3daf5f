/*
 * Checks how query options are turned from text and numbers into clocks, windows, choices and
 * dates, and how bad input is refused. Most tests run tables of cases through one function and
 * compare the value or the exact error message, so the wording and the order of the checks are
 * pinned as well. The messages are caught by one shared helper, which lets accepted and refused
 * input sit in the same table. Many cases lie at the very end of the 32-bit clock, 4294967295,
 * where a sum could wrap round. No state is shared between the tests.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/options/options.h"
#include "runtime/options/service_date.h"
#include "support/errors.h"

namespace tarnio::options {
namespace {

// Returns the message of the ValueError that f throws, or a fixed marker when f returns normally,
// so success can be an expected string too. An exception of another type is not caught here and
// fails the test.
template <class F>
std::string value_error_of(F&& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ParseTime, AcceptedClocks) {
    // Fields need no fixed width, may carry one plus sign, and hours run past 24: 25:30:00 is
    // 91800. The last case is the largest clock: 1193046 * 3600 + 28 * 60 + 15 = 4294967295.
    const struct {
        const char* text;
        Clock clock;
    } cases[] = {
        {"08:00:00", 28800},        {"8:0:0", 28800},           {"+8:+05:+00", 29100},
        {"00:00:0000000007", 7},    {"24:00:00", 86400},        {"47:59:59", 172799},
        {"25:30:00", 91800},        {"1193046:28:15", 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_time(c.text), c.clock) << c.text;
}

TEST(ParseTime, RefusedClocksNameTheWholeText) {
    // The first text is one second beyond the largest clock. Minutes and seconds stop at 59, and
    // spaces, a minus sign, a doubled plus or a missing or extra field are refused. The message
    // quotes the whole text, not the field at fault.
    for (const char* text : {"1193046:28:16", "1193047:00:00", "08:60:00", "08:00:60", "08:00",
                             "08:00:00:00", "08::00", " 08:00:00", "-1:00:00", "", ":", " ", "-",
                             "++8:00:00", "8:00:00 ", "4294967296:00:00", "08:0x:00"}) {
        EXPECT_EQ(value_error_of([&] { parse_time(text); }),
                  "invalid time '" + std::string(text) + "': expected HH:MM:SS")
            << text;
    }
}

TEST(Departures, SlotsKeepOrderAndDuplicates) {
    // A single text gives one slot; a list is neither sorted nor stripped of repeats. An empty
    // list is an error of its own, and of two bad entries the first is named.
    EXPECT_EQ(Departures{std::string("08:00:00")}.parsed(), std::vector<Clock>{28800});
    EXPECT_EQ((Departures{std::vector<std::string>{"09:00:00", "08:00:00", "09:00:00"}}.parsed()),
              (std::vector<Clock>{32400, 28800, 32400}));
    EXPECT_EQ(value_error_of([] { Departures{std::vector<std::string>{}}.parsed(); }),
              "departure names no moments");
    EXPECT_EQ(value_error_of([] {
                  Departures{std::vector<std::string>{"08:00:00", "later", "x"}}.parsed();
              }),
              "invalid time 'later': expected HH:MM:SS");
}

TEST(ArrivalMarks, EveryMinuteWithinTheWindow) {
    // Marks stand at arrival + 0, 60, 120 and so on, strictly before arrival + window: 120 s gives
    // two marks and 121 s a third. The limit applies to the end of the window, not to the last
    // mark, so from top - 300 a window of 301 is refused although its sixth mark would be top
    // itself.
    const Clock top = std::numeric_limits<Clock>::max();
    EXPECT_EQ(arrival_marks(3600, 0), std::vector<Clock>{});
    EXPECT_EQ(arrival_marks(3600, 1), std::vector<Clock>{3600});
    EXPECT_EQ(arrival_marks(3600, 60), std::vector<Clock>{3600});
    EXPECT_EQ(arrival_marks(3600, 120), (std::vector<Clock>{3600, 3660}));
    EXPECT_EQ(arrival_marks(3600, 121), (std::vector<Clock>{3600, 3660, 3720}));
    EXPECT_EQ(arrival_marks(top - 300, 300).size(), 5u);
    EXPECT_EQ(arrival_marks(top - 300, 300).back(), top - 60);
    EXPECT_EQ(arrival_marks(top - 30, 30), std::vector<Clock>{top - 30});
    EXPECT_EQ(value_error_of([&] { arrival_marks(top - 300, 301); }),
              "the arrival window overflows the router clock; narrow it");
}

TEST(ParseWindowStart, TheWindowsLastSecondStaysBelowNever) {
    // Start + window may reach 4294967295 but not pass it: 4294967280 + 15 is accepted, + 16 is
    // not. Without a window only the clock is parsed. From 0:00:01 the widest window would sum to
    // exactly 2^32, which wraps to 0 in 32 bits.
    const char* const overflow = "departure + window overflows the router clock; narrow the window";
    // 1193046:28:00 is 4294967280, 15 s below the clock's last value.
    EXPECT_EQ(parse_window_start("1193046:28:00", 15), 4294967280u);
    EXPECT_EQ(parse_window_start("1193046:28:00", std::nullopt), 4294967280u);
    EXPECT_EQ(parse_window_start("1193046:28:15", 0), 4294967295u);
    EXPECT_EQ(parse_window_start("0:00:00", 4294967295u), 0u);
    EXPECT_EQ(value_error_of([&] { parse_window_start("1193046:28:00", 16); }), overflow);
    EXPECT_EQ(value_error_of([&] { parse_window_start("1193046:28:00", 60); }), overflow);
    EXPECT_EQ(value_error_of([&] { parse_window_start("1193046:28:15", 1); }), overflow);
    EXPECT_EQ(value_error_of([&] { parse_window_start("0:00:01", 4294967295u); }), overflow);
    // The clock is read first.
    EXPECT_EQ(value_error_of([&] { parse_window_start("later", 4294967295u); }),
              "invalid time 'later': expected HH:MM:SS");
}

TEST(ArrivalWindow, CountsAndEndsLikeTheListedMarks) {
    const Clock top = std::numeric_limits<Clock>::max();
    const struct {
        Clock arrival;
        std::uint32_t window;
    } cases[] = {{3600, 1}, {3600, 60}, {3600, 61}, {3600, 120}, {3600, 121}, {0, 7200}, {top - 300, 300},
                 {top - 30, 30}, {0, top}, {top - 59, 59}};
    for (const auto& c : cases) {
        const ArrivalWindow window = arrival_window(c.arrival, c.window);
        EXPECT_EQ(window.first, c.arrival);
        // The window divided by 60, rounded up: (121 + 59) / 60 = 3. It is done in 64 bits because
        // adding 59 to the widest window would overflow 32.
        EXPECT_EQ(window.count, (std::uint64_t{c.window} + 59) / 60);
        // The marks are listed only for short windows; the widest one would need 71,582,789
        // entries.
        if (c.window <= 7200) {
            const auto marks = arrival_marks(c.arrival, c.window);
            EXPECT_EQ(window.count, marks.size());
            EXPECT_EQ(window.final_mark(), marks.back());
        }
        // The last mark lies strictly before the end of the window; the sum is widened to 64 bits
        // so the check itself cannot wrap.
        EXPECT_LT(std::uint64_t{window.final_mark()}, std::uint64_t{c.arrival} + c.window);
    }
    EXPECT_EQ(value_error_of([&] { arrival_window(top - 300, 301); }),
              "the arrival window overflows the router clock; narrow it");
}

TEST(ValidateWindow, ChecksInOrder) {
    const double nan = std::nan("");
    // The first row breaks two rules, and the window is reported before the empty list. Both 0 and
    // 100 are allowed. NaN needs its own row because it compares false with either bound, so a
    // plain test for below 0 or above 100 would let it through.
    const struct {
        std::uint32_t window;
        std::vector<double> percentiles;
        const char* error;
    } cases[] = {
        {0, {}, "window must be at least 1 second"},
        {1, {}, "percentiles must not be empty"},
        {60, {0.0, 100.0}, "<no error>"},
        {60, {50.0, 100.0000001}, "percentiles must be finite and within [0, 100]"},
        {60, {nan}, "percentiles must be finite and within [0, 100]"},
        {60, {-0.5}, "percentiles must be finite and within [0, 100]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_error_of([&] { validate_window(c.window, c.percentiles); }), c.error);
}

TEST(ValidatePoints, NamesTheFirstNonFinitePair) {
    const double inf = std::numeric_limits<double>::infinity();
    // Only finiteness is checked, so a latitude of 200 passes. Points are counted from 0, and the
    // first of two bad ones is named.
    EXPECT_EQ(value_error_of([] { validate_points({{200.0, 0.0}}); }), "<no error>");
    EXPECT_EQ(value_error_of([&] { validate_points({{1.0, 2.0}, {std::nan(""), 0.0}, {inf, 0.0}}); }),
              "point 1 has non-finite coordinates");
}

TEST(Router, ExactNamesOnly) {
    EXPECT_EQ(parse_router("auto"), RouterChoice::Auto);
    EXPECT_EQ(parse_router("raptor"), RouterChoice::Raptor);
    EXPECT_EQ(parse_router("tbtr"), RouterChoice::Tbtr);
    // The refused name is shown in double quotes with inner quotes escaped, which makes a trailing
    // space or an empty name visible in the message.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"TBTR", "\"TBTR\""}, {"tbtr ", "\"tbtr \""}, {"", "\"\""}, {"a\"b", "\"a\\\"b\""}};
    for (const auto& c : cases)
        EXPECT_EQ(value_error_of([&] { parse_router(c.text); }),
                  std::string("router must be 'auto', 'raptor', or 'tbtr', not ") + c.shown);
}

TEST(Provenance, ExactNamesOnly) {
    EXPECT_EQ(parse_provenance("shape_dist"), geometry::DistanceProvenance::ShapeDist);
    EXPECT_EQ(parse_provenance("crow_fly"), geometry::DistanceProvenance::CrowFly);
    // Case matters here as well, but this message puts the name in single quotes, unlike the
    // router's.
    EXPECT_EQ(value_error_of([] { parse_provenance("Crow_Fly"); }), "unknown distance provenance 'Crow_Fly'");
}

TEST(ServiceDate, ParsesStrictDates) {
    using namespace std::chrono;
    EXPECT_EQ(parse_service_date("2024-05-06"), (year{2024} / May / 6));
    EXPECT_EQ(parse_service_date("0000-01-01"), (year{0} / January / 1));
    // The reasons tell three failures apart: a well-formed date that does not exist, such as 29
    // February 2023, a wrong character or a missing digit, and text that ends early or runs on. In
    // 2024-05-061 the day is read as 06 and the last 1 is what trails.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"2024-02-30", "input is out of range"},
        {"2023-02-29", "input is out of range"},
        {"2024-13-01", "input is out of range"},
        {"2024-00-10", "input is out of range"},
        {"5 March 2024", "input contains invalid characters"},
        {"2024-5-6", "input contains invalid characters"},
        {"2024/05/06", "input contains invalid characters"},
        {"", "premature end of input"},
        {"2024-05", "premature end of input"},
        {"2024-05-06 ", "trailing input"},
        {"2024-05-061", "trailing input"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_error_of([&] { parse_service_date(c.text); }),
                  std::string("invalid date '") + c.text + "': " + c.reason);
}

TEST(ServiceDate, PreviousDayCrossesMonthsAndYears) {
    using namespace std::chrono;
    // 2024 is a leap year and 2023 is not, so the day before 1 March differs. The first day of
    // year 0 is refused, although std::chrono::year can hold negative years.
    EXPECT_EQ(previous_service_day(year{2024} / March / 1), (year{2024} / February / 29));
    EXPECT_EQ(previous_service_day(year{2023} / March / 1), (year{2023} / February / 28));
    EXPECT_EQ(previous_service_day(year{2023} / January / 1), (year{2022} / December / 31));
    EXPECT_EQ(value_error_of([] { previous_service_day(year{0} / January / 1); }),
              "date '0000-01-01' has no previous day");
}

}  // namespace
}  // namespace tarnio::options
