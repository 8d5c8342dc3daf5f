#include "read/recovery.h"

namespace tarnio::gtfs::read {

// Nothing is repaired yet: every failing table keeps its strict error.
void recover_tables(RawFeed&, const Source&, FeedIndex, std::vector<DroppedRows>&, std::vector<BlankDefaults>&) {}

}  // namespace tarnio::gtfs::read
