/*
 * Checks how feed text becomes typed records, from a single time, through one row, to a whole
 * table. A Conversion is built once from the header and then applied to rows of string views; it
 * fills the caller's record and returns either nothing or an error text. The last test generates a
 * large stop_times table and demands that reading it in several slice counts gives the same result
 * as reading it in one piece, both for a sound table and for one with a failing row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/raw_feed.h"
#include "read/records.h"

namespace tarnio::gtfs::read {
namespace {

// Hours have no limit of their own; the bound is the 32-bit count of seconds. 1193046:28:15 is
// 4294965600 + 1680 + 15 = 4294967295, the largest value that fits, and one second more is refused
// rather than wrapped.
TEST(ParseTime, AcceptsHoursPastADayUpToTheClockEnd) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> seconds;
    };
    const std::vector<Case> cases = {
        {"08:00:00", 28800},      {"8:00:00", 28800},     {"24:00:00", 86400},  {"100:00:01", 360001},
        {"1193046:28:15", 4294967295u},                   {"1193046:28:16", std::nullopt},
        {"99999999999:00:00", std::nullopt},              {"08:60:00", std::nullopt},
        {"08:00:60", std::nullopt}, {"08:00", std::nullopt}, {":00:00", std::nullopt},
        {"08:0:00", std::nullopt},  {"08:00:00 ", std::nullopt}, {"-1:00:00", std::nullopt},
        {"+8:00:00", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_time(c.text), c.seconds) << c.text;
}

// The views point into texts and hold good while those strings live. In the calls below the
// temporary strings last to the end of the full expression, which covers the convert call but not
// the later checks on the record.
std::vector<std::string_view> views(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

TEST(Conversion, GoesByHeaderNameAndCountsFieldsInTheRowGiven) {
    const std::vector<std::string> header = {"stop_sequence", "trip_id", "ignored", "stop_id", "trip_id",
                                             "arrival_time"};
    const Conversion<RawStopTime> conversion(header);
    RawStopTime record;

    // A short row leaves the arrival absent; the second trip_id is not read.
    EXPECT_EQ(conversion.convert(views({"3", "T1", "\xFF", "S1", "T2"}), record), std::nullopt);
    EXPECT_EQ(record, (RawStopTime{"T1", "S1", std::nullopt, std::nullopt, 3, std::nullopt}));

    // Extra fields past the header are ignored.
    EXPECT_EQ(conversion.convert(views({"4", "T1", "", "S1", "", "07:00:00", "extra"}), record), std::nullopt);
    EXPECT_EQ(record.arrival_time, 25200u);
    EXPECT_EQ(record.stop_sequence, 4u);

    EXPECT_EQ(conversion.convert(views({"x", "T1", "", "S1"}), record),
              std::optional<std::string>("field 0: 'x' is not a valid integer"));
    EXPECT_EQ(conversion.convert(views({"1", "T1", "", "S1", "", "7am"}), record),
              std::optional<std::string>("field 5: '7am' is not a valid time; HH:MM:SS format is expected."));
    // stop_id is column 3 and this row ends at column 2. A required field the row does not reach
    // is an error, whereas the missing arrival time above was not.
    EXPECT_EQ(conversion.convert(views({"1", "T1", ""}), record),
              std::optional<std::string>("missing field 'stop_id'"));
    // \xC3 opens a two-byte sequence that the field does not complete. The \xFF in the first row
    // passed because it stood in a column that is not converted.
    EXPECT_EQ(conversion.convert(views({"1", "T\xC3", "", "S1"}), record),
              std::optional<std::string>("field 1: invalid utf-8 sequence"));
}

TEST(Conversion, OptionalValuesAreAbsentWhenBlank) {
    const std::vector<std::string> header = {"stop_id", "stop_lat", "wheelchair_boarding", "stop_name"};
    const Conversion<Stop> conversion(header);
    Stop stop;
    EXPECT_EQ(conversion.convert(views({"S", "", "", ""}), stop), std::nullopt);
    EXPECT_EQ(stop, (Stop{0, "S", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt}));
    EXPECT_EQ(conversion.convert(views({"S", "inf", "", ""}), stop),
              std::optional<std::string>("field 1: 'inf' is not a valid number"));
    EXPECT_EQ(conversion.convert(views({"S", "1e2", "1.5", ""}), stop),
              std::optional<std::string>("field 2: '1.5' is not a valid integer"));
    EXPECT_EQ(conversion.convert(views({"", "1", "", ""}), stop),
              std::optional<std::string>("field 0: the identifier is empty"));
}

}  // namespace
}  // namespace tarnio::gtfs::read

namespace tarnio::gtfs::read {
namespace {

std::string stop_times_text(std::size_t rows, const std::string& line_end) {
    std::string text = "\xEF\xBB\xBFtrip_id,arrival_time,departure_time,stop_id,stop_sequence" + line_end;
    for (std::size_t i = 0; i < rows; ++i) {
        text += "T" + std::to_string(i / 10) + ",08:00:" + std::to_string(10 + i % 50) + ",,S" + std::to_string(i % 7) +
                "," + std::to_string(i % 10) + line_end;
        if (i % 97 == 0) text += line_end;  // blank lines fall inside and at the edge of slices
    }
    return text;
}

TEST(ParseTableInSlices, GivesTheRowsAndErrorsOfASequentialRead) {
    for (const std::string line_end : {"\n", "\r\n"}) {
        const std::string text = stop_times_text(1000, line_end);
        const auto whole = parse_table_in_chunks<RawStopTime>("stop_times.txt", text, 1);
        ASSERT_TRUE(has_rows(whole));
        EXPECT_EQ(std::get<1>(whole).size(), 1000u);
        // At 5000, more slices are asked for than the text has lines: 1012, from the header, 1000
        // rows and 11 blank lines.
        for (const std::size_t slices : {2u, 7u, 64u, 5000u})
            EXPECT_EQ(parse_table_in_chunks<RawStopTime>("stop_times.txt", text, slices), whole) << slices;

        // A failing row near the end: the error names that row exactly.
        std::string broken = text;
        // The departure column is empty, so the last match is the arrival of the final row,
        // 08:00:59. The replacement is 8 characters long too, which leaves the length of the text
        // unchanged.
        broken.replace(broken.rfind("08:00:"), 8, "8h00m00s");
        const auto expected = parse_table_in_chunks<RawStopTime>("stop_times.txt", broken, 1);
        ASSERT_NE(error_of(expected), nullptr);
        EXPECT_NE(error_of(expected)->cause()->display().find("'8h00m00s"), std::string::npos);
        EXPECT_EQ(parse_table_in_chunks<RawStopTime>("stop_times.txt", broken, 7), expected);
    }
}

}  // namespace
}  // namespace tarnio::gtfs::read
