#include "runtime/frontiers/frontier_matrix.h"

#include "routers/tbtr/day_timetable.h"
#include "runtime/points/points.h"
#include "runtime/progress_ticker.h"

namespace tarnio::frontiers {
namespace {

using mcraptor::products::Destinations;
using mcraptor::search::SlotEgress;

FrontierJourneys frontier_journeys(const network::TransportNetwork& network, const FrontierSearch& search,
                                   std::span<const Request> requests, const Destinations& destinations) {
    log::ProgressTicker ticker("journey frontiers", requests.size());
    if (requests.empty()) return {};
    const Request& first = requests.front();
    if (search.router == network::McRouter::Tbtr) {
        const mctbtr::McTbtrEngine engine =
            network.mctbtr_engine(*search.transfers, *search.geometry, *search.factors, search.date,
                                  first.services_today, first.services_previous_day);
        return engine.frontier_matrix_with_progress(requests, destinations, search.bucket, search.window,
                                                    search.max_slower, &ticker);
    }
    const network::SharedDayTimetable day = network.day_timetable(first);
    return mcraptor::products::frontier_matrix_with_progress(*day, *search.transfers, *search.geometry,
                                                            *search.factors, search.bucket, requests, destinations,
                                                            search.window, search.max_slower, &ticker);
}

// Per timetable stop the walks from it to the destination points, each
// carrying its destination's position.
std::vector<std::vector<SlotEgress>> egress_by_stop(std::span<const graph::LinkedStops> links,
                                                    std::uint32_t stop_count) {
    std::vector<std::vector<SlotEgress>> by_stop(stop_count);
    for (std::size_t d = 0; d < links.size(); ++d) {
        if (!links[d]) continue;
        for (const streets::WalkedStop& walk : *links[d])
            by_stop[walk.stop.index()].push_back(SlotEgress{static_cast<std::uint32_t>(d), walk.seconds, walk.meters});
    }
    return by_stop;
}

}  // namespace

FrontierJourneys stop_frontier_journeys(const network::TransportNetwork& network, const FrontierSearch& search,
                                        std::span<const Request> requests, std::span<const StopIdx> destinations) {
    std::vector<std::uint32_t> stops;
    stops.reserve(destinations.size());
    for (const StopIdx stop : destinations) stops.push_back(stop.index());
    Destinations targets;
    targets.stops = stops;
    targets.count = static_cast<std::uint32_t>(destinations.size());
    return frontier_journeys(network, search, requests, targets);
}

PointFrontiers point_frontier_rows(const network::TransportNetwork& network, const FrontierSearch& search,
                                   const PointWalking& walking, std::span<const graph::LatLon> origins,
                                   std::span<const graph::LatLon> destinations,
                                   const time_matrices::RequestBasis& basis, std::uint32_t departure) {
    PointFrontiers result;
    const std::vector<std::vector<graph::LatLon>> sets = {{origins.begin(), origins.end()},
                                                          {destinations.begin(), destinations.end()}};
    auto links = walking.walking->link_pointsets(sets, walking.speed, walking.max_walking_time,
                                                 walking.max_snap_distance);
    result.origin_links = std::move(links[0]);
    result.destination_links = std::move(links[1]);
    result.unsnapped_from = points::unsnapped(result.origin_links);
    result.unsnapped_to = points::unsnapped(result.destination_links);

    std::vector<Request> requests;
    requests.reserve(origins.size());
    for (std::vector<StopWalk>& access : network::TransportNetwork::point_seed_lists(result.origin_links))
        requests.push_back(time_matrices::basis_request(basis, std::move(access), {}, departure));
    const std::vector<std::vector<SlotEgress>> egress = egress_by_stop(result.destination_links, network.stop_count());
    Destinations targets;
    targets.egress_mode = true;
    targets.egress_by_stop = egress;
    targets.count = static_cast<std::uint32_t>(destinations.size());
    result.journeys = frontier_journeys(network, search, requests, targets);
    if (!origins.empty() && !destinations.empty())
        result.walks = graph::walk_matrix(*walking.walking, origins, destinations, walking.speed,
                                          walking.max_walking_time, walking.max_snap_distance);
    return result;
}

}  // namespace tarnio::frontiers
