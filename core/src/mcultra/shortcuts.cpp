#include "mcultra/shortcuts.h"

#include <optional>

#include "mcultra/cleaner_slots.h"
#include "mcultra/onward_steps.h"
#include "mcultra/search.h"
#include "mcultra/stations.h"
#include "mcultra/walk_deadlines.h"
#include "support/parallel.h"
#include "ultra/shortcuts.h"
#include "ultra/source_order.h"
#include "ultra/walk_steps.h"

namespace tarnio::mcultra {

std::vector<Shortcut> compute_mcultra_shortcuts(const tbtr::DayView& view, const Timetable& timetable,
                                                const Transfers& footpaths, const geometry::TripGeometry& distances,
                                                std::span<const double> factors, std::uint32_t min_departure,
                                                std::uint32_t max_departure) {
    const std::uint32_t stop_count = timetable.stop_count();
    const std::vector<StopIdx> station = zero_walk_stations(footpaths, stop_count);
    const CleanerSlots cleaner(view, timetable, factors);
    const ultra::WalkSteps walk_steps(footpaths);
    const OnwardSteps steps(walk_steps, footpaths);
    const WalkBackSteps back(footpaths);
    const std::vector<std::size_t> sources =
        ultra::sources_busiest_first(cleaner.slots(), station, min_departure, max_departure);
    auto per_source = map_in_order_with_state(
        stop_count, sources, [&] { return std::optional<Search>(); },
        [&](std::optional<Search>& search, std::size_t stop) -> std::vector<Shortcut> {
            if (!search) search.emplace(cleaner, steps, back, footpaths, distances, station, stop_count);
            return search->run(StopIdx(static_cast<std::uint32_t>(stop)), min_departure, max_departure);
        });
    return ultra::merge_shortcut_lists(std::move(per_source), true);
}

}  // namespace tarnio::mcultra
