#include "mcultra/shortcuts.h"

#include <optional>

#include <fmt/format.h>

#include "mcultra/cleaner_slots.h"
#include "mcultra/onward_steps.h"
#include "mcultra/search.h"
#include "mcultra/stations.h"
#include "mcultra/walk_deadlines.h"
#include "support/memory.h"
#include "support/parallel.h"
#include "ultra/shortcuts.h"
#include "ultra/source_order.h"
#include "ultra/walk_steps.h"

namespace tarnio::mcultra {
namespace {

// The bytes an edge takes in the walk structures besides their step bits:
// the turned-around set (its record, walk and the edge it is built from),
// and in each direction the steps (a step, metres, the covered run, the
// copy sorted by seconds they are built from) and an offset into the bits.
constexpr std::uint64_t WALK_EDGE_BYTES =
    sizeof(Transfer) + 2 * sizeof(std::uint32_t) + sizeof(TransferEdge) +
    2 * (2 * sizeof(std::uint32_t) + sizeof(double) + sizeof(std::uint32_t) + sizeof(Transfer) + sizeof(std::uint32_t));

// The words of the onward steps of the turned-around footpaths: per edge
// s -> u, turned u -> s, one bit per edge into s.
std::uint64_t turned_step_words(const Transfers& footpaths) {
    std::vector<std::uint64_t> into(footpaths.stop_count(), 0);
    for (const Transfer& edge : footpaths.transfers())
        if (edge.target.value() < into.size()) ++into[edge.target.index()];
    std::uint64_t words = 0;
    for (std::uint32_t s = 0; s < footpaths.stop_count(); ++s)
        words += footpaths.edges_from(StopIdx(s)).size() * ((into[s] + 63) / 64);
    return words;
}

// What the search's walk structures take for `footpaths` (WalkSteps,
// OnwardSteps and the turned-around set with both of its own). The step
// bits grow with the edges times the degree, so footpaths bounded only by
// a huge walking time ask for far more than the footpaths themselves.
std::uint64_t walk_structure_bytes(const Transfers& footpaths) {
    const std::uint64_t words = saturating_add(onward_step_words(footpaths), turned_step_words(footpaths));
    return saturating_add(saturating_mul(footpaths.transfers().size(), WALK_EDGE_BYTES),
                          saturating_mul(words, sizeof(std::uint64_t)));
}

}  // namespace

std::vector<Shortcut> compute_mcultra_shortcuts(const tbtr::DayView& view, const Timetable& timetable,
                                                const Transfers& footpaths, const geometry::TripGeometry& distances,
                                                std::span<const double> factors, std::uint32_t min_departure,
                                                std::uint32_t max_departure) {
    const std::uint32_t stop_count = timetable.stop_count();
    require_memory(walk_structure_bytes(footpaths),
                   fmt::format("the shortcut search's walks over {} footpaths between {} stops",
                               footpaths.transfers().size(), footpaths.stop_count()));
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
