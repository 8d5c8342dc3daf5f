#include "runtime/frontiers/frontier_matrix.h"

#include <algorithm>

#include <fmt/format.h>

#include "routers/tbtr/day_timetable.h"
#include "runtime/frontiers/walk_alternative.h"
#include "runtime/points/points.h"
#include "runtime/progress_ticker.h"
#include "support/buffer_size.h"
#include "support/memory.h"

namespace tarnio::frontiers {
namespace {

using mcraptor::products::Destinations;
using mcraptor::search::SlotEgress;

// The engine of one frontier call, set up once from its first request and
// run over the requests whole or a chunk at a time.
class FrontierEngine {
public:
    FrontierEngine(const network::TransportNetwork& network, const FrontierSearch& search, const Request& first)
        : search_(search) {
        if (search.router == network::McRouter::Tbtr)
            tbtr_.emplace(network.mctbtr_engine(*search.transfers, *search.geometry, *search.factors, search.date,
                                                first.services_today, first.services_previous_day));
        else
            day_ = network.day_timetable(first);
    }

    FrontierJourneys run(std::span<const Request> requests, const Destinations& destinations,
                         ProgressSink* progress) const {
        if (tbtr_)
            return tbtr_->frontier_matrix_with_progress(requests, destinations, search_.bucket, search_.window,
                                                        search_.max_slower, progress);
        return mcraptor::products::frontier_matrix_with_progress(*day_, *search_.transfers, *search_.geometry,
                                                                *search_.factors, search_.bucket, requests,
                                                                destinations, search_.window, search_.max_slower,
                                                                progress);
    }

private:
    const FrontierSearch& search_;
    std::optional<mctbtr::McTbtrEngine> tbtr_;
    network::SharedDayTimetable day_;
};

FrontierJourneys frontier_journeys(const network::TransportNetwork& network, const FrontierSearch& search,
                                   std::span<const Request> requests, const Destinations& destinations) {
    checked_buffer_size(requests.size(), destinations.count, sizeof(std::vector<Journey>),
                        "the journey lists of origins × destinations");
    log::ProgressTicker ticker("journey frontiers", requests.size());
    if (requests.empty()) return {};
    return FrontierEngine(network, search, requests.front()).run(requests, destinations, &ticker);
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

namespace {

// What every origin of a point call shares: both point lists linked once,
// one request per origin seeded with its walks, and the destinations
// reached through theirs.
struct PointSearch {
    std::vector<graph::LinkedStops> origin_links;
    std::vector<graph::LinkedStops> destination_links;
    std::vector<Request> requests;
    std::vector<std::vector<SlotEgress>> egress;
    Destinations targets;
};

PointSearch point_search(const network::TransportNetwork& network, const PointWalking& walking,
                         std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                         const time_matrices::RequestBasis& basis, std::uint32_t departure) {
    PointSearch point;
    const std::vector<std::vector<graph::LatLon>> sets = {{origins.begin(), origins.end()},
                                                          {destinations.begin(), destinations.end()}};
    auto links = walking.walking->link_pointsets(sets, walking.speed, walking.max_walking_time,
                                                 walking.max_snap_distance);
    point.origin_links = std::move(links[0]);
    point.destination_links = std::move(links[1]);
    point.requests.reserve(origins.size());
    for (std::vector<StopWalk>& access : network::TransportNetwork::point_seed_lists(point.origin_links))
        point.requests.push_back(time_matrices::basis_request(basis, std::move(access), {}, departure));
    point.egress = egress_by_stop(point.destination_links, network.stop_count());
    point.targets.egress_mode = true;
    point.targets.egress_by_stop = point.egress;
    point.targets.count = static_cast<std::uint32_t>(destinations.size());
    return point;
}

std::vector<std::vector<graph::WalkCell>> direct_walks(const PointWalking& walking,
                                                       std::span<const graph::LatLon> origins,
                                                       std::span<const graph::LatLon> destinations) {
    if (origins.empty() || destinations.empty()) return {};
    return graph::walk_matrix(*walking.walking, origins, destinations, walking.speed, walking.max_walking_time,
                              walking.max_snap_distance);
}

// Origins per chunk of a streamed table: enough to keep a pool of a few
// dozen workers busy, and fixed, so that what a call holds does not
// depend on the machine it runs on.
constexpr std::size_t ORIGINS_PER_CHUNK = 32;

// The bytes the table's columns hold per row.
constexpr std::uint64_t TABLE_ROW_BYTES = 6 * sizeof(std::uint32_t) + sizeof(double) + sizeof(std::uint8_t);

}  // namespace

PointSnaps point_snaps(const graph::StreetNetwork& walking, const PointCells& cells) {
    const auto snaps_of = [&](std::span<const graph::LatLon> points) {
        std::vector<std::optional<streets::Snap>> snaps;
        snaps.reserve(points.size());
        for (const graph::LatLon& point : points)
            snaps.push_back(walking.snap(point.first, point.second, cells.max_snap_distance));
        return snaps;
    };
    return PointSnaps{snaps_of(cells.origins), snaps_of(cells.destinations)};
}

PointCell point_cell(const PointCells& cells, const PointSnaps& snaps, std::span<const Journey> journeys,
                     const graph::WalkCell& walk, std::size_t origin, std::size_t destination) {
    PointCell cell;
    if (cells.origins[origin] == cells.destinations[destination]) cell.walk = std::pair<std::uint32_t, double>{0, 0.0};
    else cell.walk = walk;
    const bool both_snap = snaps.origins[origin] && snaps.destinations[destination];
    cell.walk_listed = cell.walk && both_snap && walk_kept(journeys, cells.departure, cell.walk->first, cells.max_slower);
    for (const Journey& journey : journeys)
        if (!cell.walk || journey.arrival - journey.departure < cell.walk->first) cell.transit.push_back(&journey);
    return cell;
}

std::vector<FrontierRow> point_cell_rows(const PointCell& cell, std::uint32_t departure,
                                         const geometry::TripGeometry& geometry, std::span<const double> factors) {
    std::vector<FrontierRow> rows;
    rows.reserve(cell.transit.size() + 1);
    if (cell.walk_listed) rows.push_back(walk_row(departure, cell.walk->first));
    for (const Journey* journey : cell.transit) rows.push_back(frontier_row(geometry, factors, *journey));
    return rows;
}

PointFrontiers point_frontier_rows(const network::TransportNetwork& network, const FrontierSearch& search,
                                   const PointWalking& walking, std::span<const graph::LatLon> origins,
                                   std::span<const graph::LatLon> destinations,
                                   const time_matrices::RequestBasis& basis, std::uint32_t departure) {
    PointSearch point = point_search(network, walking, origins, destinations, basis, departure);
    PointFrontiers result;
    result.unsnapped_from = points::unsnapped(point.origin_links);
    result.unsnapped_to = points::unsnapped(point.destination_links);
    result.journeys = frontier_journeys(network, search, point.requests, point.targets);
    result.walks = direct_walks(walking, origins, destinations);
    result.origin_links = std::move(point.origin_links);
    result.destination_links = std::move(point.destination_links);
    return result;
}

PointTable point_frontier_table(const network::TransportNetwork& network, const FrontierSearch& search,
                                const PointWalking& walking, const PointCells& cells,
                                const time_matrices::RequestBasis& basis) {
    const std::span<const graph::LatLon> origins = cells.origins;
    const std::span<const graph::LatLon> destinations = cells.destinations;
    const PointSearch point = point_search(network, walking, origins, destinations, basis, cells.departure);
    PointTable table;
    table.unsnapped_from = points::unsnapped(point.origin_links);
    table.unsnapped_to = points::unsnapped(point.destination_links);
    const PointSnaps snaps = point_snaps(*walking.walking, cells);
    log::ProgressTicker ticker("journey frontiers", origins.size());
    if (origins.empty()) return table;
    const FrontierEngine engine(network, search, point.requests.front());
    GrowthGuard guard(origins.size(), "origins", fmt::format("the frontier table of {} origins × {} destinations",
                                                  origins.size(), destinations.size()));
    const std::size_t chunk = ORIGINS_PER_CHUNK;
    for (std::size_t first = 0; first < origins.size(); first += chunk) {
        const std::size_t count = std::min(chunk, origins.size() - first);
        const FrontierJourneys journeys =
            engine.run(std::span(point.requests).subspan(first, count), point.targets, &ticker);
        const auto walks = direct_walks(walking, origins.subspan(first, count), destinations);
        const std::uint64_t rows_before = table.columns.size();
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t j = 0; j < destinations.size(); ++j) {
                const std::size_t i = first + k;
                const PointCell cell = point_cell(cells, snaps, journeys[k][j], walks[k][j], i, j);
                table.columns.push_cell(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                                        point_cell_rows(cell, cells.departure, *search.geometry, *search.factors));
            }
        }
        const std::uint64_t added = saturating_mul(table.columns.size() - rows_before, TABLE_ROW_BYTES);
        for (std::size_t k = 0; k < count; ++k) guard.add(k == 0 ? added : 0);
    }
    return table;
}

}  // namespace tarnio::frontiers
