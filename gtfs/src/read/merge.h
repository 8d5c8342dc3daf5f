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
