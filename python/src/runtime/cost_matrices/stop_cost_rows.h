#pragma once
// The travel-cost rows between stops: one fastest-journey search per
// (slot, origin), every target priced from the same search. Runs inside the
// worker pool, without the interpreter lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/cost_matrices.h"
#include "runtime/cost_matrices/cost_columns.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/request_basis.h"
#include "support/progress.h"

namespace tarnio::cost_matrices {

using drivers::CostRows;

// The engine of a stop cost matrix. Pieces are drawn by RAPTOR only, so
// they make any router text "raptor". Under "auto" an installed footpath
// set with at least one edge also picks RAPTOR: the TBTR matrix pass walks
// only from stops a ride improved, so a stop reached by a walk after a ride
// that did not improve its start would get no row. Otherwise as the time
// matrices choose (ValueError for "tbtr" with exclusions).
network::TimeRouter cost_router(const network::TransportNetwork& network, std::string_view router_text,
                                std::string_view date, bool has_exclusions, bool pieces);

// What a stop cost matrix call runs on (all borrowed).
struct StopCostCall {
    const network::TransportNetwork& network;
    network::TimeRouter router;
    const std::string& date;
    const std::vector<std::uint32_t>& slots;
    const std::vector<StopIdx>& origins;
    const std::vector<StopIdx>& targets;
    const time_matrices::RequestBasis& basis;
    const costs::CostInputs& inputs;
};

// Per (slot, origin), slot-major, the priced fastest journey to each
// target reached, in target order; the ticker advances once per request.
CostRows travel_cost_rows(const StopCostCall& call, ProgressSink* progress);

// The same rows as numeric columns, for a call that wants neither
// geometries nor pieces (drivers::fastest_stop_cells: the numbers of one
// block of requests at a time are held beside the columns).
CostColumns travel_cost_columns(const StopCostCall& call, ProgressSink* progress);

}  // namespace tarnio::cost_matrices
