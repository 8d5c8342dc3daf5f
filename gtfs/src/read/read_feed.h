#pragma once
// Reading GTFS feeds from directories or ZIP archives into one Feed.
// Tables routing needs are strict (and repaired row by row when they fail),
// tables it does not use are skipped with a note when they fail, and
// everything else that fails stops the read with an Error naming the feed.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed.h"
#include "read/link.h"
#include "read/records.h"
#include "read/source.h"

namespace tarnio::gtfs::read {

struct FeedContent {
    LinkedFeed linked;
    // frequencies.txt in file order; empty when the feed has none.
    std::vector<FrequencyRow> frequencies;
};

// Reads the feed at `path` (a directory, symbolic links followed, or a ZIP
// archive) as feed number `feed_index`, appending its notes to the three
// lists and charging to `budget` the memory its files take once read.
// Throws Error of the Gtfs variant.
FeedContent read_gtfs(std::string_view path, FeedIndex feed_index, std::vector<SkippedFile>& skipped_files,
                      std::vector<DroppedRows>& dropped_row_notes, std::vector<BlankDefaults>& blank_default_notes,
                      ReadBudget& budget);

}  // namespace tarnio::gtfs::read

namespace tarnio::gtfs {

// Reads and merges the feeds in order, feed k being paths[k]: each feed is
// merged before the next is read. A reading failure throws Error::FeedRead
// naming the path; merge errors are thrown as they are, but for a feed's
// frequency runs past its own stop-time budget, thrown as Error::FeedMerge
// naming the feed's index and path. The frequency runs
// of each feed are held to its own stop-time budget, then those of all
// feeds together to the build's memory (Error::BuildTooLarge naming the
// feed that passed it); the files of all feeds share one read budget. More
// than 65,535 paths (feed indices are 16-bit) throw ValueError. No paths
// give an empty Feed.
Feed feed_from_paths(std::span<const std::string> paths);

}  // namespace tarnio::gtfs
