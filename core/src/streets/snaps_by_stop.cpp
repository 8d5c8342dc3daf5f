/*
 * Groups links by sorting indices and then cutting the sorted run wherever the stop changes.
 */
#include "streets/snaps_by_stop.h"

#include <algorithm>

namespace tarnio::graph {

SnapsByStop group_links_by_stop(std::span<const StoredLink> links) {
    std::vector<std::uint32_t> order(links.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stability keeps each stop's links in stored order. Stops 7, 3, 7 give order 1, 0, 2, then
    // stops 3, 7 and offsets 0, 1, 3.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return links[a].stop < links[b].stop; });
    SnapsByStop grouped;
    grouped.snaps.reserve(links.size());
    for (const std::uint32_t i : order) {
        if (!grouped.stops.empty() && grouped.stops.back() != links[i].stop)
            grouped.offsets.push_back(static_cast<std::uint32_t>(grouped.snaps.size()));
        if (grouped.stops.empty() || grouped.stops.back() != links[i].stop) grouped.stops.push_back(links[i].stop);
        grouped.snaps.push_back(snap_of(links[i]));
    }
    // Closes the last stop's range; with no links, offsets keeps just its initial 0.
    if (!grouped.stops.empty()) grouped.offsets.push_back(static_cast<std::uint32_t>(grouped.snaps.size()));
    return grouped;
}

}  // namespace tarnio::graph
