/*
 * Answers travel time queries with the router the caller names, over the footpath set the caller
 * passes in: either a batch of requests to points reached by egress walks, or one request to all
 * stops.
 */
#include "runtime/routes/policy_rows.h"

#include "routers/raptor/matrices.h"
#include "runtime/cancellation.h"
#include "runtime/time_matrices/time_engine.h"

namespace tarnio::routes {

drivers::FlatRows policy_time_matrix_rows(const network::TransportNetwork& network, network::TimeRouter router,
                                          const Transfers& transfers, const std::string& date,
                                          const time_matrices::RequestBasis& basis,
                                          std::span<const Request> requests,
                                          std::span<const std::vector<StopWalk>> egress_rows) {
    const time_matrices::TimeEngine engine = time_matrices::time_engine(network, router, transfers, date, basis);
    // No progress is reported; the sink only stops the workers once the
    // call is cancelled.
    workers::CancellationPoll poll;
    // The lambda is generic so that one body serves whichever engine type was built for the
    // router.
    return time_matrices::on_engine(engine, [&](const auto& e) {
        return e.one_to_points_many_with_progress(requests, egress_rows, &poll);
    });
}

std::vector<std::optional<std::uint32_t>> policy_arrivals(const network::TransportNetwork& network,
                                                          network::TimeRouter router, const Transfers& transfers,
                                                          const std::string& date,
                                                          const time_matrices::RequestBasis& basis,
                                                          const Request& request) {
    // Raptor takes everything from the request, so `date` and `basis` go unread on this branch.
    if (router == network::TimeRouter::Raptor)
        return Raptor::one_to_all(network.timetable(), transfers, request, network.day_timetable(request));
    // This engine gets `date` and `basis` when it is built and only the departure, access walks
    // and transfer limit from the request. The three must agree, or the answer would depend on the
    // router.
    return time_matrices::tbtr_engine(network, transfers, date, basis)
        .one_to_all(request.departure, request.access, request.max_transfers);
}

}  // namespace tarnio::routes
