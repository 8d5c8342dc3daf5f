/*
 * Builds the requests of a stop matrix and runs them as one batch on the engine chosen for the
 * router, over the network's own transfers. Arrival clocks become travel times in a separate step,
 * clocks_to_travel_times, which relies on the slot-major order that slot_requests gives.
 */
#include "runtime/time_matrices/stop_rows.h"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "routers/time_sums.h"
#include "runtime/time_matrices/time_engine.h"

namespace tarnio::time_matrices {
void clocks_to_travel_times(FlatRows& rows, std::span<const std::uint32_t> slots, std::size_t origin_count) {
    const std::size_t width = rows.width;
    // At least 1, so the division below stays defined without origins. With 3 origins, row 7 takes
    // the departure of slot 2.
    const std::size_t per_slot = std::max<std::size_t>(origin_count, 1);
    // A serial pass over a matrix of millions of cells would cost a good
    // share of a parallel search's time.
    const auto convert = [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t r = range.begin(); r != range.end(); ++r) {
            const std::uint32_t departure = slots[r / per_slot];
            std::uint32_t* row = rows.values.data() + r * width;
            // The unreached marker must be skipped, or the subtraction would turn it into an
            // ordinary-looking time. A clock of 30000 after a departure of 28800 becomes 1200; the
            // values are unsigned, so a clock before its departure would wrap.
            for (std::size_t s = 0; s < width; ++s)
                if (row[s] != UNREACHED) row[s] -= departure;
        }
    };
    // Each row is written by one task only, so no locking is needed; ranges of 16 rows or fewer
    // are not split further.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.count, 16), convert);
}

FlatRows stop_time_rows(const network::TransportNetwork& network, network::TimeRouter router, const std::string& date,
                        const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                        const RequestBasis& basis, ProgressSink* progress) {
    const std::vector<Request> requests = slot_requests(slots, origins, basis);
    const TimeEngine engine = time_engine(network, router, network.transfers, date, basis);
    return on_engine(engine, [&](const auto& e) { return e.one_to_all_many_with_progress(requests, progress); });
}

FlatRows stop_percentile_rows(const network::TransportNetwork& network, network::TimeRouter router,
                              const std::string& date, std::uint32_t departure, std::uint32_t window,
                              const std::vector<double>& percentiles, const std::vector<StopIdx>& origins,
                              const RequestBasis& basis, ProgressSink* progress) {
    // A single slot gives one request per origin; the window is spread over its departures by the
    // engine, not by further requests.
    const std::vector<Request> requests = slot_requests({departure}, origins, basis);
    const TimeEngine engine = time_engine(network, router, network.transfers, date, basis);
    return on_engine(engine, [&](const auto& e) {
        return e.percentile_matrix_with_progress(requests, window, network.stop_count(), percentiles, progress);
    });
}

}  // namespace tarnio::time_matrices
