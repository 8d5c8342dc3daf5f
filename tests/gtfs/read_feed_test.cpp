/*
 * Drives feed_from_paths from end to end over small feeds written to a temporary directory, as
 * plain directories or as zip archives. The feeds start from small_feed, often with single files
 * swapped or removed, and the tests look at the resulting Feed or at the error text a user would
 * see. They fix how ids become indices across several feeds, what gets sorted, and which faults
 * stop the read or just leave a note. The last test calls the rewriting of colour columns
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "errors/error.h"
#include "read/colour_columns.h"
#include "read/read_feed.h"
#include "support/gtfs_files.h"

namespace tarnio::gtfs {
namespace {

using testing::FeedFiles;
using testing::TempDir;

// Gives the stored bytes of a feed, so that two feeds can be compared by what would be saved as
// well as with ==. The buffer is given up only after the encoder has finished writing to it.
std::vector<std::uint8_t> serialized(const Feed& feed) {
    codec::ByteBuffer buffer;
    codec::Encoder encoder(buffer);
    feed.serialize(encoder);
    return std::move(buffer).take();
}

Feed read_paths(const std::vector<std::string>& paths) { return feed_from_paths(paths); }

// Writes the files under `name` and reads them back. A test that needs two feeds in one temporary
// directory must pass different names, or the second would be written over the first.
Feed read_directory(const TempDir& dir, const FeedFiles& files, const std::string& name = "feed") {
    testing::write_feed_directory(dir / name, files);
    return read_paths({(dir / name).string()});
}

// The text users see for the error thrown while reading `paths`.
std::string failure_text(const std::vector<std::string>& paths) {
    // A read that succeeds gives a marker text that no expected message equals, so it shows up as
    // an ordinary mismatch. Only Error is caught; an unrelated exception still fails the test by
    // itself.
    try {
        feed_from_paths(paths);
    } catch (const Error& error) {
        return error_chain(error);
    }
    return "<no error>";
}

// Takes the files by value, so the caller's set is unchanged and calls can be nested. An existing
// file is replaced, a new name is added.
FeedFiles with(FeedFiles files, const std::string& name, const std::string& text) {
    files[name] = text;
    return files;
}

FeedFiles without(FeedFiles files, const std::string& name) {
    files.erase(name);
    return files;
}

TEST(ReadFeed, DirectoryZipAndZipFolderGiveTheSameFeed) {
    TempDir dir;
    // The leading # makes both colours malformed. The three forms must recover from that in the
    // same way, which is why this table is used here and not the plain one.
    const FeedFiles files = with(testing::small_feed(), "routes.txt",
                                 "route_id,agency_id,route_short_name,route_type,route_color,route_text_color\n"
                                 "R1,A,1,3,#FF0000,#FFFFFF\n");
    testing::write_feed_directory(dir / "feed", files);
    testing::write_feed_zip(dir / "top.zip", files);
    // Here the files sit in a folder inside the archive instead of at its top level.
    testing::write_feed_zip(dir / "folder.zip", files, "gtfs");

    const Feed from_directory = read_paths({(dir / "feed").string()});
    const Feed from_zip = read_paths({(dir / "top.zip").string()});
    const Feed from_folder = read_paths({(dir / "folder.zip").string()});
    ASSERT_EQ(from_directory.routes.size(), 1u);  // malformed colours cost nothing
    ASSERT_EQ(from_directory.trips.size(), 2u);
    EXPECT_EQ(from_directory, from_zip);
    EXPECT_EQ(from_directory, from_folder);
    EXPECT_EQ(serialized(from_directory), serialized(from_zip));
    EXPECT_EQ(serialized(from_directory), serialized(from_folder));
}

TEST(ReadFeed, RecordsAreResolvedAndOrdered) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    // T1's rows come with sequences 5, 1 and 3 and must be returned as 1, 3, 5. One row has spaces
    // around its trip_id and must still join T1, and another has a one-digit hour and a blank
    // departure.
    files["stop_times.txt"] =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence,shape_dist_traveled\n"
        "T1,08:20:00,08:20:00,S1,5,\n T1 ,08:00:00,08:00:00,S2,1,0.5\nT1,8:10:00,,S1,3,\n"
        "T2,09:00:00,09:00:00,S1,1,\nT2,09:10:00,09:10:00,S2,2,\n";
    // The rows are ordered by service_id alone: WK moves ahead of Z, and the two Z rows keep the
    // order of the file although their dates run backwards. Sorting by date as well would break
    // the checks below.
    files["calendar_dates.txt"] = "service_id,date,exception_type\nZ,20240102,1\nWK,20240105,2\nZ,20240101,2\n";
    const Feed feed = read_directory(dir, files);

    ASSERT_EQ(feed.stops.size(), 2u);
    EXPECT_EQ(feed.stops[0].stop_id, "S1");
    EXPECT_EQ(feed.stops[1].stop_id, "S2");
    ASSERT_EQ(feed.trips.size(), 2u);
    const Trip& t1 = feed.trips[0];
    EXPECT_EQ(t1.trip_id, "T1");
    EXPECT_EQ(t1.service_id, "WK");
    EXPECT_EQ(t1.route, 0u);
    ASSERT_EQ(t1.stop_times.size(), 3u);
    // Stop ids have become positions in feed.stops, so S2 is 1 and S1 is 0. Times are seconds
    // since midnight: 08:00:00 is 8 * 3600 = 28800, and 8:10:00 is 28800 + 600 = 29400. The blank
    // departure stays absent and is not filled from the arrival.
    EXPECT_EQ(t1.stop_times[0], (model::StopTime{1, 28800, 28800, 1, 0.5f}));
    EXPECT_EQ(t1.stop_times[1], (model::StopTime{0, 29400, std::nullopt, 3, std::nullopt}));
    EXPECT_EQ(t1.stop_times[2].stop_sequence, 5u);
    ASSERT_EQ(feed.calendar_dates.size(), 3u);
    EXPECT_EQ(feed.calendar_dates[0].service_id, "WK");
    EXPECT_EQ(feed.calendar_dates[1].date, make_date(2024, 1, 2));  // Z keeps its file order
    EXPECT_EQ(feed.calendar_dates[2].date, make_date(2024, 1, 1));
    EXPECT_EQ(feed.calendar_dates[2].exception_type, ExceptionType::Removed);
    ASSERT_EQ(feed.calendars.size(), 1u);
    EXPECT_EQ(feed.calendars[0].days, (WeekDays{true, true, true, true, true, false, false}));
    EXPECT_EQ(feed.agencies.at(0).agency_timezone, "Europe/Lisbon");
    EXPECT_TRUE(feed.skipped_files.empty());
}

TEST(ReadFeed, TwoFeedsSharingAStopIdKeepBothStops) {
    TempDir dir;
    testing::write_feed_directory(dir / "a", testing::small_feed());
    testing::write_feed_zip(dir / "b.zip", testing::small_feed());
    // The same tables are read twice, once from a directory and once from an archive, so each id
    // occurs in both feeds. This is no duplicate: ids need to be unique only within one feed.
    const Feed feed = read_paths({(dir / "a").string(), (dir / "b.zip").string()});
    EXPECT_EQ(feed.feed_count, 2u);
    ASSERT_EQ(feed.stops.size(), 4u);
    EXPECT_EQ(feed.stops[0].stop_id, "S1");
    EXPECT_EQ(feed.stops[2].stop_id, "S1");
    EXPECT_EQ(feed.stops[0].feed, 0u);
    EXPECT_EQ(feed.stops[2].feed, 1u);
    ASSERT_EQ(feed.trips.size(), 4u);
    EXPECT_EQ(feed.trips[2].feed, 1u);
    // Indices of the second feed are moved past the records of the first. With one route and two
    // stops in each feed, its route 0 becomes 1 and its stop 0 becomes 2.
    EXPECT_EQ(feed.trips[2].route, 1u);
    EXPECT_EQ(feed.trips[2].stop_times[0].stop, 2u);
}

TEST(ReadFeed, NoPathsGiveAnEmptyFeedAndTooManyAreRefused) {
    EXPECT_EQ(read_paths({}), Feed{});
    // The feed count is stored as a u16, whose largest value is 65535, so 65536 paths are one too
    // many. The paths need not exist: the refusal is a ValueError about the number and not a
    // reading error.
    const std::vector<std::string> too_many(65536, "unused");
    EXPECT_THROW(feed_from_paths(too_many), ValueError);
}

TEST(ReadFeed, FatalErrorTexts) {
    TempDir dir;
    const std::string missing = (dir / "nowhere").string();
    EXPECT_EQ(failure_text({missing}), "could not read GTFS feed '" + missing + "': Could not read GTFS: " + missing +
                                           " is neither a file nor a directory");

    testing::write_feed_directory(dir / "good", testing::small_feed());
    testing::write_feed_directory(dir / "no_stops", without(testing::small_feed(), "stops.txt"));
    const std::string good = (dir / "good").string();
    const std::string no_stops = (dir / "no_stops").string();
    EXPECT_EQ(failure_text({no_stops}), "could not read GTFS feed '" + no_stops + "': required file stops.txt is missing");
    // The second path fails: the error names it, not the first.
    EXPECT_EQ(failure_text({good, no_stops}),
              "could not read GTFS feed '" + no_stops + "': required file stops.txt is missing");
    // Each feed is merged before the next is read: the first feed's merge
    // error comes before the second path's reading error.
    testing::write_feed_directory(
        dir / "unknown_route",
        with(testing::small_feed(), "trips.txt", "route_id,service_id,trip_id\nR9,WK,T1\nR1,WK,T2\n"));
    // Both paths are faulty, and the merge error of the first one wins. Its text has no "could not
    // read GTFS feed" prefix because the file itself was read without trouble; the unknown route
    // shows only when the trips are resolved.
    EXPECT_EQ(failure_text({(dir / "unknown_route").string(), missing}), "trip 'T1' references unknown route 'R9'");
    EXPECT_EQ(failure_text({good, missing}), "could not read GTFS feed '" + missing + "': Could not read GTFS: " +
                                                 missing + " is neither a file nor a directory");

    testing::write_text_file(dir / "not.zip", "plain text");
    // Only the start is fixed here: the error must name the path, while the wording of the cause
    // behind it is left open.
    EXPECT_TRUE(failure_text({(dir / "not.zip").string()}).starts_with("could not read GTFS feed '" +
                                                                       (dir / "not.zip").string() + "': "));
}

TEST(ReadFeed, FailingTablesNameFileAndCause) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::string text;
        std::string expected;  // after "could not read GTFS feed '<path>': "
    };
    // In each file every row fails, or a failing row has no key to be given
    // up by, so that table recovery leaves the strict error in place.
    const std::vector<Case> cases = {
        {"bad time", "stop_times.txt",
         "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,8:00,08:00:00,S1,1\n",
         "impossible to read csv file 'stop_times.txt': CSV deserialize error: record 1 (line: 2, byte: 58): field 1: "
         "'8:00' is not a valid time; HH:MM:SS format is expected."},
        {"bad coordinate", "stops.txt", "stop_id,stop_lat,stop_lon\nS1,north,1\nS2,1,east\n",
         "impossible to read csv file 'stops.txt': CSV deserialize error: record 1 (line: 2, byte: 26): field 1: "
         "'north' is not a valid number"},
        {"blank id", "stops.txt", "stop_id,stop_lat\nS1,1\n,2\nS2,1\n",
         "impossible to read csv file 'stops.txt': CSV deserialize error: record 2 (line: 3, byte: 22): field 0: the "
         "identifier is empty"},
        {"no id column", "trips.txt", "route_id,service_id\nR1,WK\n",
         "impossible to read csv file 'trips.txt': CSV deserialize error: record 1 (line: 2, byte: 20): missing field "
         "'trip_id'"},
        {"unknown stop", "stop_times.txt",
         "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,08:00:00,08:00:00,S9,1\n",
         "The id S9 is not known"},
        {"unknown trip", "stop_times.txt",
         "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,08:00:00,08:00:00,S1,1\nT7,,,S1,2\n",
         "The id T7 is not known"},
        {"bad utf-8 in a kept column", "stops.txt", "stop_id,stop_desc,stop_name\nS2,,S\xE3o\n",
         "impossible to read csv file 'stops.txt': CSV deserialize error: record 1 (line: 2, byte: 28): field 2: "
         "invalid utf-8 sequence"},
        {"bad date", "calendar.txt",
         "service_id,monday,start_date,end_date\nWK,1,2024-01-01,20241231\n",
         "impossible to read csv file 'calendar.txt': CSV deserialize error: record 1 (line: 2, byte: 38): field 2: "
         "'2024-01-01' is not a valid date; YYYYMMDD format is expected"},
        {"blank day flag", "calendar.txt",
         "service_id,monday,start_date,end_date\nWK,,20240101,20241231\n,1,20240101,20241231\n",
         "impossible to read csv file 'calendar.txt': CSV deserialize error: record 1 (line: 2, byte: 38): field 1: "
         "'' is not a valid day flag; 0 or 1 is expected"},
        {"bad exception type", "calendar_dates.txt", "service_id,date,exception_type\nWK,20240101,3\n",
         "impossible to read csv file 'calendar_dates.txt': CSV deserialize error: record 1 (line: 2, byte: 31): "
         "field 2: '3' is not a valid exception_type; 1 or 2 is expected"},
        {"bad direction", "trips.txt", "route_id,service_id,trip_id,direction_id\nR1,WK,T1,2\nR1,WK,T2,3\n",
         "impossible to read csv file 'trips.txt': CSV deserialize error: record 1 (line: 2, byte: 41): field 3: "
         "'2' is not a valid direction_id; 0 or 1 is expected"},
        {"routes that still fail without colour columns report the rewritten text", "routes.txt",
         "route_id,route_color,route_type\nR1,FF0000,x\n",
         "impossible to read csv file 'routes.txt': CSV deserialize error: record 1 (line: 2, byte: 20): field 1: "
         "'x' is not a valid route type"},
        {"no route_type column", "routes.txt", "route_id\nR1\n",
         "impossible to read csv file 'routes.txt': CSV deserialize error: record 1 (line: 2, byte: 9): missing field "
         "'route_type'"},
        {"duplicate stop", "stops.txt", "stop_id\nS1\nS2\nS1\n", "The id S1 occurs more than once in stops.txt"},
        {"duplicate service", "calendar.txt",
         "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
         "WK,1,1,1,1,1,0,0,20240101,20241231\nWK,0,0,0,0,0,1,1,20240101,20241231\n",
         "The id WK occurs more than once in calendar.txt"},
        {"unknown route", "trips.txt", "route_id,service_id,trip_id\nR1,WK,T2\nR9,WK,T1\n",
         "trip 'T1' references unknown route 'R9'"},
        {"malformed frequencies", "frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT1,06:00:00,x,600\n",
         "impossible to read csv file 'frequencies.txt': CSV deserialize error: record 1 (line: 2, byte: 41): field 2: "
         "'x' is not a valid time; HH:MM:SS format is expected."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / ("case" + std::to_string(n++))).string();
        // Each case gets a directory of its own, so no file of an earlier case can be left in the
        // feed.
        testing::write_feed_directory(path, with(testing::small_feed(), c.file, c.text));
        // An unknown route is found when the feed is merged, and that error does not carry the
        // path. The other cases fail while the feed is read and do.
        const std::string prefix = c.expected.starts_with("trip '") ? "" : "could not read GTFS feed '" + path + "': ";
        EXPECT_EQ(failure_text({path}), prefix + c.expected);
    }
}

TEST(ReadFeed, UnusedAndOptionalTablesGiveNotesNotFailures) {
    TempDir dir;
    // Leaving out agency.txt costs a note, while leaving out calendar.txt costs none: the three
    // notes expected below belong to agency, fare_rules and translations.
    FeedFiles files = without(without(testing::small_feed(), "agency.txt"), "calendar.txt");
    // The header takes 17 bytes, which is the offset in the expected reason. A bad byte in this
    // file is reported as a "CSV parse error", unlike the "CSV deserialize error" that a bad byte
    // in a kept column of stops.txt gives.
    files["fare_rules.txt"] = "fare_id,route_id\nF1,\xFF\n";
    files["transfers.txt"] = "from_stop_id,to_stop_id,transfer_type\nS1,S2,2\n";  // well formed: no note
    files["translations.txt"] = "table_name,field_name\n\"a\",\xC3\n";
    files["feed_info.txt"] = "feed_publisher_name,feed_publisher_url,feed_lang,feed_version\nPub,http://p,pt,v7\n";
    const Feed feed = read_directory(dir, files);

    ASSERT_EQ(feed.skipped_files.size(), 3u);
    EXPECT_EQ(feed.skipped_files[0], (SkippedFile{"agency.txt", "the file is missing", 0, false}));
    EXPECT_EQ(feed.skipped_files[1],
              (SkippedFile{"fare_rules.txt",
                           "impossible to read csv file 'fare_rules.txt': CSV parse error: record 1 (line: 2, byte: 17): "
                           "field 1: invalid utf-8 sequence",
                           0, false}));
    EXPECT_EQ(feed.skipped_files[2].file, "translations.txt");
    // Informational marks the note for translations.txt, while the notes for agency.txt and
    // fare_rules.txt carry false.
    EXPECT_TRUE(feed.skipped_files[2].informational);
    EXPECT_TRUE(feed.agencies.empty());
    EXPECT_TRUE(feed.calendars.empty());
    EXPECT_EQ(feed.feed_info, (std::vector<FeedInfo>{{0, "Pub", "v7"}}));
    EXPECT_EQ(feed.trips.size(), 2u);
}

TEST(ReadFeed, ColumnsNotKeptAreNeverConverted) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    // stop_desc holds a byte that is not valid UTF-8 and location_type is no number, yet the stops
    // load without a note. The same kind of byte in stop_name, which is kept, makes the whole read
    // fail.
    files["stops.txt"] = "stop_id,stop_desc,location_type,stop_lat\nS1,Pra\xE7\x61,x,1\nS2,,,2\n";
    // route_url is not kept either, and a malformed colour must not cost the route.
    files["routes.txt"] = "route_id,route_type,route_color,route_url\nR1,3,#FF0000,\xFF\n";
    const Feed feed = read_directory(dir, files);
    EXPECT_EQ(feed.stops.size(), 2u);
    EXPECT_EQ(feed.routes.size(), 1u);
    EXPECT_TRUE(feed.skipped_files.empty());
}

TEST(ReadFeed, MalformedFeedInfoIsDroppedWithANote) {
    TempDir dir;
    const Feed feed =
        read_directory(dir, with(testing::small_feed(), "feed_info.txt", "feed_publisher_name\nP\xC3\n"));
    ASSERT_EQ(feed.skipped_files.size(), 1u);
    EXPECT_EQ(feed.skipped_files[0].file, "feed_info.txt");
    EXPECT_FALSE(feed.skipped_files[0].informational);
    EXPECT_TRUE(feed.feed_info.empty());
}

TEST(ReadFeed, FieldConversions) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    // The rows cover the conversions of a stop: a blank text or number is absent, " 38.7 " is read
    // without its spaces, and wheelchair_boarding maps 1 to true, 2 to false and 0 to absent. S2
    // has its own value of 2, so its parent's true must not replace it.
    files["stops.txt"] =
        "stop_id,stop_code,stop_name,stop_lat,stop_lon,location_type,parent_station,wheelchair_boarding\n"
        "P,,Station,1.5,-2.25,1,,1\nS1,c1,, 38.7 ,,0,P,\nS2,,,,,not-a-number,P,2\nS3,,,,,,,0\n";
    // 715 is folded to the basic type 3, just as on decoding a stored feed, and 1702 is kept.
    files["routes.txt"] = "route_id,route_type,route_long_name\nR1,715,Long\nR2,1702,\n";
    // An unexpected 7 in wheelchair_accessible counts as absent and is no error, whereas a
    // direction_id of 2 makes the table fail. bikes_allowed follows the same mapping as the stop's
    // flag, with 1 as true and 2 as false.
    files["trips.txt"] =
        "route_id,service_id,trip_id,direction_id,wheelchair_accessible,bikes_allowed,trip_headsign,shape_id\n"
        "R1,WK,T1,1,7,1,Downtown,SH\nR2,WK,T2,,,2,,\n";
    const Feed feed = read_directory(dir, files);
    ASSERT_EQ(feed.stops.size(), 4u);
    EXPECT_EQ(feed.stops[0], (Stop{0, "P", std::nullopt, "Station", 1.5, -2.25, std::nullopt, true}));
    // Blank wheelchair_boarding inherits the parent's; location_type is not read.
    EXPECT_EQ(feed.stops[1], (Stop{0, "S1", "c1", std::nullopt, 38.7, std::nullopt, "P", true}));
    EXPECT_EQ(feed.stops[2].wheelchair_boarding, false);
    EXPECT_EQ(feed.stops[3].wheelchair_boarding, std::nullopt);
    EXPECT_EQ(feed.routes[0].route_type, 3);
    EXPECT_EQ(feed.routes[1].route_type, 1702);
    EXPECT_EQ(feed.routes[1].route_long_name, std::nullopt);
    const Trip& t1 = feed.trips[0];
    EXPECT_EQ(t1.direction_id, 1);
    EXPECT_EQ(t1.wheelchair_accessible, std::nullopt);
    EXPECT_EQ(t1.bikes_allowed, true);
    EXPECT_EQ(t1.trip_headsign, std::optional<SharedText>("Downtown"));
    EXPECT_EQ(t1.shape_id, std::optional<SharedText>("SH"));
    EXPECT_EQ(feed.trips[1].bikes_allowed, false);
    EXPECT_EQ(feed.trips[1].route, 1u);
}

TEST(ReadFeed, ColumnsThatDefaultWhenLeftOut) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    files["agency.txt"] = "agency_id\nA\n";
    // Days are matched by column name, so the sunday column, first of the days here, sets the last
    // flag. Days without a column are false; a blank value in a column that is present is an error
    // instead.
    files["calendar.txt"] = "service_id,sunday,monday,start_date,end_date\nWK,1,0,20240101,20241231\n";
    files["feed_info.txt"] = "feed_publisher_url,feed_lang,feed_version\nhttp://p,en,v1\n";
    const Feed feed = read_directory(dir, files);
    // A column left out gives an empty text for these required fields, not an absent value, and
    // leaves no hole in the record.
    EXPECT_EQ(feed.agencies, (std::vector<Agency>{{0, "A", "", ""}}));
    EXPECT_EQ(feed.calendars.at(0).days, (WeekDays{false, false, false, false, false, false, true}));
    EXPECT_EQ(feed.feed_info, (std::vector<FeedInfo>{{0, "", "v1"}}));
}

TEST(ReadFeed, WheelchairInheritanceFollowsOneLevel) {
    TempDir dir;
    const Feed feed = read_directory(
        dir, with(testing::small_feed(), "stops.txt",
                  "stop_id,parent_station,wheelchair_boarding\nS1,S2,\nS2,S3,\nS3,,1\nS4,ZZ,\n"));
    EXPECT_EQ(feed.stops[0].wheelchair_boarding, std::nullopt);  // its parent inherits, but passes nothing on
    EXPECT_EQ(feed.stops[1].wheelchair_boarding, true);
    EXPECT_EQ(feed.stops[3].wheelchair_boarding, std::nullopt);  // unknown parent: kept as is
    EXPECT_EQ(feed.stops[3].parent_station, std::optional<std::string>("ZZ"));
}

TEST(ReadFeed, ByteOrderMarkAndCrlfReadAlike) {
    TempDir dir;
    FeedFiles files = testing::small_feed();
    for (auto& [name, text] : files) {
        std::string crlf = "\xEF\xBB\xBF";
        // Turns each line feed into a carriage return and line feed, after the three bytes of the
        // UTF-8 mark. If the mark were kept it would become part of the first column's name, and
        // that column would not be found.
        for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = crlf;
    }
    EXPECT_EQ(read_directory(dir, files, "marked"), read_directory(dir, testing::small_feed(), "plain"));
}

// Counts this process's open descriptors through /proc, so it needs Linux. The directory walk
// holds a descriptor of its own while it counts; it does so in both calls, and the difference is
// not affected.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST(ReadFeed, EveryHandleIsClosedOnEveryPath) {
    TempDir dir;
    testing::write_feed_zip(dir / "good.zip", testing::small_feed());
    testing::write_feed_zip(dir / "no_stops.zip", without(testing::small_feed(), "stops.txt"));
    testing::write_feed_zip(dir / "bad_frequencies.zip",
                            with(testing::small_feed(), "frequencies.txt", "trip_id,start_time\nT1,x\n"));
    testing::write_text_file(dir / "not.zip", "plain text");
    // Measured after the archives are written, so that only reading can change the number.
    const std::size_t before = open_descriptors();
    // The four archives end the read at different points: success, a missing required file, a
    // faulty optional table, and a file that is not an archive. The errors are swallowed because
    // only the handles left behind matter here.
    for (const char* name : {"good.zip", "no_stops.zip", "bad_frequencies.zip", "not.zip"}) {
        try {
            read_paths({(dir / name).string()});
        } catch (const Error&) {
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ReadFeed, SymbolicLinkToADirectoryReadsAsTheDirectory) {
    TempDir dir;
    testing::write_feed_directory(dir / "feed", testing::small_feed());
    // The link is made by the test itself; reading through it must not be refused as neither a
    // file nor a directory.
    std::filesystem::create_directory_symlink(dir / "feed", dir / "link");
    EXPECT_EQ(read_paths({(dir / "link").string()}), read_paths({(dir / "feed").string()}));
}

TEST(WithoutColourColumns, RemovesBothColourColumns) {
    const auto rewritten = read::without_colour_columns("route_id,route_color,route_short_name\nR1,FF0000,1\n");
    // The result is a variant with the rewritten text first and an error second. The removed field
    // goes from the header and from each row, so the remaining columns still line up.
    EXPECT_EQ(std::get<std::string>(rewritten), "route_id,route_short_name\nR1,1\n");
    // The header names are matched without the spaces around them, so " route_color " is removed
    // too. The byte order mark is dropped and CRLF becomes a line feed. The field holding a comma
    // must stay quoted, or "a, b" would be read back as two fields.
    const auto spaced = read::without_colour_columns(
        "\xEF\xBB\xBFroute_id, route_color ,route_text_color,name\r\nR1,#F00,#FFF,\"a, b\"\r\n");
    EXPECT_EQ(std::get<std::string>(spaced), "route_id,name\nR1,\"a, b\"\n");
    // The row has one field under a header of two, so the text cannot be rewritten and an error of
    // kind io comes back as a value and is not thrown.
    const auto uneven = read::without_colour_columns("route_id,route_color\nR1\n");
    // Stops the test if the text was rewritten after all, since std::get would throw for the
    // alternative that is not held.
    ASSERT_EQ(uneven.index(), 1u);
    EXPECT_EQ(std::get<read::FeedReaderError>(uneven).kind(), read::ReaderErrorKind::io);
}

}  // namespace
}  // namespace tarnio::gtfs
