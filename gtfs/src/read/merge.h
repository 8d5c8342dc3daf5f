#pragma once
// Merging one linked feed into the Feed: records ordered by identifier and
// tagged with the feed index, references resolved to indices, wheelchair
// values inherited from parent stations, and frequency-based trips
// expanded into one trip per run.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed.h"
#include "read/link.h"
#include "read/records.h"
#include "support/memory.h"

namespace tarnio::gtfs::read {

// The most stop times the frequency runs of one feed may add.
inline constexpr std::uint64_t default_stop_time_budget = 100'000'000;

// The memory one trip takes in the Feed: its record and its stop times.
constexpr std::uint64_t trip_bytes(std::uint64_t stop_times) {
    return sizeof(Trip) + stop_times * sizeof(model::StopTime);
}

// What the trips of one build may take in memory over all its feeds,
// frequency runs included. Each feed's runs are held to its own stop-time
// budget first; this second guard keeps several feeds, each within its
// own budget, from asking together for more memory than the process can
// get. It is sized in bytes, so a trip costs what it takes: many short
// runs and a few long ones are alike to it.
class BuildMemory {
public:
    explicit BuildMemory(std::uint64_t limit) noexcept : limit_(limit) {}
    // A quarter of the memory the process can get (memory_ceiling()): the
    // timetable and the indexes built from the trips need room beside them.
    static BuildMemory for_build() noexcept;

    std::uint64_t limit() const noexcept { return limit_; }
    bool fits(std::uint64_t bytes) const noexcept { return bytes <= limit_ - std::min(used_, limit_); }
    void charge(std::uint64_t bytes) noexcept { used_ = saturating_add(used_, bytes); }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

// The limits one call of append_gtfs works within.
struct MergeLimits {
    // The stop times the frequency runs of this feed may add.
    std::uint64_t stop_time_budget = default_stop_time_budget;
    // Shared by the calls for all feeds of a build; none for a feed merged
    // on its own.
    BuildMemory* build_memory = nullptr;
    // The feed's path, named when the build's memory runs out.
    std::string_view path;
};

// What one frequencies.txt row expanded into. The kept runs are appended
// to the Feed's trips as they are built: a list of its own would hold a
// large row's runs twice.
struct RowRuns {
    std::size_t kept = 0;
    // Kept runs with some time raised to 00:00:00.
    std::uint32_t clamped = 0;
    // Runs left out because a time would pass the 32-bit clock.
    std::uint32_t dropped = 0;
};

// "row 06:00:00–09:00:00 every 600 s": the row's window in notes.
std::string describe_window(const FrequencyRow& row);

// Appends the feed as feed number `feed_index`. Throws Error: UnknownRoute;
// FrequencyExpansionTooLarge naming the stop-time budget as the limit; or,
// for a row within that budget whose runs the build's memory cannot take,
// BuildTooLarge naming the path. On failure `feed` holds part of this feed
// and is to be discarded.
void append_gtfs(Feed& feed, FeedIndex feed_index, LinkedFeed linked, std::vector<FrequencyRow> frequencies,
                 const MergeLimits& limits = {});

}  // namespace tarnio::gtfs::read
