#include "runtime/time_matrices/point_rows.h"

#include <algorithm>

#include "runtime/network/shortcut_sets.h"
#include "runtime/points/points.h"
#include "runtime/time_matrices/time_engine.h"

namespace tarnio::time_matrices {
namespace {

using network::TransportNetwork;

// What both point forms compute before their searches: the links of both
// lists (one pass), the unsnapped positions and the seed lists.
struct LinkedPoints {
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
    std::vector<std::vector<StopWalk>> access;
    std::vector<std::vector<StopWalk>> egress;
};

LinkedPoints linked_points(const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                           std::span<const graph::LatLon> destinations, const WalkingLimits& limits) {
    const std::vector<std::vector<graph::LatLon>> sets = {{origins.begin(), origins.end()},
                                                          {destinations.begin(), destinations.end()}};
    const auto links = walking.link_pointsets(sets, limits.speed, limits.max_walking_time, limits.max_snap_distance);
    return {points::unsnapped(links[0]), points::unsnapped(links[1]), TransportNetwork::point_seed_lists(links[0]),
            TransportNetwork::point_seed_lists(links[1])};
}

// Caps every value of origin o's block of `per_pair` values for destination
// d by the direct walk between them; rows are slot-major over the origins.
void cap_by_direct_walks(FlatRows& matrix, const graph::StreetNetwork& walking,
                         std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                         const WalkingLimits& limits, std::size_t per_pair) {
    if (origins.empty() || destinations.empty()) return;
    const auto walks = graph::walk_matrix(walking, origins, destinations, limits.speed, limits.max_walking_time,
                                           limits.max_snap_distance);
    for (std::size_t r = 0; r < matrix.count; ++r) {
        const std::vector<graph::WalkCell>& row_walks = walks[r % origins.size()];
        std::uint32_t* row = matrix.values.data() + r * matrix.width;
        for (std::size_t d = 0; d < destinations.size(); ++d) {
            if (!row_walks[d]) continue;
            const std::uint32_t seconds = row_walks[d]->first;
            for (std::size_t k = 0; k < per_pair; ++k) {
                std::uint32_t& value = row[d * per_pair + k];
                value = std::min(value, seconds);
            }
        }
    }
}

}  // namespace

bool has_whole_day_ultra(const TransportNetwork& network) {
    return network.ultra_transfers && network.ultra_window &&
           network::whole_day(network.ultra_window->first, network.ultra_window->second);
}

const Transfers& point_transfers(const TransportNetwork& network, bool has_exclusions) {
    if (!has_exclusions && has_whole_day_ultra(network)) return *network.ultra_transfers;
    return network.transfers;
}

PointRows point_time_rows(const TransportNetwork& network, const graph::StreetNetwork& walking,
                          network::TimeRouter router, const std::string& date,
                          const std::vector<std::uint32_t>& slots, std::span<const graph::LatLon> origins,
                          std::span<const graph::LatLon> destinations, const WalkingLimits& limits,
                          const RequestBasis& basis, ProgressSink* progress) {
    LinkedPoints linked = linked_points(walking, origins, destinations, limits);
    std::vector<Request> requests;
    requests.reserve(drivers::buffer_product(slots.size(), origins.size()));
    for (const std::uint32_t slot : slots)
        for (const std::vector<StopWalk>& access : linked.access)
            requests.push_back(basis_request(basis, access, {}, slot));
    linked.access = {};

    const Transfers& transfers = point_transfers(network, basis.exclusions != nullptr);
    FlatRows matrix = on_engine(time_engine(network, router, transfers, date, basis), [&](const auto& e) {
        return e.one_to_points_many_with_progress(requests, linked.egress, progress);
    });
    requests = {};
    cap_by_direct_walks(matrix, walking, origins, destinations, limits, 1);
    return {std::move(matrix), std::move(linked.unsnapped_from), std::move(linked.unsnapped_to)};
}

PointRows point_percentile_rows(const TransportNetwork& network, const graph::StreetNetwork& walking,
                                network::TimeRouter router, const std::string& date, std::uint32_t departure,
                                std::uint32_t window, std::span<const double> percentiles,
                                std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                                const WalkingLimits& limits, const RequestBasis& basis, ProgressSink* progress) {
    LinkedPoints linked = linked_points(walking, origins, destinations, limits);
    std::vector<Request> requests;
    requests.reserve(origins.size());
    for (std::vector<StopWalk>& access : linked.access)
        requests.push_back(basis_request(basis, std::move(access), {}, departure));

    const Transfers& transfers = point_transfers(network, basis.exclusions != nullptr);
    const std::size_t stop_count = network.stop_count();
    FlatRows matrix = on_engine(time_engine(network, router, transfers, date, basis), [&](const auto& e) {
        return e.percentile_matrix_to_points_with_progress(requests, window, stop_count, linked.egress,
                                                           percentiles, progress);
    });
    requests = {};
    cap_by_direct_walks(matrix, walking, origins, destinations, limits, percentiles.size());
    return {std::move(matrix), std::move(linked.unsnapped_from), std::move(linked.unsnapped_to)};
}

}  // namespace tarnio::time_matrices
