/*
 * Ranks station representatives by how many trips leave their stops in the window. It first sums
 * the slots per station, then collects the representatives and sorts them by that sum.
 */
#include "ultra/source_order.h"

#include <algorithm>

#include "ultra/departures.h"
#include "ultra/search_support.h"

namespace tarnio::ultra {

std::vector<std::size_t> sources_busiest_first(const tbtr::SlotTable& slots, std::span<const StopIdx> stations,
                                               std::uint32_t min_departure, std::uint32_t max_departure) {
    // Per station, the trips leaving its stops in the window, at every
    // position but a pattern's last.
    std::vector<std::uint64_t> leaving(stations.size(), 0);
    for_each_boarding_position(slots, [&](std::uint32_t lane, StopPosition position, StopIdx stop) {
        const SlotRange within = slots_departing_within(slots, lane, position, 0, min_departure, max_departure);
        // Counts go to the representative's entry, so other stops stay at 0.
        leaving[stations[stop.index()].index()] += within.end - within.begin;
    });
    std::vector<std::size_t> sources;
    for (std::size_t stop = 0; stop < stations.size(); ++stop)
        if (stations[stop].index() == stop) sources.push_back(stop);
    // The input ascends by stop, so stability settles ties: counts 5, 9, 5 for stops 0, 1, 2 give
    // 1, 0, 2.
    std::stable_sort(sources.begin(), sources.end(),
                     [&](std::size_t a, std::size_t b) { return leaving[a] > leaving[b]; });
    return sources;
}

}  // namespace tarnio::ultra
