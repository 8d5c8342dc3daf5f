/*
 * Checks the date helpers: two strict parsers for the compact and the dashed form, the formatter
 * for the dashed form, weekday numbers and day arithmetic. Parsers report bad text with an empty
 * optional, while the formatter throws InternalError for a year it cannot write.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/dates.h"
#include "support/errors.h"

namespace tarnio::gtfs {
namespace {

TEST(Dates, ParsingIsStrict) {
    // Each case gives the same date, or the same mistake, in both text forms, so one expectation
    // serves both parsers.
    const struct {
        std::string gtfs;
        std::string record;
        std::optional<Date> expected;
    } cases[] = {
        {"20240301", "2024-03-01", make_date(2024, 3, 1)},
        {"20240229", "2024-02-29", make_date(2024, 2, 29)},
        {"20000229", "2000-02-29", make_date(2000, 2, 29)},
        {"00010101", "0001-01-01", make_date(1, 1, 1)},
        {"99991231", "9999-12-31", make_date(9999, 12, 31)},
        {"20230229", "2023-02-29", std::nullopt},  // not a leap year
        {"19000229", "1900-02-29", std::nullopt},  // century, not a leap year
        {"20240230", "2024-02-30", std::nullopt},
        {"20241301", "2024-13-01", std::nullopt},
        {"20240001", "2024-00-01", std::nullopt},
        {"20240100", "2024-01-00", std::nullopt},
        {"2024031", "2024-03-1", std::nullopt},     // too short
        {"202403011", "2024-03-011", std::nullopt},  // too long
        {" 2024031", " 2024-3-01", std::nullopt},    // padding is not a digit
        {"+2024031", "+024-03-01", std::nullopt},    // no signs
        {"2024-3-1", "2024/03/01", std::nullopt},    // wrong separators
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_gtfs_date(c.gtfs), c.expected) << c.gtfs;
        EXPECT_EQ(parse_record_date(c.record), c.expected) << c.record;
    }
}

TEST(Dates, RecordTextIsZeroPaddedAndReadsBack) {
    // Years 0 and 5 need leading zeros to fill four digits, and without them the strict parser
    // would refuse the text.
    for (const Date date : {make_date(2024, 3, 1), make_date(5, 1, 2), make_date(0, 12, 31), make_date(9999, 1, 1)}) {
        const std::string text = format_record_date(date);
        EXPECT_EQ(text.size(), 10u);
        EXPECT_EQ(parse_record_date(text), date) << text;
    }
    EXPECT_EQ(format_record_date(make_date(5, 1, 2)), "0005-01-02");
    // Four digits hold the years 0 to 9999, so the nearest year on either side must throw and not
    // yield text of another length.
    EXPECT_THROW(format_record_date(make_date(10000, 1, 1)), InternalError);
    EXPECT_THROW(format_record_date(make_date(-1, 1, 1)), InternalError);
}

TEST(Dates, WeekdaysCountFromMonday) {
    // The range runs from 0 for Monday to 6 for Sunday.
    EXPECT_EQ(weekday_from_monday(make_date(2024, 3, 4)), 0u);   // Monday
    EXPECT_EQ(weekday_from_monday(make_date(2024, 3, 10)), 6u);  // Sunday
    EXPECT_EQ(weekday_from_monday(make_date(2024, 2, 29)), 3u);  // Thursday
}

TEST(Dates, AddingDaysCrossesMonthsAndYears) {
    EXPECT_EQ(add_days(make_date(2023, 12, 31), 1), make_date(2024, 1, 1));
    // One day back from 1 March is the 29th, as 2024 is a leap year; for the same reason the next
    // check needs 366 days to reach 2025.
    EXPECT_EQ(add_days(make_date(2024, 3, 1), -1), make_date(2024, 2, 29));
    EXPECT_EQ(add_days(make_date(2024, 1, 1), 366), make_date(2025, 1, 1));
}

}  // namespace
}  // namespace tarnio::gtfs
