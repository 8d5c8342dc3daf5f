/*
 * Folds each origin's rides against its walking transfers into one edge list, and notes the
 * network metres of the rides that become edges. Every row is first sorted and rid of repeated
 * targets, then handed to the shared fold, whose two callbacks write the walking and the ride
 * edges.
 */
#include "mode_transfers/carriage_merge.h"

#include <algorithm>
#include <span>

#include "mode_transfers/walking_fold.h"
#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::mode_transfers {
namespace {

// The row by ascending target, one ride per target: the strictly faster,
// the first on equal seconds.
void index_by_target(const std::vector<RentalEdge>& row, std::vector<RentalEdge>& indexed) {
    // The buffer is refilled for each origin and keeps its capacity.
    indexed.assign(row.begin(), row.end());
    std::stable_sort(indexed.begin(), indexed.end(), [](const RentalEdge& a, const RentalEdge& b) {
        return a.stop < b.stop || (a.stop == b.stop && a.seconds < b.seconds);
    });
    // Unique keeps the first of each run, which the sort made the fastest: rides to stop 4 of 300
    // and 240 seconds leave the one of 240.
    indexed.erase(std::unique(indexed.begin(), indexed.end(),
                              [](const RentalEdge& a, const RentalEdge& b) { return a.stop == b.stop; }),
                  indexed.end());
}

}  // namespace

CarriageTransfers merge_carriage_transfers(const Transfers& walking, const RentalRows& rows,
                                           std::uint32_t stop_count) {
    require(rows.size() == stop_count, "ride rows must cover every stop");
    const std::atomic<bool>* const stop = current_stop_flag();
    CarriageTransfers merged;
    // Every edge comes from one walk or one ride, so their sum is enough room.
    std::size_t most_edges = walking.transfers().size();
    for (const auto& row : rows) most_edges += row.size();
    merged.edges.reserve(most_edges);
    std::vector<RentalEdge> indexed;
    for (std::uint32_t o = 0; o < stop_count; ++o) {
        stop_if_raised(stop);
        const StopIdx origin(o);
        index_by_target(rows[o], indexed);
        fold_against_walking(
            walking.edges_from(origin), std::span<const RentalEdge>(indexed),
            [&](const Transfer& walk) { merged.edges.push_back({origin, walk.target, walk.seconds, walk.meters}); },
            [&](const RentalEdge& ride) {
                merged.edges.push_back({origin, ride.stop, ride.seconds, ride.total_m});
                // A target occurs once in the indexed row, so no ride overwrites another's metres.
                merged.rides[{origin, ride.stop}] = ride.network_m;
            });
    }
    return merged;
}

}  // namespace tarnio::mode_transfers
