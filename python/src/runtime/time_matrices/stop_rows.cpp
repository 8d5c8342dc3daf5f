#include "runtime/time_matrices/stop_rows.h"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "routers/raptor/drivers.h"
#include "routers/time_sums.h"

namespace tarnio::time_matrices {
tbtr::TbtrEngine time_engine(const network::TransportNetwork& network, const Transfers& transfers,
                             const std::string& date, const RequestBasis& basis) {
    const auto& cached = network.tbtr_time_transfers;
    if (cached && cached->date == date) {
        return tbtr::TbtrEngine::build_engine(
            network.timetable(), transfers,
            tbtr::DayView::for_date(network.timetable(), basis.services_today, basis.services_previous_day),
            cached->set);
    }
    return tbtr::TbtrEngine::for_date(network.timetable(), transfers, basis.services_today,
                                      basis.services_previous_day);
}

Request basis_request(const RequestBasis& basis, std::vector<StopWalk> access, std::vector<StopWalk> egress,
                      std::uint32_t departure) {
    Request request;
    request.access = std::move(access);
    request.egress = std::move(egress);
    request.services_today = basis.services_today;
    request.services_previous_day = basis.services_previous_day;
    request.exclusions = basis.exclusions;
    request.departure = departure;
    request.max_transfers = basis.max_transfers;
    return request;
}

std::vector<Request> slot_requests(const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                                   const RequestBasis& basis) {
    std::vector<Request> requests;
    requests.reserve(slots.size() * origins.size());
    for (const std::uint32_t slot : slots)
        for (const StopIdx origin : origins) requests.push_back(basis_request(basis, {StopWalk{origin, 0}}, {}, slot));
    return requests;
}

void clocks_to_travel_times(FlatRows& rows, std::span<const std::uint32_t> slots, std::size_t origin_count) {
    const std::size_t width = rows.width;
    const std::size_t per_slot = std::max<std::size_t>(origin_count, 1);
    // A serial pass over a matrix of millions of cells would cost a good
    // share of a parallel search's time.
    const auto convert = [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t r = range.begin(); r != range.end(); ++r) {
            const std::uint32_t departure = slots[r / per_slot];
            std::uint32_t* row = rows.values.data() + r * width;
            for (std::size_t s = 0; s < width; ++s)
                if (row[s] != UNREACHED) row[s] -= departure;
        }
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.count, 16), convert);
}

FlatRows stop_time_rows(const network::TransportNetwork& network, network::TimeRouter router, const std::string& date,
                        const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                        const RequestBasis& basis, ProgressSink* progress) {
    const std::vector<Request> requests = slot_requests(slots, origins, basis);
    if (router == network::TimeRouter::Tbtr)
        return time_engine(network, network.transfers, date, basis).one_to_all_many_with_progress(requests, progress);
    return raptor::drivers::one_to_all_many_with_progress(network.timetable(), network.transfers, requests, progress);
}

FlatRows stop_percentile_rows(const network::TransportNetwork& network, network::TimeRouter router,
                              const std::string& date, std::uint32_t departure, std::uint32_t window,
                              const std::vector<double>& percentiles, const std::vector<StopIdx>& origins,
                              const RequestBasis& basis, ProgressSink* progress) {
    const std::vector<Request> requests = slot_requests({departure}, origins, basis);
    if (router == network::TimeRouter::Tbtr) {
        const tbtr::TbtrEngine engine = time_engine(network, network.transfers, date, basis);
        return engine.percentile_matrix_with_progress(requests, window, network.stop_count(), percentiles, progress);
    }
    return raptor::drivers::percentile_matrix_with_progress(network.timetable(), network.transfers, requests, window,
                                                            network.stop_count(), percentiles, progress);
}

}  // namespace tarnio::time_matrices
