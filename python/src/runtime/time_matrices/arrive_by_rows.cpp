#include "runtime/time_matrices/arrive_by_rows.h"

namespace tarnio::time_matrices {

std::vector<Request> destination_stop_requests(std::span<const StopIdx> destinations, std::uint32_t deadline,
                                               const RequestBasis& basis) {
    std::vector<Request> requests;
    requests.reserve(destinations.size());
    for (const StopIdx destination : destinations)
        requests.push_back(basis_request(basis, {}, {StopWalk{destination, 0}}, deadline));
    return requests;
}

std::vector<Request> egress_table_requests(std::span<const std::vector<StopWalk>> egress_tables,
                                           std::uint32_t deadline, const RequestBasis& basis) {
    std::vector<Request> requests;
    requests.reserve(egress_tables.size());
    for (const auto& table : egress_tables) requests.push_back(basis_request(basis, {}, table, deadline));
    return requests;
}

FlatRows arrive_by_stop_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                             std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                             ProgressSink* progress) {
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    return reverse::matrices::arrive_by_time_matrix_with_progress(network.timetable(), reversed, requests,
                                                                  destinations, origins, progress);
}

FlatRows arrive_by_percentile_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                                   std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                                   std::span<const std::uint32_t> marks, std::span<const double> percentiles,
                                   ProgressSink* progress) {
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    return reverse::matrices::arrive_by_time_percentiles_with_progress(network.timetable(), reversed, requests,
                                                                       destinations, origins, marks, percentiles,
                                                                       progress);
}

reverse::matrices::AccessMatrix arrive_by_access_rows(const network::TransportNetwork& network,
                                                      std::span<const std::vector<StopWalk>> access_tables,
                                                      std::span<const std::vector<StopWalk>> egress_tables,
                                                      std::uint32_t deadline, const RequestBasis& basis,
                                                      ProgressSink* progress) {
    const std::vector<Request> requests = egress_table_requests(egress_tables, deadline, basis);
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    return reverse::matrices::arrive_by_matrix_with_access_with_progress(network.timetable(), reversed, requests,
                                                                         access_tables, progress);
}

}  // namespace tarnio::time_matrices
