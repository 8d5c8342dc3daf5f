#pragma once
// The door-to-door cost rows of the stop travel-cost matrix: an origin stop
// whose coordinate snaps onto the walking network starts at that
// coordinate, rides over the whole-day ULTRA shortcuts and ends with a walk
// to each target stop's coordinate (a target without a linked coordinate
// is reached at its stop, as in the door-to-door time rows); any other
// origin boards at its stop over the installed footpaths. Called inside
// the worker pool, without the interpreter lock.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/cost_matrices.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/request_basis.h"

namespace tarnio::cost_matrices {

// Per (slot, origin), slot-major, the fastest journey to each target
// reached, in target order, with the target's stop index. The origins'
// walks and the targets' egress walks are linked once for all slots; each
// slot reports its progress on a ticker of its own over the origins.
drivers::CostRows ultra_cost_matrix_rows(const network::TransportNetwork& network,
                                         const graph::StreetNetwork& walking,
                                         const time_matrices::WalkingLimits& limits,
                                         const std::vector<std::uint32_t>& slots, std::span<const StopIdx> origins,
                                         std::span<const StopIdx> targets, const time_matrices::RequestBasis& basis,
                                         const costs::CostInputs& inputs);

}  // namespace tarnio::cost_matrices
