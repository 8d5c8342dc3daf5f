/*
 * Builds the inputs of backward searches that start from a deadline, and runs them to fill
 * arrive-by matrices for stops, points or ready-made access tables. Destinations become requests,
 * origins become stops or access tables, and footpaths are reversed before each matrix call. Point
 * calls first link both sides to stops and work out direct walks, which go into the search
 * together with the access tables. Positions carry the meaning throughout, so no step may drop or
 * reorder an entry.
 */
#include "runtime/time_matrices/arrive_by_rows.h"

#include <optional>

#include "runtime/points/points.h"

namespace tarnio::time_matrices {

namespace {

// The network's kept day timetable of the requests' date; null without
// requests.
network::SharedDayTimetable kept_day(const network::TransportNetwork& network, std::span<const Request> requests) {
    // The first request stands for all of them, so they must share one service day. The empty test
    // has to come first, because front() on an empty span is undefined.
    return requests.empty() ? nullptr : network.day_timetable(requests.front());
}

}  // namespace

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
    // An empty table still produces a request, without targets; skipping it would shift the later
    // destinations onto the wrong columns.
    for (const auto& table : egress_tables) requests.push_back(basis_request(basis, {}, table, deadline));
    return requests;
}

PointLinks link_points(const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                       std::span<const graph::LatLon> destinations, const WalkingLimits& limits) {
    // The spans are copied into owned vectors to form one argument. Their order here fixes the
    // indexes below: links[0] holds the origins and links[1] the destinations.
    const std::vector<std::vector<graph::LatLon>> sets = {{origins.begin(), origins.end()},
                                                          {destinations.begin(), destinations.end()}};
    auto links = walking.link_pointsets(sets, limits.speed, limits.max_walking_time, limits.max_snap_distance);
    PointLinks inputs;
    inputs.unsnapped_from = points::unsnapped(links[0]);
    inputs.unsnapped_to = points::unsnapped(links[1]);
    inputs.access_tables = network::TransportNetwork::point_seed_lists(links[0]);
    // Moved out, so the unsnapped destinations have to be read from links[1] before this line.
    inputs.destination_links = std::move(links[1]);
    // Uses the same speed, walking budget and snapping distance as the links, so direct walks and
    // walks to stops are measured under the same limits.
    const auto walks = graph::walk_matrix(walking, origins, destinations, limits.speed, limits.max_walking_time,
                                           limits.max_snap_distance);
    // One slot per pair, origin by origin: 3 origins and 4 destinations give 12 slots, and origin
    // 2 to destination 1 sits at 2 × 4 + 1 = 9.
    inputs.direct_walks.reserve(drivers::buffer_product(origins.size(), destinations.size()));
    for (const auto& row : walks)
        for (const graph::WalkCell& cell : row)
            inputs.direct_walks.push_back(cell ? std::optional(cell->first) : std::nullopt);
    return inputs;
}

std::vector<Request> destination_point_requests(std::span<const graph::LinkedStops> destinations,
                                                std::uint32_t deadline, const RequestBasis& basis) {
    // Destinations go through the same conversion as the origins' access tables. The temporary
    // list lives until the call returns, long enough for the requests to be built from it.
    return egress_table_requests(network::TransportNetwork::point_seed_lists(destinations), deadline, basis);
}

PointRows arrive_by_point_rows(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                               std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                               const WalkingLimits& limits, std::uint32_t deadline, const RequestBasis& basis,
                               ProgressSink* progress) {
    // Must come first: the requests are built from its destination links, and the search takes its
    // access tables and direct walks.
    PointLinks inputs = link_points(walking, origins, destinations, limits);
    const auto requests = destination_point_requests(inputs.destination_links, deadline, basis);
    const ReversedTransfers reversed = ReversedTransfers::build_grouped(network.transfers);
    FlatRows matrix = reverse::matrices::arrive_by_point_matrix_with_progress(
        network.timetable(), reversed, requests, inputs.access_tables, inputs.direct_walks, progress,
        network.day_timetable(basis.services_today, basis.services_previous_day));
    // The unsnapped lists are moved out only now, after the search has finished with the other
    // inputs.
    return {std::move(matrix), std::move(inputs.unsnapped_from), std::move(inputs.unsnapped_to)};
}

PointRows arrive_by_point_percentile_rows(const network::TransportNetwork& network,
                                          const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                                          std::span<const graph::LatLon> destinations, const WalkingLimits& limits,
                                          std::span<const std::uint32_t> marks, std::span<const double> percentiles,
                                          const RequestBasis& basis, ProgressSink* progress) {
    PointLinks inputs = link_points(walking, origins, destinations, limits);
    // Needs at least one mark, in ascending order, so that the last is the latest. With marks
    // 28800, 29100 and 29400 every request stands at 29400, and the earlier marks reach the search
    // separately.
    const auto requests = destination_point_requests(inputs.destination_links, marks.back(), basis);
    const ReversedTransfers reversed = ReversedTransfers::build_grouped(network.transfers);
    FlatRows matrix = reverse::matrices::arrive_by_point_percentiles_with_progress(
        network.timetable(), reversed, requests, inputs.access_tables, inputs.direct_walks, marks, percentiles,
        progress, network.day_timetable(basis.services_today, basis.services_previous_day));
    return {std::move(matrix), std::move(inputs.unsnapped_from), std::move(inputs.unsnapped_to)};
}

FlatRows arrive_by_stop_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                             std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                             ProgressSink* progress) {
    // Rebuilt from the network's current footpaths on each call, so nothing has to be refreshed
    // when they change between calls.
    const ReversedTransfers reversed = ReversedTransfers::build_grouped(network.transfers);
    // Requests and destinations must be parallel lists, as destination_stop_requests makes them
    // from the same stops.
    return reverse::matrices::arrive_by_time_matrix_with_progress(network.timetable(), reversed, requests,
                                                                  destinations, origins, progress,
                                                                  kept_day(network, requests));
}

// The requests arrive ready-made, so the caller has to build them with the last mark as deadline;
// the marks are passed on as they are.
FlatRows arrive_by_percentile_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                                   std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                                   std::span<const std::uint32_t> marks, std::span<const double> percentiles,
                                   ProgressSink* progress) {
    const ReversedTransfers reversed = ReversedTransfers::build_grouped(network.transfers);
    return reverse::matrices::arrive_by_time_percentiles_with_progress(network.timetable(), reversed, requests,
                                                                       destinations, origins, marks, percentiles,
                                                                       progress, kept_day(network, requests));
}

reverse::matrices::AccessMatrix arrive_by_access_rows(const network::TransportNetwork& network,
                                                      std::span<const std::vector<StopWalk>> access_tables,
                                                      std::span<const std::vector<StopWalk>> egress_tables,
                                                      std::uint32_t deadline, const RequestBasis& basis,
                                                      ProgressSink* progress) {
    // The requests come from the egress tables, so the search runs once per egress side, while the
    // access tables are handed over unchanged as the origins.
    const std::vector<Request> requests = egress_table_requests(egress_tables, deadline, basis);
    const ReversedTransfers reversed = ReversedTransfers::build_grouped(network.transfers);
    return reverse::matrices::arrive_by_matrix_with_access_with_progress(
        network.timetable(), reversed, requests, access_tables, progress,
        network.day_timetable(basis.services_today, basis.services_previous_day));
}

}  // namespace tarnio::time_matrices
