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

inline void sort_unique(std::vector<StopIdx>& stops) {
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
}

// The stop of a boarding point.
inline StopIdx boarding_stop(const tbtr::SlotTable& slots, const Boarding& boarding) {
    const Timetable& timetable = slots.timetable();
    const PatternIdx pattern = slots.view().lane_pattern()[boarding.lane];
    return timetable.pattern_stops()[timetable.pattern_stop_offsets()[pattern.index()] + boarding.position];
}

// Calls visit(lane, position, stop) for every lane of the view, in lane
// order, and every position of its pattern but the last (where nothing is
// boarded), in order, with the stop there.
template <class Visit>
void for_each_boarding_position(const tbtr::SlotTable& slots, Visit&& visit) {
    const Timetable& timetable = slots.timetable();
    const auto lane_pattern = slots.view().lane_pattern();
    const auto stop_offsets = timetable.pattern_stop_offsets();
    const auto pattern_stops = timetable.pattern_stops();
    for (std::uint32_t lane = 0; lane < lane_pattern.size(); ++lane) {
        const std::size_t pattern = lane_pattern[lane].index();
        const std::uint32_t first = stop_offsets[pattern];
        const std::uint32_t length = stop_offsets[pattern + 1] - first;
        for (StopPosition position = 0; position + 1U < length; ++position)
            visit(lane, position, pattern_stops[first + position]);
    }
}

// Calls visit(lane, position) for each lane (today's, then the overnight
// one) of every pattern that serves `stop`, with the stop's position on it.
template <class Visit>
void for_each_lane_at(const tbtr::SlotTable& slots, StopIdx stop, Visit&& visit) {
    const Timetable& timetable = slots.timetable();
    const auto stop_pattern_offsets = timetable.stop_pattern_offsets();
    const auto stop_patterns = timetable.stop_patterns();
    const auto pattern_lanes = slots.view().pattern_lanes();
    for (std::uint32_t i = stop_pattern_offsets[stop.index()]; i < stop_pattern_offsets[stop.index() + 1]; ++i) {
        const PatternStop occurrence = stop_patterns[i];
        const tbtr::PatternLanes& lanes = pattern_lanes[occurrence.pattern.index()];
        for (const auto& lane : {lanes.today, lanes.overnight})
            if (lane) visit(*lane, occurrence.position);
    }
}

}  // namespace tarnio::ultra
