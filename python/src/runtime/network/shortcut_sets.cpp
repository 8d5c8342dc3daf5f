/*
 * Computes shortcut sets in three steps: derive stop-to-stop walks from the street graph, search
 * them together with the timetable, and repackage the shortcuts found as transfers. Both public
 * functions share the first and last steps and differ in the search, the McULTRA one also taking
 * trip distances and factors. The intermediate walks are local to each call, so only the
 * repackaged set leaves it.
 */
#include "runtime/network/shortcut_sets.h"

#include <vector>

#include "mcultra/shortcuts.h"
#include "routers/tbtr/view.h"
#include "ultra/shortcuts.h"

namespace tarnio::network {
namespace {

// Sized by the timetable's stop count, as is the final set, so both use the same stop numbering.
Transfers walking_graph(const Timetable& timetable, const graph::StreetNetwork& streets, const ShortcutWalks& walks) {
    const std::vector<graph::StopTransfer> walked = streets.stop_transfers(walks.speed_mps, walks.max_transfer_time);
    std::vector<TransferEdge> edges;
    edges.reserve(walked.size());
    for (const graph::StopTransfer& w : walked) edges.push_back({w.from, w.to, w.seconds, w.meters});
    return Transfers::from_edges(timetable.stop_count(), edges);
}

Transfers as_footpath_set(const Timetable& timetable, const std::vector<Shortcut>& shortcuts) {
    Transfers set = Transfers::from_edges(timetable.stop_count(), shortcut_edges(shortcuts));
    // Shortcuts A to B and B to C do not imply one from A to C, so the set must not be treated as
    // transitively closed.
    set.set_transitive(false);
    set.set_walks_between_rides(true);
    return set;
}

}  // namespace

Transfers ultra_shortcut_set(const Timetable& timetable, const graph::StreetNetwork& streets,
                             const ShortcutWalks& walks) {
    const Transfers footpaths = walking_graph(timetable, streets, walks);
    const tbtr::DayView view = tbtr::DayView::universal(timetable);
    // The departure window bounds the search only; the walks were already limited by speed and
    // longest transfer time.
    return as_footpath_set(timetable, ultra::compute_shortcuts(view, timetable, footpaths, walks.min_departure,
                                                               walks.max_departure));
}

Transfers mcultra_shortcut_set(const Timetable& timetable, const graph::StreetNetwork& streets,
                               const ShortcutWalks& walks, const geometry::TripGeometry& distances,
                               std::span<const double> factors) {
    const Transfers footpaths = walking_graph(timetable, streets, walks);
    const tbtr::DayView view = tbtr::DayView::universal(timetable);
    return as_footpath_set(timetable, mcultra::compute_mcultra_shortcuts(view, timetable, footpaths, distances,
                                                                         factors, walks.min_departure,
                                                                         walks.max_departure));
}

}  // namespace tarnio::network
