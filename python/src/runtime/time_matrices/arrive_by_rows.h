#pragma once
// The arrive-by stop matrices of a network: one backward search per
// destination over the installed footpaths (never ULTRA shortcuts or a
// TBTR set). Called inside the worker pool, without the interpreter lock.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/reverse/matrices.h"
#include "routers/router/request.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/stop_rows.h"
#include "support/progress.h"

namespace tarnio::time_matrices {

// One request per destination stop, in order: no access, the stop itself
// as the only target (0 s), the deadline as its departure.
std::vector<Request> destination_stop_requests(std::span<const StopIdx> destinations, std::uint32_t deadline,
                                               const RequestBasis& basis);

// One request per egress table, in order: the table is the targets.
std::vector<Request> egress_table_requests(std::span<const std::vector<StopWalk>> egress_tables,
                                           std::uint32_t deadline, const RequestBasis& basis);

// Per origin, per destination: the arrive-by winner's own duration.
FlatRows arrive_by_stop_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                             std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                             ProgressSink* progress);

// Per origin, per destination, per percentile over the ascending marks; the
// requests stand at the final mark.
FlatRows arrive_by_percentile_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                                   std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                                   std::span<const std::uint32_t> marks, std::span<const double> percentiles,
                                   ProgressSink* progress);

// The four values of every (access table, egress table) cell.
reverse::matrices::AccessMatrix arrive_by_access_rows(const network::TransportNetwork& network,
                                                      std::span<const std::vector<StopWalk>> access_tables,
                                                      std::span<const std::vector<StopWalk>> egress_tables,
                                                      std::uint32_t deadline, const RequestBasis& basis,
                                                      ProgressSink* progress);

}  // namespace tarnio::time_matrices
