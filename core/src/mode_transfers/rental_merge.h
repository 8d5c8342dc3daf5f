#pragma once
// Shared-vehicle rides between stops folded into a footpath set in which
// every movement uses at most one rented vehicle: an optional walk over the
// walking transfers, one ride, an optional walk, the whole movement within
// one budget of seconds. The result is plain edges for Transfers::from_edges
// and one token per rental-bearing edge saying how it splits into walk,
// ride and walk.
//
// The walking transfers are expected to be transitively closed: a movement
// walks at most one walking edge before the ride and one after it, so a set
// that is not closed simply allows fewer movements.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "mode_transfers/rental_token.h"
#include "support/progress.h"
#include "transfers/transfers.h"

namespace tarnio::mode_transfers {

inline constexpr std::uint32_t UNREACHED_SECONDS = 4294967295u;

// One ride candidate from the stop owning the row to another stop.
struct RentalEdge {
    double network_m = 0.0;  // metres ridden between the two stops' street links
    double total_m = 0.0;    // network_m plus both links' connector metres
    StopIdx stop;            // the stop reached
    std::uint32_t seconds = 0;

    friend bool operator==(const RentalEdge&, const RentalEdge&) = default;
};

// One row per stop (by StopIdx): the candidates starting at it, at most one
// per reached stop, never the stop itself, ascending by stop.
using RentalRows = std::vector<std::vector<RentalEdge>>;

// The ride a search label carries, named as on the token.
struct RentalUse {
    double ride_network_m = 0.0;
    double ride_total_m = 0.0;
    std::uint32_t pickup_stop = 0;
    std::uint32_t drop_stop = 0;
    std::uint32_t ride_seconds = 0;
    std::uint32_t pre_walk_seconds = 0;  // walked from the origin before the ride

    friend bool operator==(const RentalUse&, const RentalUse&) = default;
};

// The label of one (stop, phase) node; node = stop × 4 + phase. Phase bit 0:
// walked since the last change of state; bit 1: rode. Phase 0 is the origin,
// 1 walked without a ride, 2 just left the vehicle, 3 rode then walked.
struct PhaseLabel {
    std::uint32_t seconds = UNREACHED_SECONDS;
    double metres = 0.0;
    std::optional<RentalUse> rental;
};

// A stop other than the origin reached by a movement with a ride.
struct RentalReach {
    double metres = 0.0;
    StopIdx stop;
    std::uint32_t seconds = 0;
    std::optional<RentalUse> rental;

    friend bool operator==(const RentalReach&, const RentalReach&) = default;
};

// What a token takes in its map, with room to spare: the node (the next
// link, the key, the token and the cached hash, carved from the map's
// arena) and a bucket.
inline constexpr std::uint64_t TOKEN_BYTES = 64 + sizeof(void*);

// The bounded (stop, phase) search behind close_from, keeping its labels
// and heap between origins: a search resets only the labels it touched, so
// many origins cost what they reach, not stop_count × 4 each.
class PhaseSearch {
public:
    explicit PhaseSearch(std::uint32_t stop_count);

    // The stops other than the origin reached with a ride within the budget
    // (inclusive), ascending. Of two labels with equal seconds the first
    // relaxed stays; labels are expanded in ascending (seconds, node),
    // walking edges before rides, each in stored order; at equal seconds a
    // movement ending at the drop stop is reported rather than one walking
    // on. Edges to stops beyond stop_count are an InternalError.
    std::vector<RentalReach> close_from(const Transfers& walking, const RentalRows& rows, std::uint32_t budget,
                                        StopIdx origin);

    // The bytes its labels, touched list and heap hold, as large as the
    // largest search so far made them.
    std::uint64_t held_bytes() const noexcept;

private:
    void reset();
    void relax(std::uint32_t node, std::uint64_t seconds, double metres, const std::optional<RentalUse>& rental);

    std::uint32_t stop_count_;
    std::vector<PhaseLabel> labels_;
    std::vector<std::uint32_t> touched_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heap_;  // (seconds, node), smallest on top
};

// close_from on fresh labels.
std::vector<RentalReach> close_from(const Transfers& walking, const RentalRows& rows, std::uint32_t stop_count,
                                    std::uint32_t budget, StopIdx origin);

// Edges for Transfers::from_edges and the token of each rental-bearing edge.
struct MergedTransfers {
    std::vector<TransferEdge> edges;
    RentalTokens tokens;
};

// Every walking transfer that no rental movement beats strictly (whatever
// its length: the budget bounds only movements with a ride), plus one
// rental edge per pair a rental movement serves strictly faster or walking
// does not serve. Origins search in parallel on the calling thread's pool
// (progress, when given, ticks once per origin from any worker); edges come
// out by origin, then ascending target. The rows must number stop_count
// ("rental rows must cover every stop"). Stoppable between origins
// (support/cancellation.h). The movements are watched as they grow
// (GrowthGuard), each counted with the edge and the token the fold makes
// of it beside the rows: MemoryError once the fold is on course past what
// the process can hold.
MergedTransfers merge_mode_transfers(const Transfers& walking, const RentalRows& rows, std::uint32_t stop_count,
                                     std::uint32_t budget, ProgressSink* progress = nullptr);

// What the fold of the rides alone makes of one ride: an edge and a token.
inline constexpr std::uint64_t PURE_RIDE_BYTES = sizeof(TransferEdge) + TOKEN_BYTES;

// The rides alone, each with a token whose walks are 0; of a repeated
// (from, to) pair the last token stays. Stoppable between stops.
MergedTransfers pure_mode_transfers(const RentalRows& rows);

}  // namespace tarnio::mode_transfers
