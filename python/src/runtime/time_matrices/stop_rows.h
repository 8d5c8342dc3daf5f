#pragma once
// The rows of the stop time matrices: requests per (slot, origin) or per
// origin over a window, run on RAPTOR or on a TBTR engine. Called inside
// the worker pool, without the interpreter lock.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "routers/drivers/flat_rows.h"
#include "routers/router/request.h"
#include "routers/tbtr/engine.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "support/progress.h"

namespace tarnio::time_matrices {

using drivers::FlatRows;

// What every request of one call shares.
struct RequestBasis {
    std::vector<bool> services_today;
    std::vector<bool> services_previous_day;
    std::shared_ptr<const Exclusions> exclusions;
    std::uint8_t max_transfers = 0;
};

// A request of the call: the basis with these access and egress lists and
// this departure (the deadline of an arrive-by request).
Request basis_request(const RequestBasis& basis, std::vector<StopWalk> access, std::vector<StopWalk> egress,
                      std::uint32_t departure);

// The TBTR engine of a call over these transfers: with the trip-transfer
// set cached for this very date text when there is one (borrowed), else
// with a set built for the call.
tbtr::TbtrEngine time_engine(const network::TransportNetwork& network, const Transfers& transfers,
                             const std::string& date, const RequestBasis& basis);

// One request per (slot, origin), slot-major, each starting at its origin
// with no walk.
std::vector<Request> slot_requests(const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                                   const RequestBasis& basis);

// Rows of arrival clocks, `origin_count` rows per slot in slot order,
// become seconds after their slot, in place; unreached cells stay
// 4294967295. The rows are shared among the calling arena's workers.
void clocks_to_travel_times(FlatRows& rows, std::span<const std::uint32_t> slots, std::size_t origin_count);

// Per (slot, origin), slot-major: the earliest arrival clock at every stop,
// 4294967295 where unreached.
FlatRows stop_time_rows(const network::TransportNetwork& network, network::TimeRouter router, const std::string& date,
                        const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                        const RequestBasis& basis, ProgressSink* progress);

// Per origin: stop_count x percentiles values, stop-major, the nearest-rank
// percentiles of the travel times over the window's minute marks.
FlatRows stop_percentile_rows(const network::TransportNetwork& network, network::TimeRouter router,
                              const std::string& date, std::uint32_t departure, std::uint32_t window,
                              const std::vector<double>& percentiles, const std::vector<StopIdx>& origins,
                              const RequestBasis& basis, ProgressSink* progress);

}  // namespace tarnio::time_matrices
