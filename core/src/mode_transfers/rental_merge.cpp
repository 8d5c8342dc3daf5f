/*
 * Finds, from each origin, the quickest way to every stop that takes exactly one ride with at most
 * one walking transfer before it and one after, and merges these movements with the plain walking
 * transfers. PhaseSearch runs the search for one origin, merge_mode_transfers runs it for all
 * origins in parallel, and the fold then writes edges, with a token for each edge that contains a
 * ride. Memory is checked while the movements grow and again before the fold. pure_mode_transfers
 * skips both search and walking and turns the rides directly into edges and tokens.
 */
#include "mode_transfers/rental_merge.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "mode_transfers/walking_fold.h"
#include "support/cancellation.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/parallel.h"

namespace tarnio::mode_transfers {
namespace {

// A search node is stop * PHASES + phase, the phase being the two bits below. Phase 0 is the
// start, 1 walked, 2 just dropped off, 3 walked on after the ride. Stop 7 just after a ride is
// node 30: 30 / 4 gives the stop, 30 % 4 the phase.
constexpr std::uint32_t PHASES = 4;
constexpr std::uint32_t WALKED = 1;
constexpr std::uint32_t RODE = 2;

using HeapEntry = std::pair<std::uint32_t, std::uint32_t>;

// The walk after the ride is not stored; it is what remains of the total. A movement of 480
// seconds with a ride of 300 and 120 seconds before it leaves 60. The difference cannot wrap,
// since the total was summed from these same parts.
RentalToken token_of(const RentalReach& reach) {
    require(reach.rental.has_value(), "only rental-bearing rows remain");
    const RentalUse& use = *reach.rental;
    return RentalToken{.pickup_stop = use.pickup_stop,
                       .drop_stop = use.drop_stop,
                       .ride_seconds = use.ride_seconds,
                       .ride_network_m = use.ride_network_m,
                       .ride_total_m = use.ride_total_m,
                       .pre_walk_seconds = use.pre_walk_seconds,
                       .post_walk_seconds = reach.seconds - use.ride_seconds - use.pre_walk_seconds};
}

// What the fold makes of one movement while the movements and the rides
// are still held: at most one edge and one token.
constexpr std::uint64_t FOLDED_MOVEMENT_BYTES = sizeof(TransferEdge) + TOKEN_BYTES;

// Counts capacity and not size, since spare room in a row is held as well.
std::uint64_t row_bytes(const RentalRows& rows) {
    std::uint64_t bytes = saturating_mul(rows.size(), sizeof(RentalRows::value_type));
    for (const auto& row : rows) bytes = saturating_add(bytes, saturating_mul(row.capacity(), sizeof(RentalEdge)));
    return bytes;
}

// The walking transfers and rental movements folded into edges and tokens,
// origin by origin: the edges reserved at once for `most_edges`. The fold
// of millions of edges takes seconds: it stops between origins as the
// searches do.
MergedTransfers folded(const Transfers& walking, std::span<const std::vector<RentalReach>> reaches,
                       std::size_t most_edges) {
    const std::atomic<bool>* const stop = current_stop_flag();
    MergedTransfers merged;
    merged.edges.reserve(most_edges);
    // The position in `reaches` is the origin, so the searches' results must arrive in origin
    // order. Each entry is ascending by stop without repeats, as close_from leaves it.
    for (std::uint32_t o = 0; o < reaches.size(); ++o) {
        stop_if_raised(stop);
        const StopIdx origin(o);
        fold_against_walking(
            walking.edges_from(origin), std::span<const RentalReach>(reaches[o]),
            [&](const Transfer& walk) { merged.edges.push_back({origin, walk.target, walk.seconds, walk.meters}); },
            [&](const RentalReach& reach) {
                // Walking edges get no token, so a token's presence marks an edge that contains a
                // ride.
                merged.tokens[{origin, reach.stop}] = token_of(reach);
                merged.edges.push_back({origin, reach.stop, reach.seconds, reach.metres});
            });
    }
    return merged;
}

// folded(), sized first: a set that cannot fit beside the rides (`rides`
// bytes) and the movements it is folded from is refused before anything is
// folded, and one that fails to allocate all the same still says its
// size. It has at most one edge per walking transfer and per movement, and
// one token per movement.
MergedTransfers sized_fold(const Transfers& walking, std::span<const std::vector<RentalReach>> reaches,
                           std::uint64_t rides) {
    std::uint64_t movements = 0;
    std::uint64_t held = rides;
    for (const auto& reach : reaches) {
        movements += reach.size();
        held = saturating_add(held, saturating_mul(reach.capacity(), sizeof(RentalReach)));
    }
    // An upper bound, as if no walk and movement shared a stop pair: 1000 walks and 500 movements
    // count as 1500 edges and 500 tokens.
    const std::uint64_t edges = saturating_add(walking.transfers().size(), movements);
    const std::uint64_t bytes = saturating_add(
        held, saturating_add(saturating_mul(edges, sizeof(TransferEdge)), saturating_mul(movements, TOKEN_BYTES)));
    const std::string what = fmt::format(
        "the rental transfer set of up to {} edges and {} tokens, beside the rides and movements it is made from,",
        edges, movements);
    require_memory(bytes, what);
    return sized_allocation(bytes, what, [&] { return folded(walking, reaches, static_cast<std::size_t>(edges)); });
}

}  // namespace

// One label per stop and phase, allocated once so that a search object can serve many origins.
PhaseSearch::PhaseSearch(std::uint32_t stop_count)
    : stop_count_(stop_count), labels_(std::size_t{stop_count} * PHASES) {}

// The buffers keep their capacity between origins, so this tells what the object holds at its
// largest so far, not what the last search used.
std::uint64_t PhaseSearch::held_bytes() const noexcept {
    return labels_.capacity() * sizeof(PhaseLabel) + touched_.capacity() * sizeof(std::uint32_t) +
           heap_.capacity() * sizeof(HeapEntry);
}

// Clears just the labels the previous search wrote, so a small search costs little however many
// stops there are. This relies on relax() noting every node it labels.
void PhaseSearch::reset() {
    for (const std::uint32_t node : touched_) labels_[node] = PhaseLabel{};
    touched_.clear();
    heap_.clear();
}

// Offers a node a new arrival; only a strictly earlier one is taken, so the first of two equal
// arrivals stays. Seconds come in 64 bits so that a sum is compared before it is narrowed; callers
// pass 0 or a value within the 32-bit budget, so the narrowing loses nothing.
void PhaseSearch::relax(std::uint32_t node, std::uint64_t seconds, double metres,
                        const std::optional<RentalUse>& rental) {
    PhaseLabel& label = labels_[node];
    if (seconds >= label.seconds) return;
    // Only a node's first label finds it unreached, so touched_ lists each node once.
    if (label.seconds == UNREACHED_SECONDS) touched_.push_back(node);
    const auto at = static_cast<std::uint32_t>(seconds);
    label = PhaseLabel{at, metres, rental};
    // An improved node is pushed again, and its older entry stays in the heap until close_from
    // skips it.
    heap_.emplace_back(at, node);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
}

// Dijkstra's search over the stop and phase nodes, earliest first and the lower node on equal
// seconds. The phase bits forbid a second ride and two walks in a row, so walks are never chained
// even where the footpaths are not closed.
std::vector<RentalReach> PhaseSearch::close_from(const Transfers& walking, const RentalRows& rows,
                                                 std::uint32_t budget, StopIdx origin) {
    require(origin.value() < stop_count_, "internal error: a rental search starts beyond the stops");
    reset();
    relax(origin.value() * PHASES, 0, 0.0, std::nullopt);
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
        const auto [seconds, node] = heap_.back();
        heap_.pop_back();
        // The label may move while relaxing; work on a copy of what it held.
        const PhaseLabel label = labels_[node];
        // An entry later than its label was overtaken by a better one, which has its own entry.
        if (seconds > label.seconds) continue;
        const std::uint32_t stop = node / PHASES;
        const std::uint32_t phase = node % PHASES;
        if ((phase & WALKED) == 0) {
            for (const Transfer& walk : walking.edges_from(StopIdx(stop))) {
                // Summed in 64 bits, since two 32-bit values could wrap around and slip under the
                // budget.
                const std::uint64_t t = std::uint64_t{label.seconds} + walk.seconds;
                if (t > budget) continue;
                require(walk.target.value() < stop_count_, "internal error: a walking transfer leads beyond the stops");
                // The walked bit is clear here, so adding 1 sets it: phase 0 becomes 1 and phase 2
                // becomes 3. The rental, if there is one, is carried along for the token.
                relax(walk.target.value() * PHASES + phase + 1, t, label.metres + walk.meters, label.rental);
            }
        }
        if ((phase & RODE) == 0 && stop < rows.size()) {
            for (const RentalEdge& ride : rows[stop]) {
                const std::uint64_t t = std::uint64_t{label.seconds} + ride.seconds;
                if (t > budget) continue;
                require(ride.stop.value() < stop_count_, "internal error: a ride leads beyond the stops");
                // The drop-off clears the walked bit, which allows one more walk. No ride came
                // before, so the label's seconds are exactly the walk to the pickup, or 0 when the
                // ride starts at the origin.
                relax(ride.stop.value() * PHASES + RODE, t, label.metres + ride.total_m,
                      RentalUse{.ride_network_m = ride.network_m,
                                .ride_total_m = ride.total_m,
                                .pickup_stop = stop,
                                .drop_stop = ride.stop.value(),
                                .ride_seconds = ride.seconds,
                                .pre_walk_seconds = label.seconds});
            }
        }
    }
    std::vector<std::uint32_t> reached;
    // Stops reached only on foot are left out, as the walking transfers already hold them, and so
    // are rides that lead back to the origin. A stop can be listed twice, once dropped off and
    // once walked to, hence the sort and unique below.
    for (const std::uint32_t node : touched_)
        if ((node % PHASES & RODE) != 0 && node / PHASES != origin.value()) reached.push_back(node / PHASES);
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    std::vector<RentalReach> result;
    result.reserve(reached.size());
    for (const std::uint32_t stop : reached) {
        const PhaseLabel& dropped = labels_[stop * PHASES + RODE];
        const PhaseLabel& walked_on = labels_[stop * PHASES + (RODE | WALKED)];
        // At least one of the two labels was reached, and the unreached one loses the comparison.
        // On equal seconds the ride that ends at the stop itself wins over one with a walk after
        // it.
        const PhaseLabel& best = walked_on.seconds < dropped.seconds ? walked_on : dropped;
        result.push_back(RentalReach{best.metres, StopIdx(stop), best.seconds, best.rental});
    }
    return result;
}

// Builds the labels of all stops for a single origin; for many origins keep one PhaseSearch, as
// merge_mode_transfers does.
std::vector<RentalReach> close_from(const Transfers& walking, const RentalRows& rows, std::uint32_t stop_count,
                                    std::uint32_t budget, StopIdx origin) {
    PhaseSearch search(stop_count);
    return search.close_from(walking, rows, budget, origin);
}

// Runs in two stages: the searches fill `reaches` in parallel, then one sequential fold merges
// them with the walks. The rows are only read, so the workers can share them.
MergedTransfers merge_mode_transfers(const Transfers& walking, const RentalRows& rows, std::uint32_t stop_count,
                                     std::uint32_t budget, ProgressSink* progress) {
    require(rows.size() == stop_count, "rental rows must cover every stop");
    // The movements of every origin are held until they are folded, beside
    // the rides, into edges and tokens: a budget that lets every stop reach
    // every other is refused as they grow, each movement counted with what
    // the fold makes of it, so that the refusal comes before the fold runs
    // out of memory.
    const std::uint64_t rides = row_bytes(rows);
    // The walks are counted up front as the edges they may become, so the guard starts from what
    // is needed even if no movement is found.
    const std::uint64_t walks = saturating_mul(walking.transfers().size(), sizeof(TransferEdge));
    GrowthGuard guard(stop_count, "stops", fmt::format("the rental movements from {} stops", stop_count),
                      saturating_add(rides, walks));
    const std::vector<std::vector<RentalReach>> reaches = map_with_state(
        stop_count, [stop_count] { return PhaseSearch(stop_count); },
        [&](PhaseSearch& search, std::size_t origin) {
            std::vector<RentalReach> reach =
                search.close_from(walking, rows, budget, StopIdx(static_cast<std::uint32_t>(origin)));
            // Capacity is what the movements hold now, size what the fold will add for them. The
            // search's own buffers are passed apart, as they are reused from origin to origin
            // rather than kept for each.
            guard.add(saturating_add(saturating_mul(reach.capacity(), sizeof(RentalReach)),
                                     saturating_mul(reach.size(), FOLDED_MOVEMENT_BYTES)),
                      search.held_bytes());
            if (progress) progress->tick();
            return reach;
        });
    return sized_fold(walking, reaches, rides);
}

// The rides alone, without search, budget or walks: each row entry becomes an edge from its own
// stop. Pickup and drop-off are the edge's two ends, so both walking times in the token are 0.
MergedTransfers pure_mode_transfers(const RentalRows& rows) {
    const std::atomic<bool>* const stop = current_stop_flag();
    MergedTransfers pure;
    std::size_t ride_count = 0;
    for (const auto& row : rows) ride_count += row.size();
    pure.edges.reserve(ride_count);
    for (std::uint32_t s = 0; s < rows.size(); ++s) {
        stop_if_raised(stop);
        for (const RentalEdge& ride : rows[s]) {
            pure.edges.push_back({StopIdx(s), ride.stop, ride.seconds, ride.total_m});
            pure.tokens.insert_or_assign(EdgeKey{StopIdx(s), ride.stop},
                                         RentalToken{.pickup_stop = s,
                                                     .drop_stop = ride.stop.value(),
                                                     .ride_seconds = ride.seconds,
                                                     .ride_network_m = ride.network_m,
                                                     .ride_total_m = ride.total_m,
                                                     .pre_walk_seconds = 0,
                                                     .post_walk_seconds = 0});
        }
    }
    return pure;
}

}  // namespace tarnio::mode_transfers
