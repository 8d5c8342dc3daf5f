#pragma once
// The footpath set of a traveller who carries a vehicle along: per stop
// pair the faster of the walking transfer and one direct ride between the
// two stops' street links, walking winning ties. Walks and rides are never
// chained inside one edge, so the set is not closed over them.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mode_transfers/rental_merge.h"

namespace tarnio::mode_transfers {

// Network metres of each ride edge, by its (from, to) pair.
using RideMetres = EdgeMap<double>;

// What the merge makes of one ride at most: an edge, and an entry in the
// ride metres (its node with the next link, key, metres and cached hash,
// and a bucket).
inline constexpr std::uint64_t CARRIED_RIDE_BYTES = sizeof(TransferEdge) + 32 + sizeof(void*);

struct CarriageTransfers {
    std::vector<TransferEdge> edges;  // by origin, then ascending target
    RideMetres rides;                 // walking edges have no entry
};

// A walking edge carries the transfer's seconds and metres, a ride edge the
// ride's seconds and total_m. The rides were bounded when the rows were
// built; should a row name a target twice, the strictly faster ride stays,
// the first on equal seconds. The rows must number stop_count ("ride rows
// must cover every stop"). Stoppable between origins
// (support/cancellation.h).
CarriageTransfers merge_carriage_transfers(const Transfers& walking, const RentalRows& rows,
                                           std::uint32_t stop_count);

}  // namespace tarnio::mode_transfers
