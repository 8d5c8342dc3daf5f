/*
 * Pins how problems found while reading feeds become report messages. One test passes skipped
 * frequency rows through the grouping step and compares the merged list. The other fills a feed by
 * hand with several kinds of notes and compares the texts, warning flags and order of the reports.
 * A note's feed number picks the path that starts its message, 0 for a.zip and 1 for b.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/network/ingest_reports.h"

namespace tarnio::network {
namespace {

using gtfs::SkippedFrequency;

// Rows 2 to 4 of T1 are adjacent and share trip, feed and problem text, so they become one entry
// with the count 3 and the first row number. Row 6 stays alone behind a T2 entry, rows 7 and 8 of
// T2 differ in feed, and the two T3 entries stay apart despite equal texts because they have no
// row prefix.
TEST(FrequencyReportGroups, MergesOnlyAdjacentRowProblemsOfOneTrip) {
    const std::vector<SkippedFrequency> problems = {
        {"T1", "row 2: end_time is before start_time", 0},
        {"T1", "row 3: end_time is before start_time", 0},
        {"T1", "row 4: end_time is before start_time", 0},
        {"T2", "row 5: headway_secs is 0", 0},
        {"T1", "row 6: headway_secs is 0", 0},
        {"T2", "row 7: headway_secs is 0", 0},
        {"T2", "row 8: headway_secs is 0", 1},
        {"T3", "the trip has no timed stop", 0},
        {"T3", "the trip has no timed stop", 0},
        {"T4", "row 9 has no colon-space", 0},
    };
    const std::vector<FrequencyReportGroup> expected = {
        {"T1", "3 row(s): end_time is before start_time (first: row 2)", 0},
        {"T2", "row 5: headway_secs is 0", 0},
        {"T1", "row 6: headway_secs is 0", 0},
        {"T2", "row 7: headway_secs is 0", 0},
        {"T2", "row 8: headway_secs is 0", 1},
        {"T3", "the trip has no timed stop", 0},
        {"T3", "the trip has no timed stop", 0},
        {"T4", "row 9 has no colon-space", 0},
    };
    EXPECT_EQ(frequency_report_groups(problems), expected);
}

TEST(IngestReports, OrderAndTexts) {
    gtfs::Feed feed;
    feed.feed_count = 2;
    // The entry ending in true is reported without a warning, the one ending in false as a
    // warning.
    feed.skipped_files = {{"translations.txt", "bad row", 1, true}, {"agency.txt", "the file is missing", 0, false}};
    gtfs::DroppedRows trips_lost;
    trips_lost.file = "stops.txt";
    trips_lost.count = 1;
    trips_lost.first_line = 2;
    trips_lost.first_error = "bad stop_lat";
    // Both this and the service count are set, yet the expected message speaks only of the 3
    // trips.
    trips_lost.removed_trips = 3;
    trips_lost.affected_services = 1;
    gtfs::DroppedRows services_lost;
    services_lost.file = "calendar.txt";
    services_lost.count = 2;
    services_lost.first_line = 5;
    services_lost.first_error = "bad date";
    services_lost.affected_services = 1;
    services_lost.feed = 1;
    // With no affected services the text ends after the parse error.
    gtfs::DroppedRows plain = services_lost;
    plain.affected_services = 0;
    feed.dropped_row_notes = {trips_lost, services_lost, plain};
    feed.blank_default_notes = {{"stops.txt", 4, 0}};
    feed.skipped_frequencies = {{"F", "row 2: headway_secs is 0", 1}};
    feed.zero_length_windows = {{"Z", 2, 0}};
    feed.frequency_notes = {{"N", "runs raised to 00:00:00", 1}};
    const std::vector<std::string> paths = {"a.zip", "b"};

    const auto reports = ingest_reports(feed, paths);
    // Reports are ordered by kind, not by feed: skipped files, dropped rows, blank defaults, then
    // the three frequency lists, with input order kept inside a kind.
    const std::vector<std::pair<bool, std::string>> expected = {
        {false, "b: skipped translations.txt (routing does not use it): bad row"},
        {true, "a.zip: skipped agency.txt (routing does not use it): the file is missing"},
        {true, "a.zip: dropped 1 row(s) of stops.txt that failed to parse (first at line 2: bad stop_lat) "
               "and the 3 trip(s) they belong to"},
        {true, "b: dropped 2 row(s) of calendar.txt that failed to parse (first at line 5: bad date); 1 "
               "service(s) lost a row"},
        {true, "b: dropped 2 row(s) of calendar.txt that failed to parse (first at line 5: bad date)"},
        {false, "a.zip: 4 row(s) of stops.txt with a blank optional field read as its default"},
        {true, "b: frequencies.txt, trip F: row 2: headway_secs is 0"},
        {true, "a.zip: frequencies.txt, trip Z: 2 row(s) with end_time equal to start_time read as one "
               "departure each"},
        {false, "b: frequencies.txt, trip N: runs raised to 00:00:00"},
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].warning, expected[i].first) << i;
        EXPECT_EQ(reports[i].message(), expected[i].second) << i;
    }
}

}  // namespace
}  // namespace tarnio::network
