#pragma once
// What every shortcut search needs of the footpath graph before it starts:
// which stops form one station, and how far each stop is on foot.
#include <cstdint>
#include <vector>

#include "timetable/ids.h"
#include "transfers/transfers.h"

namespace tarnio::ultra {

// Entry i is the representative of stop i's station: the smallest stop of
// the group joined by 0-second footpaths present in both directions. A
// one-way 0-second footpath, or any footpath of a second or more, joins
// nothing; a stop without such footpaths is its own station.
std::vector<StopIdx> stations(const Transfers& footpaths, std::uint32_t stop_count);

// Walking seconds from `source` to every stop over chains of footpaths
// without any bound (4294967295 where no chain leads).
std::vector<std::uint32_t> walk_from(const Transfers& footpaths, StopIdx source, std::uint32_t stop_count);

// The same into reusable storage: `walk` is resized to stop_count, `heap`
// is scratch.
struct WalkHeapEntry {
    std::uint32_t seconds;
    std::uint32_t stop;
};
void walk_from_into(const Transfers& footpaths, StopIdx source, std::uint32_t stop_count,
                    std::vector<std::uint32_t>& walk, std::vector<WalkHeapEntry>& heap);

}  // namespace tarnio::ultra
