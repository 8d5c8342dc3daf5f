#pragma once
// Small pieces both shortcut searches use per departure.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "routers/tbtr/slots.h"
#include "ultra/departures.h"

namespace tarnio::ultra {

// A (from, to) pair as one key of the per-source set of emitted pairs.
inline std::uint64_t pair_key(std::uint32_t from, std::uint32_t to) { return (std::uint64_t{from} << 32) | to; }

inline void sort_unique(std::vector<std::uint32_t>& stops) {
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
}

// The stop of a boarding point.
inline StopIdx boarding_stop(const tbtr::SlotTable& slots, const Boarding& boarding) {
    const Timetable& timetable = slots.timetable();
    const PatternIdx pattern = slots.view().lane_pattern()[boarding.lane];
    return timetable.pattern_stops()[timetable.pattern_stop_offsets()[pattern.index()] + boarding.position];
}

}  // namespace tarnio::ultra
