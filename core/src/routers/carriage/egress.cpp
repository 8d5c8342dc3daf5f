/*
 * Lowers a running best through the reached stops of one plane, so folding several planes into the
 * same candidate gives the overall earliest, with ties staying with the plane folded first.
 */
#include "routers/carriage/egress.h"

#include "routers/time_sums.h"

namespace tarnio::carriage {

void fold_egress(std::span<const std::uint32_t> reached, std::span<const StopWalk> egress, PlaneIndex plane,
                 EgressCandidate& best) {
    for (const StopWalk& row : egress) {
        const std::uint32_t at = reached[row.stop.index()];
        if (at == UNREACHED_TIME) continue;
        const auto arrival = arrival_sum(at, row.seconds);
        if (arrival && *arrival < best.arrival) best = {*arrival, plane, row.stop, row.seconds};
    }
}

}  // namespace tarnio::carriage
