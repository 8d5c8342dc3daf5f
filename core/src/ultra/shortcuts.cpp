/*
 * Builds the shortcut set by running one search per station representative and merging what they
 * find into a single sorted list. The station map, slot table and walk steps are built once and
 * shared read-only, while each worker state holds a Search of its own. The per-source lists meet
 * only in the final merge.
 */
#include "ultra/shortcuts.h"

#include <algorithm>
#include <optional>

#include "routers/tbtr/slots.h"
#include "support/parallel.h"
#include "ultra/search.h"
#include "ultra/source_order.h"
#include "ultra/stations.h"
#include "ultra/walk_steps.h"

namespace tarnio::ultra {

std::vector<Shortcut> merge_shortcut_lists(std::vector<std::vector<Shortcut>> per_source, bool by_seconds) {
    std::vector<Shortcut> all;
    std::size_t total = 0;
    for (const auto& list : per_source) total += list.size();
    all.reserve(total);
    for (auto& list : per_source) all.insert(all.end(), list.begin(), list.end());
    // Stability decides which duplicate survives. If an earlier list holds (1, 2, 30 s) and a
    // later one (1, 2, 20 s), the pair keeps 30 s without `by_seconds` and 20 s with it.
    std::stable_sort(all.begin(), all.end(), [by_seconds](const Shortcut& a, const Shortcut& b) {
        if (a.from != b.from) return a.from < b.from;
        if (a.to != b.to) return a.to < b.to;
        return by_seconds && a.seconds < b.seconds;
    });
    // std::unique drops only neighbours, so this relies on the sort having brought equal pairs
    // together.
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Shortcut& a, const Shortcut& b) { return a.from == b.from && a.to == b.to; }),
              all.end());
    return all;
}

std::vector<Shortcut> compute_shortcuts(const tbtr::DayView& view, const Timetable& timetable,
                                        const Transfers& footpaths, std::uint32_t min_departure,
                                        std::uint32_t max_departure) {
    const std::uint32_t stop_count = timetable.stop_count();
    const std::vector<StopIdx> station = stations(footpaths, stop_count);
    const tbtr::SlotTable slots(view, timetable);
    const WalkSteps steps(footpaths);
    const std::vector<std::size_t> sources = sources_busiest_first(slots, station, min_departure, max_departure);
    // The state starts empty, so a Search is constructed at the first source a state handles and
    // reused for the later ones.
    auto per_source = map_in_order_with_state(
        stop_count, sources, [&] { return std::optional<Search>(); },
        [&](std::optional<Search>& search, std::size_t stop) -> std::vector<Shortcut> {
            if (!search) search.emplace(slots, steps, footpaths, station, stop_count);
            return search->run(StopIdx(static_cast<std::uint32_t>(stop)), min_departure, max_departure);
        });
    return merge_shortcut_lists(std::move(per_source), false);
}

}  // namespace tarnio::ultra
