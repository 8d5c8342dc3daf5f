/*
 * Checks how frequencies.txt rows turn a template trip into timed runs, and how the stop-time
 * budget and the memory guard stop that expansion. A feed starts as a map from file name to text,
 * is written to a temporary directory, read with read_gtfs and joined to a Feed with append_gtfs,
 * so both steps are exercised together. The tests then look at the first departures and the notes
 * left in the Feed, or at the text of the Error. Merging several feeds into one Feed needs a new
 * index for each, and a BuildMemory handed to both merges carries its charges over.
 */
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

// Expected times are seconds counted from 00:00:00, so 6 * hour is 06:00:00.
constexpr std::uint32_t hour = 3600;

// T1 (S1 arrives 07:55, departs 08:00; S2 08:10) and an ordinary trip T2.
FeedFiles template_feed(const std::string& frequencies) {
    // Only the two files set here differ from the small feed; its trips, stops and services stay
    // as they are.
    FeedFiles files = testing::small_feed();
    files["stop_times.txt"] =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "T1,07:55:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n"
        "T2,09:00:00,09:00:00,S1,1\nT2,09:10:00,09:10:00,S2,2\n";
    // Callers pass whole rows, each ending in a newline. A row that ends in a comma leaves
    // exact_times blank.
    files["frequencies.txt"] = "trip_id,start_time,end_time,headway_secs,exact_times\n" + frequencies;
    return files;
}

MergeLimits with_stop_time_budget(std::uint64_t budget) {
    MergeLimits limits;
    limits.stop_time_budget = budget;
    return limits;
}

// Notes from reading go straight into the Feed's own lists, while trips arrive through
// append_gtfs. The read budget is new on each call, so only the limits passed in can link one
// merge to the next. An Error from either step reaches the caller.
void merge_into(Feed& feed, FeedIndex index, const FeedFiles& files, const MergeLimits& limits) {
    TempDir dir;
    testing::write_feed_directory(dir / "feed", files);
    ReadBudget read_budget(max_build_bytes);
    FeedContent content = read_gtfs((dir / "feed").string(), index, feed.skipped_files, feed.dropped_row_notes,
                                    feed.blank_default_notes, read_budget);
    append_gtfs(feed, index, std::move(content.linked), std::move(content.frequencies), limits);
}

Feed merged(const FeedFiles& files, std::uint64_t budget = default_stop_time_budget) {
    Feed feed;
    merge_into(feed, 0, files, with_stop_time_budget(budget));
    return feed;
}

// Keeps the order of feed.trips, so comparing the result also checks how the runs are sorted.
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

// Hours keep counting past 23: 360000 s reads 100:00:00. A headway of 0 has to be printable too,
// since the note for such a skipped row quotes it.
TEST(DescribeWindow, ClockTextsDoNotWrapAtMidnight) {
    EXPECT_EQ(describe_window({"T", 21600, 32400, 600}), "row 06:00:00\u201309:00:00 every 600 s");
    EXPECT_EQ(describe_window({"T", 0, 100 * hour, 5}), "row 00:00:00\u2013100:00:00 every 5 s");
    EXPECT_EQ(describe_window({"T", 59, 3661, 0}), "row 00:00:59\u201301:01:01 every 0 s");
}

// The end is exclusive: 06:00 to 07:00 every 600 s gives six runs, the last at 06:50. The template
// departs at 08:00, so the first run moves every time back by 7200 s: the 07:55 arrival becomes
// 05:55 and the 08:10 stop becomes 06:10.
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

// The later window is listed first on purpose; its runs must still follow those at 06:00 and
// 06:05.
TEST(FrequencyExpansion, RunsOfSeveralRowsAreSortedByDeparture) {
    const Feed feed = merged(template_feed("T1,10:00:00,10:20:00,600,\nT1,06:00:00,06:10:00,300,\n"));
    EXPECT_EQ(first_departures(feed, "T1"),
              (std::vector<std::uint32_t>{6 * hour, 6 * hour + 300, 10 * hour, 10 * hour + 600}));
}

// Each case fixes the exact notes, their order, and how many T1 trips remain. A template whose
// rows all fail is left out with a closing note, while one usable row is enough to keep it.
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
    // Two cases break two rules at once to fix which is reported: a zero headway wins over a
    // zero-length window, and an untimed first stop wins over a zero headway. In the last case T1
    // has no rows, so it stays as one plain trip.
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
        // T2 has no frequency rows, so trouble with other trips must leave it in place exactly
        // once.
        EXPECT_EQ(first_departures(feed, "T2").size(), 1u);
        std::size_t runs = 0;
        for (const Trip& trip : feed.trips) runs += trip.trip_id == "T1";
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(FrequencyExpansion, ZeroLengthWindowGivesOneRunAndANote) {
    const Feed feed = merged(template_feed("T1,06:00:00,06:00:00,600,\nT1,07:00:00,07:00:00,600,\n"));
    EXPECT_EQ(first_departures(feed, "T1"), (std::vector<std::uint32_t>{6 * hour, 7 * hour}));
    // Both rows are folded into one entry for the trip with a count of 2, not noted one by one.
    EXPECT_EQ(feed.zero_length_windows, (std::vector<ZeroLengthWindows>{{"T1", 2, 0}}));
}

// The template arrives 300 s before it departs, so a run leaving at 00:00 would arrive at -300 s,
// which an unsigned time cannot hold. The run at 00:05 arrives at exactly 0 and must not be
// counted in the note.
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

    // The single run starts at minute 20 and would reach S2 at minute 30. With no run left, the
    // template itself is omitted and gets a second note.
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
    // The limit is inclusive: 12 stop times fit a budget of 12, and 11 is one too few.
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
    merge_into(two, 0, template_feed("T1,06:00:00,05:00:00,600,\nT1,06:00:00,07:00:00,600,\n"), with_stop_time_budget(12));
    merge_into(two, 1, files, with_stop_time_budget(12));
    EXPECT_EQ(first_departures(two, "T1").size(), 12u);
    // The second row adds 2 to the 12 already used.
    EXPECT_THROW(merged(template_feed("T1,06:00:00,07:00:00,600,\nT1,09:00:00,09:00:00,60,\n"), 13), Error);
}

TEST(FrequencyExpansion, HugeHeadwaysNeverOverflow) {
    // 2^32 - 1 seconds every 2^32 - 1 s: one run, no overflow in the count.
    const Feed feed = merged(template_feed("T1,00:00:00,1193046:28:15,4294967295,\n"));
    EXPECT_EQ(first_departures(feed, "T1"), (std::vector<std::uint32_t>{0}));
    // One run per second makes 4294967295 runs, or 8589934590 stop times with two stops each. That
    // product also needs 64 bits, or the budget check would see a wrapped number.
    EXPECT_THROW(merged(template_feed("T1,00:00:00,1193046:28:15,1,\n")), Error);
}

// Gives the Error's text, or "<merged>" when nothing was thrown, so both outcomes fit one string
// comparison. The Feed is taken by value because only the message matters afterwards, and its
// feed_count serves as the index of the feed being added.
std::string merge_failure(const FeedFiles& files, const MergeLimits& limits, Feed feed = {}) {
    try {
        merge_into(feed, static_cast<FeedIndex>(feed.feed_count), files, limits);
    } catch (const Error& error) {
        return error.what();
    }
    return "<merged>";
}

TEST(BuildMemory, TheFeedsOwnBudgetComesFirstThenTheMemoryOfAllFeeds) {
    // T1: 6 runs of 2 stop times; T2 plain, after T1 in trip_id order.
    const FeedFiles files = template_feed("T1,06:00:00,07:00:00,600,\n");
    // Cost charged for one trip of two stop times. Every trip here has two, so limits can be
    // written as multiples of it.
    const std::uint64_t run = trip_bytes(2);
    const std::string own_budget =
        "expanding frequencies.txt would create more than 11 stop times (reached at trip 'T1')";
    const auto build_memory = [](std::uint64_t limit) {
        return "could not read GTFS feed 'b': expanding frequencies.txt would bring the trips of all feeds past " +
               std::to_string(limit) + " bytes of memory (reached at trip 'T1')";
    };
    struct Case {
        const char* name;
        std::uint64_t stop_times;
        std::uint64_t memory;
        std::string expected;
    };
    // The limits sit one byte apart, at 6 * run - 1 and 6 * run, to show that reaching the limit
    // exactly is allowed. In the last case T2 takes the total to 7 * run, past the limit, yet the
    // merge succeeds because only expansion is refused.
    const std::vector<Case> cases = {
        {"both passed: the feed's own budget speaks", 11, 1, own_budget},
        {"one byte short for the row's runs", 12, 6 * run - 1, build_memory(6 * run - 1)},
        {"exactly enough: the plain trip after it is charged, never refused", 12, 6 * run, "<merged>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildMemory memory(c.memory);
        EXPECT_EQ(merge_failure(files, MergeLimits{c.stop_times, &memory, "b"}), c.expected);
    }

    // One guard over two feeds, each within its own budget: the first
    // leaves 7 trips charged (its runs and T2).
    for (const std::uint64_t spare : {0, 1}) {
        // The first feed charges 7 trips and the second needs 6 more for its runs, so 13 * run is
        // the smallest limit that lets both merge. A spare of 0 leaves it one byte short and a
        // spare of 1 meets it.
        BuildMemory memory(13 * run - 1 + spare);
        Feed feed;
        merge_into(feed, 0, files, MergeLimits{12, &memory, "a"});
        // Set by hand so that merge_failure gives the second feed index 1.
        feed.feed_count = 1;
        EXPECT_EQ(merge_failure(files, MergeLimits{12, &memory, "b"}, std::move(feed)),
                  spare == 1 ? "<merged>" : build_memory(13 * run - 1));
    }
}

TEST(BuildMemory, ForBuildIsAQuarterOfTheMemoryTheProcessCanGet) {
    EXPECT_EQ(BuildMemory::for_build().limit(), memory_ceiling() / 4);
    BuildMemory memory(10);
    // Charging never refuses, even far past the limit of 10. With the total at the largest 64-bit
    // value, adding 1 would wrap to 0 and seem to fit, so fits has to avoid that sum. A request
    // for 0 bytes still fits.
    memory.charge(std::uint64_t(-1));
    EXPECT_FALSE(memory.fits(1));
    EXPECT_TRUE(memory.fits(0));
}

TEST(FrequencyExpansion, RunsStandWhereTheirTemplateWouldInAListSizedOnce) {
    // Plain trips and runs in trip_id order; the Feed's list is reserved for
    // all of them before the first is appended.
    FeedFiles files = template_feed("T1,06:00:00,07:00:00,600,\nT1,09:00:00,09:20:00,600,\n");
    const Feed feed = merged(files);
    EXPECT_EQ(first_departures(feed, "T1").size(), 8u);
    ASSERT_EQ(feed.trips.size(), 9u);
    // Six and two runs plus T2 make 9. Growing the list while appending would usually leave spare
    // capacity, so an exact match shows the one reservation. The check relies on merged returning
    // the Feed without copying its list.
    EXPECT_EQ(feed.trips.capacity(), 9u);
    EXPECT_EQ(feed.trips.back().trip_id.str(), "T2");
}

}  // namespace
}  // namespace tarnio::gtfs::read
