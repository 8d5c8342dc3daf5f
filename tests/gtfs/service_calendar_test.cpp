/*
 * Checks how a ServiceCalendar is built from a feed, how it answers queries, and how it is written
 * as bytes and read back. Many of the tests turn one shared March 2024 feed into a calendar with
 * from_feed and look a service up by feed and id to get its row. That row then selects the
 * pattern, the exceptions and the answer of runs_on. The codec tests compare encoded bytes with
 * hand-built ones, decode them again, and give the decoder records that contradict themselves or
 * stop early.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/feed.h"
#include "record_bytes.h"
#include "service/service_calendar.h"
#include "support/errors.h"

namespace tarnio::gtfs {
namespace {

using testing::Bytes;
using testing::decode_record;
using testing::encode_record;
using testing::RecordBytes;

// Flags run from Monday at index 0 to Sunday at index 6: with this pattern Monday 2024-03-04 runs
// and Saturday 2024-03-09 does not.
constexpr WeekDays WEEKDAYS = {true, true, true, true, true, false, false};
constexpr WeekDays EVERY_DAY = {true, true, true, true, true, true, true};
constexpr WeekDays SUNDAYS = {false, false, false, false, false, false, true};
// Empty braces leave the flags false, so a period with this pattern has no day to run on.
constexpr WeekDays NO_DAY = {};

Calendar calendar(FeedIndex feed, std::string id, WeekDays days, Date start, Date end) {
    return Calendar{.feed = feed, .service_id = std::move(id), .days = days, .start_date = start, .end_date = end};
}
CalendarDate exception(FeedIndex feed, std::string id, Date date, ExceptionType type) {
    return CalendarDate{.feed = feed, .service_id = std::move(id), .date = date, .exception_type = type};
}
// The trips share one trip_id and route, since only the feed and the service id affect the rows
// checked here.
Trip trip_of(FeedIndex feed, std::string service_id) {
    return Trip{.feed = feed, .trip_id = "T", .route = 0, .service_id = SharedText(std::move(service_id))};
}

// March 2024: the 1st is a Friday, the 4th a Monday.
Feed march_feed() {
    Feed feed;
    // Feeds 0 and 1 both have a service WK, so a lookup that ignored the feed would mix up their
    // patterns.
    feed.feed_count = 2;
    // The order fixes rows 0 to 4: WK, BOTH, BACKWARDS, TWICE and the WK of feed 1. The second
    // TWICE record adds no row but replaces the pattern of the first. Inserting or moving a record
    // shifts the row numbers that other tests spell out.
    feed.calendars = {
        calendar(0, "WK", WEEKDAYS, make_date(2024, 3, 1), make_date(2024, 3, 31)),
        calendar(0, "BOTH", EVERY_DAY, make_date(2024, 3, 1), make_date(2024, 3, 31)),
        calendar(0, "BACKWARDS", EVERY_DAY, make_date(2024, 3, 31), make_date(2024, 3, 1)),
        calendar(0, "TWICE", EVERY_DAY, make_date(2024, 3, 1), make_date(2024, 3, 31)),
        calendar(0, "TWICE", SUNDAYS, make_date(2024, 3, 1), make_date(2024, 3, 31)),
        calendar(1, "WK", SUNDAYS, make_date(2024, 3, 1), make_date(2024, 3, 31)),
    };
    // DATES has no calendar record, so it is first met here and takes row 5. For WK, 2024-03-05 is
    // a flagged Tuesday and 2024-04-06 a Saturday after the end, so both exceptions reverse what
    // the pattern alone would say.
    feed.calendar_dates = {
        exception(0, "WK", make_date(2024, 3, 5), ExceptionType::Removed),
        exception(0, "WK", make_date(2024, 4, 6), ExceptionType::Added),
        exception(0, "DATES", make_date(2024, 3, 9), ExceptionType::Added),
        // Added before removed in the file: removal still wins.
        exception(0, "BOTH", make_date(2024, 3, 12), ExceptionType::Added),
        exception(0, "BOTH", make_date(2024, 3, 12), ExceptionType::Removed),
        exception(0, "BOTH", make_date(2024, 4, 20), ExceptionType::Removed),
        exception(0, "BOTH", make_date(2024, 4, 20), ExceptionType::Added),
    };
    // Only TRIPONLY is new at this point. It takes row 6 with neither a pattern nor exceptions.
    feed.trips = {trip_of(0, "WK"), trip_of(0, "TRIPONLY"), trip_of(1, "WK")};
    return feed;
}

// An exception on the date decides first, and only without one do the period and the weekday flag
// count. For BOTH, 2024-03-12 is a flagged day inside the period, yet the removal makes it false.
TEST(ServiceCalendar, RunsOnFollowsExceptionsThenTheWeeklyPattern) {
    const ServiceCalendar services = ServiceCalendar::from_feed(march_feed());
    const struct {
        FeedIndex feed;
        std::string service;
        Date date;
        bool runs;
        const char* why;
    } cases[] = {
        {0, "WK", make_date(2024, 3, 4), true, "flagged weekday inside the period"},
        {0, "WK", make_date(2024, 3, 9), false, "unflagged weekday"},
        {0, "WK", make_date(2024, 3, 1), true, "start date is inclusive"},
        {0, "WK", make_date(2024, 3, 29), true, "last flagged day before the inclusive end"},
        {0, "WK", make_date(2024, 2, 29), false, "before the period"},
        {0, "WK", make_date(2024, 4, 1), false, "after the period"},
        {0, "WK", make_date(2024, 3, 5), false, "removed date on a flagged weekday"},
        {0, "WK", make_date(2024, 4, 6), true, "added date outside the period"},
        {0, "DATES", make_date(2024, 3, 9), true, "dates-only service on its added date"},
        {0, "DATES", make_date(2024, 3, 10), false, "dates-only service on any other date"},
        {0, "BOTH", make_date(2024, 3, 12), false, "added and removed: removed wins"},
        {0, "BOTH", make_date(2024, 4, 20), false, "removed and added outside the period"},
        {0, "BOTH", make_date(2024, 3, 31), true, "end date is inclusive"},
        {0, "TRIPONLY", make_date(2024, 3, 4), false, "service named only by trips"},
        {0, "BACKWARDS", make_date(2024, 3, 15), false, "start after end"},
        {0, "TWICE", make_date(2024, 3, 4), false, "the later calendar record wins (Sundays only)"},
        {0, "TWICE", make_date(2024, 3, 10), true, "the later calendar record wins (Sunday)"},
        {1, "WK", make_date(2024, 3, 10), true, "same id in feed 1 has its own pattern"},
        {1, "WK", make_date(2024, 3, 4), false, "same id in feed 1 has its own pattern"},
    };
    for (const auto& c : cases) {
        // Services that can't run, such as TRIPONLY and BACKWARDS, still need a row: not running
        // is an answer, not a failed lookup. The assertion guards the dereference below.
        const auto row = services.index(c.feed, c.service);
        ASSERT_TRUE(row.has_value()) << c.service;
        EXPECT_EQ(services.runs_on(*row, c.date), c.runs) << c.why;
    }
}

// Rows are given out at first sight, going through the calendars, then the calendar dates, then
// the trips. That is why WK of feed 1 sits at row 4, before DATES of feed 0 at row 5.
TEST(ServiceCalendar, RowsAreNumberedInTheOrderServicesAreMet) {
    ServiceCalendar services = ServiceCalendar::from_feed(march_feed());
    const std::vector<std::pair<FeedIndex, std::string>> expected = {
        {0, "WK"}, {0, "BOTH"}, {0, "BACKWARDS"}, {0, "TWICE"}, {1, "WK"}, {0, "DATES"}, {0, "TRIPONLY"},
    };
    // A wrong count has to end the test here, because the loop reads every expected row.
    ASSERT_EQ(services.service_count(), expected.size());
    for (std::uint32_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(services.service_key(row), (ServiceKey{expected[row].first, expected[row].second}));
        EXPECT_EQ(services.index(expected[row].first, expected[row].second), row);
    }
    // A failed lookup returns nullopt and adds no row, as NEW still getting row 7 below shows. Ids
    // are case-sensitive, so wk is not WK.
    EXPECT_EQ(services.index(2, "WK"), std::nullopt);
    EXPECT_EQ(services.index(0, "wk"), std::nullopt);
    // intern returns the existing row of a known service and appends a row for an unknown one.
    // Rows 0 to 6 are taken, so NEW gets 7.
    EXPECT_EQ(services.intern(0, "BOTH"), 1u);
    EXPECT_EQ(services.intern(0, "NEW"), 7u);
    EXPECT_EQ(services.service_count(), 8u);
    // The pattern and exception tables must grow together with the keys, or row 7 would lie past
    // their end.
    EXPECT_FALSE(services.patterns()[7].has_value());
    EXPECT_TRUE(services.exceptions()[7].empty());
}

// The feed lists 2024-03-12 as added then removed and 2024-04-20 the other way round, yet the
// removal, stored as false, comes first for both. Two entries on one date are kept, not merged.
TEST(ServiceCalendar, ExceptionsAreSortedByDateRemovedFirst) {
    const ServiceCalendar services = ServiceCalendar::from_feed(march_feed());
    const auto& both = services.exceptions()[*services.index(0, "BOTH")];
    const std::vector<ServiceException> expected = {
        {make_date(2024, 3, 12), false},
        {make_date(2024, 3, 12), true},
        {make_date(2024, 4, 20), false},
        {make_date(2024, 4, 20), true},
    };
    EXPECT_EQ(both, expected);
}

// Valid rows end at service_count() - 1, so with seven services row 7 is the first bad one.
// Answering false instead of throwing would make it look like a service that merely does not run.
TEST(ServiceCalendar, RunsOnBeyondTheServicesIsAnInternalError) {
    const ServiceCalendar services = ServiceCalendar::from_feed(march_feed());
    EXPECT_THROW(services.runs_on(static_cast<std::uint32_t>(services.service_count()), make_date(2024, 3, 4)),
                 InternalError);
}

// The bounds are the earliest and latest of the period ends and added dates, over all feeds. A
// period counts only if its start is not after its end and some weekday is flagged. Its own dates
// are used, not its first running day: the Sunday pattern starts at Friday 2024-03-01, not at
// 2024-03-03.
TEST(ServiceCalendar, DateBoundsConsiderRunnablePatternsAndAddedDates) {
    using Bounds = std::optional<std::pair<Date, Date>>;
    const struct {
        const char* name;
        std::vector<Calendar> calendars;
        std::vector<CalendarDate> dates;
        Bounds expected;
    } cases[] = {
        {"nothing", {}, {}, std::nullopt},
        {"start after end and no day set give no candidate",
         {calendar(0, "A", EVERY_DAY, make_date(2024, 5, 1), make_date(2024, 4, 1)),
          calendar(0, "B", NO_DAY, make_date(2024, 1, 1), make_date(2024, 12, 31))},
         {exception(0, "A", make_date(2024, 6, 1), ExceptionType::Removed)},
         std::nullopt},
        {"one pattern",
         {calendar(0, "A", SUNDAYS, make_date(2024, 3, 1), make_date(2024, 3, 31))},
         {},
         Bounds({make_date(2024, 3, 1), make_date(2024, 3, 31)})},
        {"added dates widen both ends, removed dates do not",
         {calendar(0, "A", SUNDAYS, make_date(2024, 3, 1), make_date(2024, 3, 31))},
         {exception(0, "A", make_date(2024, 1, 15), ExceptionType::Added),
          exception(1, "B", make_date(2024, 7, 4), ExceptionType::Added),
          exception(0, "A", make_date(2025, 1, 1), ExceptionType::Removed)},
         Bounds({make_date(2024, 1, 15), make_date(2024, 7, 4)})},
        {"a one-day period whose weekday is not flagged still counts",
         {calendar(0, "A", SUNDAYS, make_date(2024, 3, 4), make_date(2024, 3, 4))},
         {},
         Bounds({make_date(2024, 3, 4), make_date(2024, 3, 4)})},
    };
    for (const auto& c : cases) {
        // A new feed per case keeps the records of one case from widening the bounds of the next.
        Feed feed;
        feed.calendars = c.calendars;
        feed.calendar_dates = c.dates;
        EXPECT_EQ(ServiceCalendar::from_feed(feed).date_bounds(), c.expected) << c.name;
    }
}

TEST(ServiceCalendarCodec, GoldenWritesEntriesInRowOrder) {
    Feed feed;
    // B of feed 1 gets row 0, A row 1 and C row 2, which is neither feed nor id order, so entries
    // sorted by key would not match.
    feed.calendars = {calendar(1, "B", SUNDAYS, make_date(2024, 3, 1), make_date(2024, 3, 31))};
    feed.calendar_dates = {exception(0, "A", make_date(2024, 3, 9), ExceptionType::Added)};
    feed.trips = {trip_of(0, "C")};
    // Three sections follow, each led by its count: the entries, one optional pattern per row, and
    // one exception list per row. Row 0 has a pattern, written as tag 1, seven flag bytes and two
    // dates as text. Rows 1 and 2 write a lone 0 byte. Only row 1 has an exception, whose last
    // byte 1 means added.
    const Bytes expected = RecordBytes()
                               .u64(3)
                               .u16(1).text("B").u32(0)
                               .u16(0).text("A").u32(1)
                               .u16(0).text("C").u32(2)
                               .u64(3)
                               .some().append({0, 0, 0, 0, 0, 0, 1}).text("2024-03-01").text("2024-03-31")
                               .none()
                               .none()
                               .u64(3)
                               .u64(0)
                               .u64(1).text("2024-03-09").u8(1)
                               .u64(0)
                               .bytes();
    EXPECT_EQ(encode_record(ServiceCalendar::from_feed(feed)), expected);
}

TEST(ServiceCalendarCodec, DecodedCalendarAnswersAlikeForEveryRowAndDate) {
    const ServiceCalendar services = ServiceCalendar::from_feed(march_feed());
    const Bytes bytes = encode_record(services);
    // Equal feeds must give equal bytes, so the record may not depend on anything that varies
    // between two builds.
    EXPECT_EQ(bytes, encode_record(ServiceCalendar::from_feed(march_feed())));
    const ServiceCalendar decoded = decode_record<ServiceCalendar>(bytes);
    EXPECT_EQ(decoded, services);
    ASSERT_EQ(decoded.service_count(), services.service_count());
    for (std::uint32_t row = 0; row < services.service_count(); ++row) {
        EXPECT_EQ(decoded.index(services.service_key(row).feed, services.service_key(row).service_id), row);
        // The range starts before the March periods and ends after 2024-04-20, so it covers both
        // sides of each period and every exception in the feed.
        for (Date date = make_date(2024, 2, 25); date <= make_date(2024, 4, 25); date = add_days(date, 1)) {
            EXPECT_EQ(decoded.runs_on(row, date), services.runs_on(row, date));
        }
    }
    EXPECT_EQ(decoded.date_bounds(), services.date_bounds());
}

// Writes a record in which the three counts are set independently, so that a test can make them
// disagree. Entries belong to feed 0, patterns are absent and exception lists are empty.
Bytes calendar_bytes(const std::vector<std::pair<std::string, std::uint32_t>>& entries, std::size_t patterns,
                     std::size_t exception_lists) {
    RecordBytes bytes;
    bytes.u64(entries.size());
    for (const auto& [id, row] : entries) bytes.u16(0).text(id).u32(row);
    bytes.u64(patterns);
    for (std::size_t i = 0; i < patterns; ++i) bytes.none();
    bytes.u64(exception_lists);
    for (std::size_t i = 0; i < exception_lists; ++i) bytes.u64(0);
    return bytes.bytes();
}

// The row stored with an entry decides its place, not its position in the record: A comes last but
// is read back as row 0.
TEST(ServiceCalendarCodec, EntriesInAnyOrderLoad) {
    const ServiceCalendar decoded = decode_record<ServiceCalendar>(calendar_bytes({{"B", 1}, {"C", 2}, {"A", 0}}, 3, 3));
    EXPECT_EQ(decoded.service_key(0).service_id, "A");
    EXPECT_EQ(decoded.service_key(1).service_id, "B");
    EXPECT_EQ(decoded.index(0, "C"), 2u);
}

// Each record breaks one rule: rows must be unique and below the entry count, services unique,
// both tables as long as the entries, tags 0 or 1, and dates real. With two entries, row 2 is
// already out of range, and 2023 had no 29 February.
TEST(ServiceCalendarCodec, InconsistentRecordsFail) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"row out of range", calendar_bytes({{"A", 0}, {"B", 2}}, 2, 2)},
        {"row given twice", calendar_bytes({{"A", 0}, {"B", 0}}, 2, 2)},
        {"service given twice", calendar_bytes({{"A", 0}, {"A", 1}}, 2, 2)},
        {"fewer patterns than rows", calendar_bytes({{"A", 0}, {"B", 1}}, 1, 2)},
        {"more exception lists than rows", calendar_bytes({{"A", 0}}, 1, 2)},
        {"pattern tag 2", RecordBytes().u64(1).u16(0).text("A").u32(0).u64(1).u8(2).u64(1).u64(0).bytes()},
        {"impossible exception date",
         RecordBytes().u64(1).u16(0).text("A").u32(0).u64(1).none().u64(1).u64(1).text("2023-02-29").u8(1).bytes()},
    };
    for (const auto& c : cases) {
        codec::Decoder in(c.bytes);
        EXPECT_THROW(ServiceCalendar::deserialize(in), codec::DecodeError) << c.name;
    }
    const Bytes whole = encode_record(ServiceCalendar::from_feed(march_feed()));
    // Every proper prefix must fail, from the empty one to the one lacking only the last byte. The
    // full length is left out because it decodes.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        codec::Decoder in(prefix);
        EXPECT_THROW(ServiceCalendar::deserialize(in), codec::DecodeError) << "length " << length;
    }
}

}  // namespace
}  // namespace tarnio::gtfs
