#pragma once
// Table recovery: routing tables whose strict parse failed are read again
// row by row, keeping what converts. Runs once per feed inside read_gtfs,
// after the colour-column rewrite and the missing-agency handling and
// before linking.
#include <vector>

#include "model/feed.h"
#include "read/raw_feed.h"
#include "read/source.h"

namespace tarnio::gtfs::read {

// Repairs, in place, the routing tables of `raw` that failed with the CSV
// error kind, and appends its notes. Never fails: a table it cannot repair
// keeps its error.
void recover_tables(RawFeed& raw, const Source& source, FeedIndex feed, std::vector<DroppedRows>& dropped_rows,
                    std::vector<BlankDefaults>& blank_defaults);

}  // namespace tarnio::gtfs::read
