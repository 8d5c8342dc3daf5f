/*
 * Runs one carriage search per request and reduces its two planes to one travel time per
 * destination. Egress stops are checked before any search starts, because fold_egress indexes the
 * best rows without a bounds check. The search in a worker's slot is reused between origins, so
 * each origin's results are folded into its row before the next run.
 */
#include "routers/carriage/matrix.h"

#include <optional>

#include "routers/drivers/batch.h"
#include "routers/time_sums.h"

namespace tarnio::carriage {

drivers::FlatRows carriage_time_rows(const CarriageQuery& query, std::span<const CarriageRequest> requests,
                                     std::span<const PlaneEgress> destinations, ProgressSink* progress) {
    const std::uint32_t stop_count = query.timetable->stop_count();
    for (const PlaneEgress& destination : destinations)
        for (const auto* rows : {&destination.carrying, &destination.free})
            for (const StopWalk& row : *rows) require(row.stop.value() < stop_count, "egress stop outside the timetable");
    return drivers::fixed_width_rows(
        requests.size(), destinations.size(), progress, [] { return std::optional<CarriageSearch>(); },
        [&](std::optional<CarriageSearch>& slot, std::size_t i, std::span<std::uint32_t> row) {
            // A search's row count is fixed by max_transfers when it is built and run() requires
            // the same number, so only a matching search is reused.
            const CarriageRequest& request = requests[i];
            // run() resets the planes through the cells they wrote.
            CarriageSearch& search = drivers::prepared_state(
                slot, slot && slot->max_transfers() == request.max_transfers,
                [&](std::optional<CarriageSearch>& made) { made.emplace(stop_count, request.max_transfers); },
                [](CarriageSearch&) {});
            search.run(query, request);
            const auto carrying = search.last_best_row(PlaneIndex::Carrying);
            const auto free = search.last_best_row(PlaneIndex::Free);
            for (std::size_t d = 0; d < destinations.size(); ++d) {
                // One candidate spans both folds: Free replaces Carrying only when strictly
                // earlier.
                EgressCandidate best;
                fold_egress(carrying, destinations[d].carrying, PlaneIndex::Carrying, best);
                fold_egress(free, destinations[d].free, PlaneIndex::Free, best);
                // No arrival must stay the sentinel instead of being subtracted from; arrival
                // 30600 with departure 28800 gives 1800.
                row[d] = best.arrival == UNREACHED_TIME ? UNREACHED_TIME
                                                        : floored_difference(best.arrival, request.departure);
            }
        });
}

}  // namespace tarnio::carriage
