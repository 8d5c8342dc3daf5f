#include "ultra/source_order.h"

#include <algorithm>

#include "ultra/departures.h"

namespace tarnio::ultra {

std::vector<std::size_t> sources_busiest_first(const tbtr::SlotTable& slots, std::span<const StopIdx> stations,
                                               std::uint32_t min_departure, std::uint32_t max_departure) {
    // Per station, the trips leaving its stops in the window, at every
    // position but a pattern's last.
    std::vector<std::uint64_t> leaving(stations.size(), 0);
    const Timetable& timetable = slots.timetable();
    const auto lane_pattern = slots.view().lane_pattern();
    const auto stop_offsets = timetable.pattern_stop_offsets();
    const auto pattern_stops = timetable.pattern_stops();
    for (std::uint32_t lane = 0; lane < lane_pattern.size(); ++lane) {
        const std::size_t pattern = lane_pattern[lane].index();
        const std::uint32_t first = stop_offsets[pattern];
        const std::uint32_t length = stop_offsets[pattern + 1] - first;
        for (StopPosition position = 0; position + 1U < length; ++position) {
            const StopIdx stop = pattern_stops[first + position];
            const SlotRange within = slots_departing_within(slots, lane, position, 0, min_departure, max_departure);
            leaving[stations[stop.index()].index()] += within.end - within.begin;
        }
    }
    std::vector<std::size_t> sources;
    for (std::size_t stop = 0; stop < stations.size(); ++stop)
        if (stations[stop].index() == stop) sources.push_back(stop);
    std::stable_sort(sources.begin(), sources.end(),
                     [&](std::size_t a, std::size_t b) { return leaving[a] > leaving[b]; });
    return sources;
}

}  // namespace tarnio::ultra
