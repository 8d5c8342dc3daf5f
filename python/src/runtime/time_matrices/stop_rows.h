#pragma once
// The rows of the stop time matrices: requests per (slot, origin) or per
// origin over a window, run on the call's time engine. Called inside the
// worker pool, without the interpreter lock.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "routers/drivers/flat_rows.h"
#include "routers/router/request.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/request_basis.h"
#include "support/progress.h"

namespace tarnio::time_matrices {

using drivers::FlatRows;

// A cell of a travel-time row: the seconds from the departure to the
// arrival clock, 4294967295 (unreached) kept, as clocks_to_travel_times
// turns a whole row.
inline std::uint32_t travel_time(std::uint32_t clock, std::uint32_t departure) noexcept {
    return clock == UNREACHED ? UNREACHED : clock - departure;
}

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
