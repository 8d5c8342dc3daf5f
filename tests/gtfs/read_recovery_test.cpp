/*
 * Checks what happens when a table of a feed has rows that do not convert. Tests write a small
 * feed with one altered table, read it through feed_from_paths, and compare the surviving records
 * and the notes about dropped rows or defaulted blanks; where recovery is not possible they
 * compare the text of the thrown error instead. Dropping a row has consequences in other tables,
 * so many tests look at the trips left as well. The later tests call lenient_rows and table_bytes
 * directly, without a whole feed around them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "errors/error.h"
#include "read/read_feed.h"
#include "read/recovery.h"
#include "support/gtfs_files.h"
#include "timetable/build_timetable.h"

namespace tarnio::gtfs {
namespace {

using read::DroppedRow;
using testing::FeedFiles;
using testing::TempDir;

const std::string csv_error_prefix = "CSV deserialize error: ";

Feed read_directory(const TempDir& dir, const FeedFiles& files, const std::string& name = "feed") {
    testing::write_feed_directory(dir / name, files);
    const std::vector<std::string> paths = {(dir / name).string()};
    return feed_from_paths(paths);
}

// Turns the outcome of a read into one comparable text: the whole error chain, or a fixed marker
// when nothing was thrown, so that an unexpected success shows up as a plain mismatch.
std::string failure_text(const std::string& path) {
    try {
        const std::vector<std::string> paths = {path};
        feed_from_paths(paths);
    } catch (const Error& error) {
        return error_chain(error);
    }
    return "<no error>";
}

// The CSV reader's text for a row that does not convert, the row being
// found by its text in the file.
std::string row_error(const std::string& file_text, const std::string& row_text, std::uint64_t record,
                      const std::string& detail) {
    // The first match is taken, so row_text must start at the row's first byte and be long enough
    // not to match an earlier row. For example, \"R1,WK,T1,7\" is needed where a sound row also
    // begins with \"R1,WK,T1\".
    const std::size_t byte = file_text.find(row_text);
    EXPECT_NE(byte, std::string::npos) << row_text;
    const std::uint64_t line = 1 + std::count(file_text.begin(), file_text.begin() + byte, '\n');
    return csv_error_prefix + "record " + std::to_string(record) + " (line: " + std::to_string(line) +
           ", byte: " + std::to_string(byte) + "): " + detail;
}

std::vector<std::string> trip_ids(const Feed& feed) {
    std::vector<std::string> ids;
    for (const Trip& trip : feed.trips) ids.emplace_back(trip.trip_id);
    return ids;
}

std::vector<std::string> stop_ids(const Feed& feed) {
    std::vector<std::string> ids;
    for (const Stop& stop : feed.stops) ids.push_back(stop.stop_id);
    return ids;
}

// A station whose stop_lat is not a number, with a child stop and trips
// through it.
const std::string stops_with_bad_station =
    "stop_id,stop_name,stop_lat,stop_lon,parent_station\n"
    "P,Station,north,-9.1,\n"
    "S1,First,38.71,-9.13,P\n"
    "S2,Second,38.72,-9.14,\n"
    "S3,Third,38.73,-9.15,\n";

// T1 starts at the bad station P and T3 ends there, so both lose a stop. T2 runs from S1 to S2 and
// touches P only through the parent_station of S1, which must not cost the trip.
FeedFiles feed_with_bad_station() {
    FeedFiles files = testing::small_feed();
    files["stops.txt"] = stops_with_bad_station;
    files["trips.txt"] = "route_id,service_id,trip_id\nR1,WK,T1\nR1,WK,T2\nR1,WK,T3\n";
    files["stop_times.txt"] =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "T1,08:00:00,08:00:00,P,1\nT1,08:10:00,08:10:00,S2,2\n"
        "T2,09:00:00,09:00:00,S1,1\nT2,09:10:00,09:10:00,S2,2\n"
        "T3,10:00:00,10:00:00,S3,1\nT3,10:10:00,10:10:00,P,2\n";
    return files;
}

TEST(TableRecovery, BadCoordinateCostsItsStopTheTripsThroughItAndChildParents) {
    TempDir dir;
    const Feed feed = read_directory(dir, feed_with_bad_station());

    const std::string error =
        row_error(stops_with_bad_station, "P,Station", 1, "field 2: 'north' is not a valid number");
    ASSERT_EQ(feed.dropped_row_notes.size(), 1u);
    EXPECT_EQ(feed.dropped_row_notes[0], (DroppedRows{"stops.txt", 1, 2, error, 2, 0, 0}));
    EXPECT_EQ(error, "CSV deserialize error: record 1 (line: 2, byte: 51): field 2: 'north' is not a valid number");
    EXPECT_TRUE(feed.blank_default_notes.empty());

    EXPECT_EQ(stop_ids(feed), (std::vector<std::string>{"S1", "S2", "S3"}));
    EXPECT_EQ(feed.stops[0].parent_station, std::nullopt) << "the child must not name a stop that is gone";
    EXPECT_EQ(trip_ids(feed), std::vector<std::string>{"T2"});
    EXPECT_EQ(feed.trips[0].stop_times.size(), 2u);

    // The feed must already be consistent when it reaches the builder: T2 is built and nothing is
    // left for the builder to set aside.
    const TimetableBuild build = build_timetable(feed);
    EXPECT_EQ(build.timetable.trip_count(), 1u);
    EXPECT_TRUE(build.quarantined.empty());
}

TEST(TableRecovery, ArchivesAndByteOrderMarksRecoverAlike) {
    TempDir dir;
    const FeedFiles files = feed_with_bad_station();
    const Feed from_directory = read_directory(dir, files);

    FeedFiles with_mark = files;
    with_mark["stops.txt"] = "\xEF\xBB\xBF" + files.at("stops.txt");
    EXPECT_EQ(read_directory(dir, with_mark, "marked"), from_directory)
        << "lines and byte offsets are counted after the mark";

    // Recovery fetches the file again from the archive, here inside a folder
    // and behind a directory entry and a differently cased name.
    std::vector<testing::ZipEntry> entries = {{"stops.txt/", "", false}, {"Stops.txt", "stop_id\nX\n", false}};
    for (const auto& [name, text] : files) entries.push_back({"gtfs/" + name, text, false});
    testing::write_zip(dir / "feed.zip", entries);
    // The same feed is given twice, once as a folder and once as an archive. Each source gets its
    // own note, alike except for the feed number, which is the position in this list. Only T2
    // survives in each, hence two trips in all.
    const std::vector<std::string> both = {(dir / "feed").string(), (dir / "feed.zip").string()};
    const Feed two = feed_from_paths(both);
    ASSERT_EQ(two.dropped_row_notes.size(), 2u);
    DroppedRows expected = from_directory.dropped_row_notes[0];
    EXPECT_EQ(two.dropped_row_notes[0], expected);
    expected.feed = 1;
    EXPECT_EQ(two.dropped_row_notes[1], expected);
    EXPECT_EQ(two.trips.size(), 2u);
}

TEST(TableRecovery, UnrecoverableTablesKeepTheStrictError) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::string text;
        std::string expected;  // after "could not read GTFS feed '<path>': "
    };
    // Each table has failing rows but lacks something that recovery needs: a key in the failing
    // row, the header's number of fields, a key column, or at least one row worth keeping. The
    // error is then that of the first failing row. In the first case the header takes 17 bytes and
    // the two sound rows 5 each, so the row starts at byte 27.
    const std::vector<Case> cases = {
        {"a failing row with an empty key", "stops.txt", "stop_id,stop_lat\nS1,1\nS2,2\n,north\n",
         "impossible to read csv file 'stops.txt': CSV deserialize error: record 3 (line: 4, byte: 27): field 0: "
         "the identifier is empty"},
        {"a failing row one field short", "stops.txt", "stop_id,stop_lat,stop_name\nS1,1,a\nS2,2,b\nS3,north\n",
         "impossible to read csv file 'stops.txt': CSV deserialize error: record 3 (line: 4, byte: 41): field 1: "
         "'north' is not a valid number"},
        {"no key column", "trips.txt", "route_id,service_id,trip\nR1,WK,T1\nR1,WK,T2\n",
         "impossible to read csv file 'trips.txt': CSV deserialize error: record 1 (line: 2, byte: 25): missing "
         "field 'trip_id'"},
        {"every row failing", "calendar_dates.txt", "service_id,date,exception_type\nWK,20240101,3\nWK,20240102,0\n",
         "impossible to read csv file 'calendar_dates.txt': CSV deserialize error: record 1 (line: 2, byte: 31): "
         "field 2: '3' is not a valid exception_type; 1 or 2 is expected"},
    };
    // A fresh folder for each case keeps the tables of one case from mixing with those of another.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedFiles files = testing::small_feed();
        files[c.file] = c.text;
        const std::string path = (dir / ("case" + std::to_string(n++))).string();
        testing::write_feed_directory(path, files);
        EXPECT_EQ(failure_text(path), "could not read GTFS feed '" + path + "': " + c.expected);
    }
}

TEST(TableRecovery, AGivenUpTripRowRemovesEveryRecordOfThatTrip) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    // T1 has a sound row and a failing one. Giving up the failing row removes the trip under its
    // key, so the sound row does not bring T1 back. The note still counts one row and one trip.
    const std::string trips = "route_id,service_id,trip_id,direction_id\nR1,WK,T1,0\nR1,WK,T2,1\nR1,WK,T1,7\n";
    files["trips.txt"] = trips;
    const Feed feed = read_directory(dir, files);
    EXPECT_EQ(trip_ids(feed), std::vector<std::string>{"T2"});
    const std::string error =
        row_error(trips, "R1,WK,T1,7", 3, "field 3: '7' is not a valid direction_id; 0 or 1 is expected");
    EXPECT_EQ(feed.dropped_row_notes, (std::vector<DroppedRows>{{"trips.txt", 1, 4, error, 1, 0, 0}}));
}

TEST(TableRecovery, AGivenUpStopTimeRemovesItsTripButCountsOnlyKnownTrips) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    const std::string stop_times =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "T1,08:00:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\nT1,8:20,08:20:00,S1,3\n"
        "TX,09:00,09:00:00,S1,1\n"
        "T2,09:00:00,09:00:00,S1,1\nT2,09:10:00,09:10:00,S2,2\n";
    files["stop_times.txt"] = stop_times;
    const Feed feed = read_directory(dir, files);
    EXPECT_EQ(trip_ids(feed), std::vector<std::string>{"T2"});
    const std::string error = row_error(stop_times, "T1,8:20", 3,
                                        "field 1: '8:20' is not a valid time; HH:MM:SS format is expected.");
    // TX is not in trips.txt: its row goes, but it is no removed trip.
    EXPECT_EQ(feed.dropped_row_notes, (std::vector<DroppedRows>{{"stop_times.txt", 2, 4, error, 1, 0, 0}}));
}

TEST(TableRecovery, AGivenUpRouteRemovesItsTrips) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    // The bad type stands in the third column but is reported as field 1, since route_color is not
    // counted. Other tables do count columns that are not read: in the stop_desc case further
    // down, stop_lat is field 2.
    const std::string routes = "route_id,route_color,route_type\nR1,FF0000,3\nR2,00FF00,x\n";
    files["routes.txt"] = routes;
    files["trips.txt"] = "route_id,service_id,trip_id\nR1,WK,T1\nR2,WK,T2\n";
    const Feed feed = read_directory(dir, files);
    ASSERT_EQ(feed.routes.size(), 1u);
    EXPECT_EQ(feed.routes[0].route_id, "R1");
    EXPECT_EQ(trip_ids(feed), std::vector<std::string>{"T1"});
    // Fields are counted among the columns read: the colour is left out.
    const std::string error = row_error(routes, "R2,", 2, "field 1: 'x' is not a valid route type");
    EXPECT_EQ(feed.dropped_row_notes, (std::vector<DroppedRows>{{"routes.txt", 1, 3, error, 1, 0, 0}}));
}

TEST(TableRecovery, GivenUpServiceRowsAreCountedAndTheirTripsStay) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    const std::string calendar =
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
        "WK,1,1,1,1,1,0,0,20240101,20241231\n"
        "SA,0,0,0,0,0,1,0,2024-01-01,20241231\n"
        "SA,0,0,0,0,0,1,0,20240101,never\n";
    files["calendar.txt"] = calendar;
    // T2 depends on SA, which has no calendar row left after recovery. A lost service row, unlike
    // a lost route or stop, does not remove the trips that name it.
    files["trips.txt"] = "route_id,service_id,trip_id\nR1,WK,T1\nR1,SA,T2\n";
    const Feed feed = read_directory(dir, files);
    EXPECT_EQ(trip_ids(feed), (std::vector<std::string>{"T1", "T2"}));
    ASSERT_EQ(feed.calendars.size(), 1u);
    const std::string error = row_error(calendar, "SA,0,0,0,0,0,1,0,2024", 2,
                                        "field 8: '2024-01-01' is not a valid date; YYYYMMDD format is expected");
    EXPECT_EQ(feed.dropped_row_notes, (std::vector<DroppedRows>{{"calendar.txt", 2, 3, error, 0, 1, 0}}));
}

TEST(TableRecovery, ARowTheReaderFailsOnEndsTheWholeTable) {
    // Text that is not valid UTF-8 is a row the reader cannot read at all,
    // whichever column holds it: recovery gives up the table, even where the
    // other rows could be repaired, and the build fails with the strict
    // error of the file.
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::string text;
        std::string strict_detail;  // the strict error's row text and detail
        std::string failing_row;
    };
    // In the third case the strict error names the earlier row with 'north', because a strict read
    // stops at the first failure and converts no unread column. It is the \xFF in the following
    // row that keeps recovery from giving up the 'north' row.
    const std::vector<Case> cases = {
        {"an agency row, which has no key", "agency.txt",
         "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://a,UTC\n,\xFF\n",
         "field 1: invalid utf-8 sequence", ",\xFF"},
        {"a stop name in an otherwise sound file", "stops.txt",
         "stop_id,stop_name,stop_lat,stop_lon\nS1,a,1,1\nS2,S\xE3o,1,1\nS3,c,1,1\n",
         "field 1: invalid utf-8 sequence", "S2,S\xE3o"},
        {"a column nobody reads, beside a row recovery could give up", "stops.txt",
         "stop_id,stop_desc,stop_lat\nS1,,1\nS2,,north\nS3,\xFF,1\n",
         "field 2: 'north' is not a valid number", "S2,,north"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / ("case" + std::to_string(n++))).string();
        FeedFiles files = testing::small_feed();
        files[c.file] = c.text;
        testing::write_feed_directory(path, files);
        // Each failing row is the second data row.
        EXPECT_EQ(failure_text(path), "could not read GTFS feed '" + path + "': impossible to read csv file '" +
                                          c.file + "': " + row_error(c.text, c.failing_row, 2, c.strict_detail));
    }
}

TEST(TableRecovery, ABlankThatOnlyFailsWhenPresentTakesItsDefault) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    // Monday is blank, which fails as a present value but converts once the blank is taken as
    // absent. The row is therefore kept with Monday false, and is noted as defaulted rather than
    // dropped.
    files["calendar.txt"] =
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
        "WK,,1,1,1,1,0,0,20240101,20241231\n";
    const Feed feed = read_directory(dir, files);
    EXPECT_EQ(feed.blank_default_notes, (std::vector<BlankDefaults>{{"calendar.txt", 1, 0}}));
    EXPECT_TRUE(feed.dropped_row_notes.empty());
    ASSERT_EQ(feed.calendars.size(), 1u);
    EXPECT_EQ(feed.calendars[0].days, (WeekDays{false, true, true, true, true, false, false}));
}

// lenient_rows on its own: which re-reads count as a recovery.

std::optional<read::RecoveredTable<Stop>> lenient_stops(std::string_view text, std::string_view key = "stop_id") {
    return read::lenient_rows<Stop>(text, {}, key);
}

TEST(LenientRows, RecoversOnlyWhenSomethingWasRepairedAndSomethingKept) {
    EXPECT_EQ(lenient_stops("stop_id,stop_lat\nS1,1\nS2,2\n"), std::nullopt) << "nothing to repair";
    EXPECT_EQ(lenient_stops("stop_id,stop_lat\nS1,a\nS2,b\n"), std::nullopt) << "nothing kept";
    EXPECT_EQ(lenient_stops("stop_id,stop_lat\n"), std::nullopt) << "no rows";
    EXPECT_EQ(lenient_stops(""), std::nullopt) << "no header, so no key column";
    EXPECT_EQ(lenient_stops("stop_id,stop_lat\nS1,1\nS2,b\n", "stop_code"), std::nullopt)
        << "a table without its key column is never recovered";

    EXPECT_EQ(lenient_stops("stop_id,stop_lat\nS1,1\nS2,b,extra\n"), std::nullopt)
        << "a failing row must have the header's field count to be given up";

    // The S1 row has three fields under a two-column header and is kept because it converts. The
    // field count matters only for a row that fails: the S2 row just above was also too long, and
    // that ended the recovery.
    const auto recovered = lenient_stops(" stop_id , stop_lat \n S1 , 1 ,extra\nS3,b\n");
    ASSERT_TRUE(recovered.has_value()) << "names and values are trimmed; a long row that converts is kept";
    ASSERT_EQ(recovered->records.size(), 1u);
    EXPECT_EQ(recovered->records[0].stop_id, "S1");
    EXPECT_EQ(recovered->records[0].stop_lat, 1.0);
    ASSERT_EQ(recovered->recovery.dropped.size(), 1u);
    EXPECT_EQ(recovered->recovery.dropped[0].key, "S3");
}

TEST(LenientRows, AGivenUpRowKeepsItsFirstErrorAndItsKey) {
    const auto recovered = lenient_stops("stop_id,stop_code,stop_lat\nS1,,north\nS2,c,1\n");
    ASSERT_TRUE(recovered.has_value());
    ASSERT_EQ(recovered->records.size(), 1u);
    EXPECT_EQ(recovered->records[0].stop_id, "S2");
    // The retry without the blank stop_code fails at field 1; the note names
    // the field of the first attempt.
    const DroppedRow expected{
        2, "CSV deserialize error: record 1 (line: 2, byte: 27): field 2: 'north' is not a valid number", "S1"};
    EXPECT_EQ(recovered->recovery, (read::Recovery{{expected}, 0}));
}

TEST(LenientRows, MisEncodedTextAnywhereEndsTheTable) {
    // stop_desc is never read, stop_name is: either way the reader fails on
    // the row, and a re-read that meets such a row recovers nothing.
    EXPECT_EQ(lenient_stops("stop_id,stop_desc,stop_lat\nS1,\xFF,1\nS2,x,north\n"), std::nullopt);
    // \xE3 announces a three-byte sequence, but a plain 'o' follows. The S2 row alone could have
    // been given up, with S3 kept, so the result is empty because of the encoding.
    EXPECT_EQ(lenient_stops("stop_id,stop_name,stop_lat\nS1,S\xE3o,1\nS2,x,north\nS3,y,1\n"), std::nullopt);
    EXPECT_EQ(lenient_stops("stop_id,stop_\xFF,stop_lat\nS1,a,1\nS2,x,north\n"), std::nullopt) << "the header";
    const auto sound = lenient_stops("stop_id,stop_name,stop_lat\nS1,S\xC3\xA3o,1\nS2,x,north\n");
    ASSERT_TRUE(sound.has_value()) << "valid UTF-8 beyond ASCII reads";
    EXPECT_EQ(sound->records[0].stop_name, std::optional<std::string>("S\xC3\xA3o"));
}

TEST(TableBytes, DirectoryAndArchiveLookups) {
    TempDir dir;
    testing::write_feed_directory(dir / "feed", {{"stops.txt", "stop_id\nS1\n"}});
    const read::Source folder = read::Source::directory(dir / "feed");
    EXPECT_EQ(read::table_bytes(folder, "stops.txt"), std::optional<std::string>("stop_id\nS1\n"));
    EXPECT_EQ(read::table_bytes(folder, "trips.txt"), std::nullopt);

    // Neither entry counts as stops.txt: the first is a directory and the second differs in case.
    // The lookup reports the table as absent rather than returning the nearest match.
    testing::write_zip(dir / "a.zip", {{"stops.txt/", "", false}, {"Stops.txt", "wrong case", false}});
    const read::Source archive = read::Source::archive(read::UniqueFd(::open((dir / "a.zip").c_str(), O_RDONLY)));
    EXPECT_EQ(read::table_bytes(archive, "stops.txt"), std::nullopt);
}

}  // namespace
}  // namespace tarnio::gtfs
