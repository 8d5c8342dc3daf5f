#pragma once
// Merging one linked feed into the Feed: records ordered by identifier and
// tagged with the feed index, references resolved to indices, wheelchair
// values inherited from parent stations, and frequency-based trips
// expanded into one trip per run.
#include <cstdint>
#include <string>
#include <vector>

#include "model/feed.h"
#include "read/link.h"
#include "read/records.h"

namespace tarnio::gtfs::read {

// The most stop times the frequency runs of one feed may add.
inline constexpr std::uint64_t default_stop_time_budget = 100'000'000;

// What one build may hold over all its feeds, frequency runs included:
// about 50 bytes per stop time and 300 per trip once built, so a build
// within both stays well inside the memory of a 24 GiB machine.
inline constexpr std::uint64_t build_stop_time_budget = 100'000'000;
inline constexpr std::uint64_t build_trip_budget = 10'000'000;

// The trips and stop times a feed adds once merged, counted before any run
// is built: each trip with its stop times, a frequency template replaced by
// the runs of its rows (rows that give no run left out; runs a clock
// overflow would drop still counted).
struct MergedSize {
    std::uint64_t trips = 0;
    std::uint64_t stop_times = 0;
    // The first template, in trips.txt order, from which frequency runs
    // are counted, and the totals before any run was: where a budget that
    // the plain trips fit is passed.
    std::string first_template;
    std::uint64_t plain_trips = 0;
    std::uint64_t plain_stop_times = 0;
};
MergedSize merged_size(const LinkedFeed& linked, const std::vector<FrequencyRow>& frequencies);

// What one frequencies.txt row expanded into.
struct RowRuns {
    std::vector<Trip> runs;
    // Kept runs with some time raised to 00:00:00.
    std::uint32_t clamped = 0;
    // Runs left out because a time would pass the 32-bit clock.
    std::uint32_t dropped = 0;
};

// "row 06:00:00–09:00:00 every 600 s": the row's window in notes.
std::string describe_window(const FrequencyRow& row);

// Appends the feed as feed number `feed_index`. Throws Error (UnknownRoute,
// or FrequencyExpansionTooLarge naming `stop_time_budget` as the limit); on
// failure `feed` holds part of this feed and is to be discarded.
void append_gtfs(Feed& feed, FeedIndex feed_index, LinkedFeed linked, std::vector<FrequencyRow> frequencies,
                 std::uint64_t stop_time_budget = default_stop_time_budget);

}  // namespace tarnio::gtfs::read
