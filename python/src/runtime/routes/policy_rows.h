#pragma once
// The transit part of the street-policy queries: the caller has reduced
// every point's street options to per-stop offsets, so these runs only
// search from the access offsets over the chosen footpaths (the installed
// closure or a merged mode-transfer set, never ULTRA shortcuts) and fold
// the egress offsets. Called inside the worker pool, without the
// interpreter lock.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "routers/drivers/flat_rows.h"
#include "routers/router/request.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/request_basis.h"

namespace tarnio::routes {

// Per request (one per origin, in order), per egress row (one per
// destination): the least arrival + egress seconds over the row's stops,
// minus the departure, 4294967295 where no pair gives a candidate (a sum
// past 4294967294 never does). One search per origin on `router`'s engine,
// each row folded by the worker that searched it.
drivers::FlatRows policy_time_matrix_rows(const network::TransportNetwork& network, network::TimeRouter router,
                                          const Transfers& transfers, const std::string& date,
                                          const time_matrices::RequestBasis& basis,
                                          std::span<const Request> requests,
                                          std::span<const std::vector<StopWalk>> egress_rows);

// The earliest arrival at every stop from one request's access offsets.
std::vector<std::optional<std::uint32_t>> policy_arrivals(const network::TransportNetwork& network,
                                                          network::TimeRouter router, const Transfers& transfers,
                                                          const std::string& date,
                                                          const time_matrices::RequestBasis& basis,
                                                          const Request& request);

}  // namespace tarnio::routes
