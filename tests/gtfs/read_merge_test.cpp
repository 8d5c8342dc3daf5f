#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "errors/error.h"
#include "read/merge.h"
#include "read/read_feed.h"
#include "support/gtfs_files.h"

namespace tarnio::gtfs::read {
namespace {

using testing::FeedFiles;
using testing::TempDir;

constexpr std::uint32_t hour = 3600;

// T1 (S1 arrives 07:55, departs 08:00; S2 08:10) and an ordinary trip T2.
FeedFiles template_feed(const std::string& frequencies) {
    FeedFiles files = testing::small_feed();
    files["stop_times.txt"] =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "T1,07:55:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n"
        "T2,09:00:00,09:00:00,S1,1\nT2,09:10:00,09:10:00,S2,2\n";
    files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs,exact_times\n" + frequencies;
    return files;
}

void merge_into(Feed& feed, FeedIndex index, const FeedFiles& files, std::uint64_t budget) {
    TempDir dir;
    testing::write_feed_directory(dir / "feed", files);
    ReadBudget read_budget(max_build_bytes);
    FeedContent content = read_gtfs((dir / "feed").string(), index, feed.skipped_files, feed.dropped_row_notes,
                                    feed.blank_default_notes, read_budget);
    append_gtfs(feed, index, std::move(content.linked), std::move(content.frequencies), budget);
}

Feed merged(const FeedFiles& files, std::uint64_t budget = default_stop_time_budget) {
    Feed feed;
    merge_into(feed, 0, files, budget);
    return feed;
}

std::vector<std::uint32_t> first_departures(const Feed& feed, std::string_view trip_id) {
    std::vector<std::uint32_t> times;
    for (const Trip& trip : feed.trips)
        if (trip.trip_id == trip_id) times.push_back(trip.stop_times.front().departure_time.value());
    return times;
}

std::vector<std::string> messages(const std::vector<SkippedFrequency>& notes) {
    std::vector<std::string> texts;
    for (const auto& note : notes) texts.push_back(note.trip_id + " | " + note.message);
    return texts;
}

TEST(DescribeWindow, ClockTextsDoNotWrapAtMidnight) {
    EXPECT_EQ(describe_window({"T", 21600, 32400, 600}), "row 06:00:00\u201309:00:00 every 600 s");
    EXPECT_EQ(describe_window({"T", 0, 100 * hour, 5}), "row 00:00:00\u2013100:00:00 every 5 s");
    EXPECT_EQ(describe_window({"T", 59, 3661, 0}), "row 00:00:59\u201301:01:01 every 0 s");
}

TEST(FrequencyExpansion, RunsEveryHeadwayBeforeTheEnd) {
    const Feed feed = merged(template_feed("T1,06:00:00,07:00:00,600,0\n"));
    EXPECT_EQ(first_departures(feed, "T1"),
              (std::vector<std::uint32_t>{6 * hour, 6 * hour + 600, 6 * hour + 1200, 6 * hour + 1800, 6 * hour + 2400,
                                          6 * hour + 3000}));
    // Runs stand where the template would, before T2; every time is shifted.
    ASSERT_EQ(feed.trips.size(), 7u);
    EXPECT_EQ(feed.trips[6].trip_id, "T2");
    const Trip& first = feed.trips[0];
    EXPECT_EQ(first.stop_times[0].arrival_time, 6 * hour - 300);
    EXPECT_EQ(first.stop_times[1].arrival_time, 6 * hour + 600);
    EXPECT_EQ(first.service_id, "WK");
    EXPECT_TRUE(feed.skipped_frequencies.empty());
    EXPECT_TRUE(feed.zero_length_windows.empty());
}

TEST(FrequencyExpansion, RunsOfSeveralRowsAreSortedByDeparture) {
    const Feed feed = merged(template_feed("T1,10:00:00,10:20:00,600,\nT1,06:00:00,06:10:00,300,\n"));
    EXPECT_EQ(first_departures(feed, "T1"),
              (std::vector<std::uint32_t>{6 * hour, 6 * hour + 300, 10 * hour, 10 * hour + 600}));
}

TEST(FrequencyExpansion, SkippedRowsAndTheirNotes) {
    struct Case {
        const char* name;
        std::string stop_times;  // empty: the template's own
        std::string rows;
        std::vector<std::string> notes;
        std::size_t runs;
    };
    const std::string untimed_first =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,,,S1,1\nT1,08:10:00,08:10:00,S2,2\n"
        "T2,09:00:00,09:00:00,S1,1\nT2,09:10:00,09:10:00,S2,2\n";
    const std::vector<Case> cases = {
        {"end before start", "", "T1,06:00:00,05:00:00,600,\n",
         {"T1 | row 06:00:00\u201305:00:00 every 600 s: end_time is not after start_time",
          "T1 | omitted: none of its frequencies.txt rows could be expanded"},
         0},
        {"zero headway before zero length", "", "T1,06:00:00,06:00:00,0,\nT1,07:00:00,07:10:00,600,\n",
         {"T1 | row 06:00:00\u201306:00:00 every 0 s: headway_secs is 0"},
         1},
        {"untimed template before headway", untimed_first, "T1,06:00:00,07:00:00,0,\n",
         {"T1 | row 06:00:00\u201307:00:00 every 0 s: the template's first stop has no time",
          "T1 | omitted: none of its frequencies.txt rows could be expanded"},
         0},
        {"rows for no trip come last, by trip id", "", "TX,06:00:00,07:00:00,600,\nTA,01:00:00,02:00:00,60,\n",
         {"TA | row 01:00:00\u201302:00:00 every 60 s: no such trip in trips.txt",
          "TX | row 06:00:00\u201307:00:00 every 600 s: no such trip in trips.txt"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedFiles files = template_feed(c.rows);
        if (!c.stop_times.empty()) files["stop_times.txt"] = c.stop_times;
        const Feed feed = merged(files);
        EXPECT_EQ(messages(feed.skipped_frequencies), c.notes);
        EXPECT_EQ(first_departures(feed, "T2").size(), 1u);
        std::size_t runs = 0;
        for (const Trip& trip : feed.trips) runs += trip.trip_id == "T1";
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(FrequencyExpansion, ZeroLengthWindowGivesOneRunAndANote) {
    const Feed feed = merged(template_feed("T1,06:00:00,06:00:00,600,\nT1,07:00:00,07:00:00,600,\n"));
    EXPECT_EQ(first_departures(feed, "T1"), (std::vector<std::uint32_t>{6 * hour, 7 * hour}));
    EXPECT_EQ(feed.zero_length_windows, (std::vector<ZeroLengthWindows>{{"T1", 2, 0}}));
}

TEST(FrequencyExpansion, TimesBeforeMidnightAreRaisedToZero) {
    const Feed feed = merged(template_feed("T1,00:00:00,00:10:00,300,\n"));
    ASSERT_EQ(first_departures(feed, "T1"), (std::vector<std::uint32_t>{0, 300}));
    EXPECT_EQ(feed.trips[0].stop_times[0].arrival_time, 0u);    // -300 s
    EXPECT_EQ(feed.trips[1].stop_times[0].arrival_time, 0u);    // exactly 0: not raised
    ASSERT_EQ(feed.frequency_notes.size(), 1u);
    EXPECT_EQ(feed.frequency_notes[0].message,
              "row 00:00:00\u201300:10:00 every 300 s: 1 run(s) start at midnight; a first-stop arrival before "
              "00:00:00 is kept at 00:00:00");
}

TEST(FrequencyExpansion, RunsPastTheClockAreDropped) {
    // The clock ends at 1193046:28:15. The template spans 07:55 to 08:10, so a
    // run starting after 1193046:18:15 would arrive past the end.
    const Feed some = merged(template_feed("T1,1193046:00:00,1193046:28:15,600,\n"));
    EXPECT_EQ(first_departures(some, "T1").size(), 2u);
    EXPECT_EQ(messages(some.skipped_frequencies),
              (std::vector<std::string>{"T1 | row 1193046:00:00\u20131193046:28:15 every 600 s: 1 run(s) dropped: a "
                                        "stop would fall outside the clock the timetable represents"}));

    const Feed none = merged(template_feed("T1,1193046:20:00,1193046:28:15,3600,\n"));
    EXPECT_TRUE(first_departures(none, "T1").empty());
    EXPECT_EQ(messages(none.skipped_frequencies),
              (std::vector<std::string>{"T1 | row 1193046:20:00\u20131193046:28:15 every 3600 s: all 1 run(s) would "
                                        "place a stop outside the clock the timetable represents",
                                        "T1 | omitted: none of its frequencies.txt rows could be expanded"}));
}

TEST(FrequencyExpansion, BudgetCountsRunsTimesStopTimes) {
    // 6 runs of a 2-stop template: 12 stop times.
    const FeedFiles files = template_feed("T1,06:00:00,07:00:00,600,\n");
    EXPECT_EQ(first_departures(merged(files, 12), "T1").size(), 6u);
    try {
        merged(files, 11);
        FAIL() << "the budget was passed";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     "expanding frequencies.txt would create more than 11 stop times (reached at trip 'T1')");
    }
    // Skipped rows use none; each feed starts with the whole budget.
    Feed two;
    merge_into(two, 0, template_feed("T1,06:00:00,05:00:00,600,\nT1,06:00:00,07:00:00,600,\n"), 12);
    merge_into(two, 1, files, 12);
    EXPECT_EQ(first_departures(two, "T1").size(), 12u);
    // The second row adds 2 to the 12 already used.
    EXPECT_THROW(merged(template_feed("T1,06:00:00,07:00:00,600,\nT1,09:00:00,09:00:00,60,\n"), 13), Error);
}

TEST(FrequencyExpansion, HugeHeadwaysNeverOverflow) {
    // 2^32 - 1 seconds every 2^32 - 1 s: one run, no overflow in the count.
    const Feed feed = merged(template_feed("T1,00:00:00,1193046:28:15,4294967295,\n"));
    EXPECT_EQ(first_departures(feed, "T1"), (std::vector<std::uint32_t>{0}));
    EXPECT_THROW(merged(template_feed("T1,00:00:00,1193046:28:15,1,\n")), Error);
}

TEST(MergedSize, CountsRunsInsteadOfTemplatesBeforeBuildingThem) {
    TempDir dir;
    // T1 (2 stop times) runs 6 times; a skipped row adds nothing; T2 plain.
    testing::write_feed_directory(dir / "feed",
                                  template_feed("T1,06:00:00,07:00:00,600,\nT1,06:00:00,05:00:00,600,\n"));
    Feed feed;
    ReadBudget budget(max_build_bytes);
    const FeedContent content = read_gtfs((dir / "feed").string(), 0, feed.skipped_files, feed.dropped_row_notes,
                                          feed.blank_default_notes, budget);
    const MergedSize size = merged_size(content.linked, content.frequencies);
    EXPECT_EQ(size.trips, 7u);
    EXPECT_EQ(size.stop_times, 14u);
    EXPECT_EQ(size.plain_trips, 1u);
    EXPECT_EQ(size.plain_stop_times, 2u);
    EXPECT_EQ(size.first_template, "T1");
}

TEST(BuildBudget, AllFeedsTogetherAreCountedBeforeAnyRunIsBuilt) {
    TempDir dir;
    // 3,000,000 runs of a 20-stop template: 60 M stop times per feed, under
    // the per-feed limit, twice past the build's 100 M.
    FeedFiles files = testing::small_feed();
    std::string times = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
    for (int k = 0; k < 20; ++k) times += fmt::format("T1,08:{:02}:00,08:{:02}:00,S{},{}\n", k, k, k % 2 + 1, k + 1);
    files["stop_times.txt"] = times + "T2,09:00:00,09:00:00,S1,1\nT2,09:10:00,09:10:00,S2,2\n";
    files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs\nT1,00:00:00,833:20:00,1\n";
    testing::write_feed_directory(dir / "a", files);
    testing::write_feed_directory(dir / "b", files);
    const std::vector<std::string> paths = {(dir / "a").string(), (dir / "b").string()};
    try {
        feed_from_paths(paths);
        FAIL() << "the build budget was passed";
    } catch (const Error& error) {
        ASSERT_TRUE(error.is<Error::BuildTooLarge>());
        EXPECT_EQ(std::string(error.what()),
                  "could not read GTFS feed '" + paths[1] +
                      "': frequencies.txt would bring the build past 100000000 stop times (reached at trip 'T1')");
    }
    // 3,600,000 runs of a 2-stop template per feed: the third passes 10 M trips.
    files = template_feed("T1,00:00:00,1000:00:00,1,\n");
    testing::write_feed_directory(dir / "c", files);
    const std::vector<std::string> three(3, (dir / "c").string());
    try {
        feed_from_paths(three);
        FAIL() << "the trip budget was passed";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "could not read GTFS feed '" + three[2] +
                      "': frequencies.txt would bring the build past 10000000 trips (reached at trip 'T1')");
    }
}

}  // namespace
}  // namespace tarnio::gtfs::read
