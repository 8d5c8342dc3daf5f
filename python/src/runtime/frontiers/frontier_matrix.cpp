/*
 * Answers many origins against many destinations, giving either journeys nested per origin and
 * destination or flat table columns. Stop calls search the given stops directly; point calls first
 * link both point lists to stops, seed each request with its origin's walks and reach the
 * destinations through theirs. For the nested form the engine returns all journeys at once. For a
 * table it hands each cell to a sink, which writes rows into a shared TableBlocks that is gathered
 * only after the last search. Point cells also weigh the direct walk against the transit journeys.
 */
#include "runtime/frontiers/frontier_matrix.h"

#include <algorithm>

#include "routers/tbtr/day_timetable.h"
#include "runtime/frontiers/walk_alternative.h"
#include "runtime/points/points.h"
#include "runtime/progress_ticker.h"
#include "support/buffer_size.h"

namespace tarnio::frontiers {
namespace {

using mcraptor::products::Destinations;
using mcraptor::products::FrontierSink;
using mcraptor::search::SlotEgress;

// The engine of one frontier call, set up once from its first request and
// run over the requests whole or a chunk at a time.
class FrontierEngine {
public:
    FrontierEngine(const network::TransportNetwork& network, const FrontierSearch& search, const Request& first)
        : search_(search) {
        // Only the first request's services go into the engine or the day timetable, so the
        // requests of one call are expected to share them.
        if (search.router == network::McRouter::Tbtr)
            tbtr_.emplace(network.mctbtr_engine(*search.transfers, *search.geometry, *search.factors, search.date,
                                                first.services_today, first.services_previous_day));
        else
            day_ = network.day_timetable(first);
    }

    FrontierJourneys run(std::span<const Request> requests, const Destinations& destinations,
                         ProgressSink* progress) const {
        // Whether tbtr_ is filled decides the router here and in run_into; day_ is dereferenced
        // only when it is not, which is just when the constructor has set it.
        if (tbtr_)
            return tbtr_->frontier_matrix_with_progress(requests, destinations, search_.bucket, search_.window,
                                                        search_.max_slower, progress);
        return mcraptor::products::frontier_matrix_with_progress(*day_, *search_.transfers, *search_.geometry,
                                                                *search_.factors, search_.bucket, requests,
                                                                destinations, search_.window, search_.max_slower,
                                                                progress);
    }

    // The same journeys handed to `sink` origin by origin as they are found.
    void run_into(std::span<const Request> requests, const Destinations& destinations, FrontierSink& sink,
                  ProgressSink* progress) const {
        if (tbtr_)
            return tbtr_->frontier_matrix_into(requests, destinations, search_.bucket, search_.window,
                                               search_.max_slower, sink, progress);
        mcraptor::products::frontier_matrix_into(*day_, *search_.transfers, *search_.geometry, *search_.factors,
                                                 search_.bucket, requests, destinations, search_.window,
                                                 search_.max_slower, sink, progress);
    }

private:
    // Held by reference, so the search must outlive the engine. Its transfers, geometry and
    // factors pointers are dereferenced without a null check.
    const FrontierSearch& search_;
    std::optional<mctbtr::McTbtrEngine> tbtr_;
    network::SharedDayTimetable day_;
};

FrontierJourneys frontier_journeys(const network::TransportNetwork& network, const FrontierSearch& search,
                                   std::span<const Request> requests, const Destinations& destinations) {
    // The cell count is known before any search runs, so the size is checked first. With vector
    // headers of 24 bytes, 10,000 × 10,000 cells take 2.4 GB before a single journey is stored.
    checked_buffer_size(requests.size(), destinations.count, sizeof(std::vector<Journey>),
                        "the journey lists of origins × destinations");
    log::ProgressTicker ticker("journey frontiers", requests.size());
    // The engine is set up from requests.front(), which is undefined on an empty span, so a call
    // without origins has to return before it.
    if (requests.empty()) return {};
    return FrontierEngine(network, search, requests.front()).run(requests, destinations, &ticker);
}

// Per timetable stop the walks from it to the destination points, each
// carrying its destination's position.
std::vector<std::vector<SlotEgress>> egress_by_stop(std::span<const graph::LinkedStops> links,
                                                    std::uint32_t stop_count) {
    // One list per timetable stop, left empty where no destination is within a walk. Stop indices
    // are used unchecked, so stop_count must cover every linked stop.
    std::vector<std::vector<SlotEgress>> by_stop(stop_count);
    for (std::size_t d = 0; d < links.size(); ++d) {
        // An unlinked destination adds no walks but still uses up its position. With three
        // destinations of which the second is unlinked, the entries carry 0 and 2, so the later
        // columns do not shift.
        if (!links[d]) continue;
        for (const streets::WalkedStop& walk : *links[d])
            by_stop[walk.stop.index()].push_back(SlotEgress{static_cast<std::uint32_t>(d), walk.seconds, walk.meters});
    }
    return by_stop;
}

}  // namespace

namespace {

// The destinations of a stop call: each stop's own slot.
struct StopTargets {
    std::vector<std::uint32_t> stops;
    Destinations targets;

    // A destination's slot is its position in the caller's list, and duplicates are kept: stops 7,
    // 3, 7 give three slots, two of them for stop 7. The list is complete before targets takes it
    // and is not changed afterwards, so targets stays right whether it copies the list or refers
    // to it.
    explicit StopTargets(std::span<const StopIdx> destinations) {
        stops.reserve(destinations.size());
        for (const StopIdx stop : destinations) stops.push_back(stop.index());
        targets.stops = stops;
        targets.count = static_cast<std::uint32_t>(destinations.size());
    }
};

// A stop table's rows: each journey's row, the cell sorted and marked.
class StopTableSink final : public FrontierSink {
public:
    StopTableSink(TableBlocks& blocks, const FrontierSearch& search) : blocks_(blocks), search_(search) {}

    // The journeys are reduced to plain row values before this returns and no pointer to them is
    // kept, so the engine may drop or reuse the list afterwards.
    void cell(std::size_t origin, std::uint32_t destination, std::vector<Journey>& journeys) override {
        blocks_.push_cell(origin, destination, cell_rows(*search_.geometry, *search_.factors, journeys));
    }
    // Has to follow the origin's last cell: TableBlocks counts the origin's rows at this moment,
    // and rows pushed later would be absent from its memory projection.
    void origin_done(std::size_t origin, std::uint64_t search_bytes) override {
        blocks_.origin_done(origin, search_bytes);
    }

private:
    TableBlocks& blocks_;
    const FrontierSearch& search_;
};

}  // namespace

FrontierJourneys stop_frontier_journeys(const network::TransportNetwork& network, const FrontierSearch& search,
                                        std::span<const Request> requests, std::span<const StopIdx> destinations) {
    const StopTargets stops(destinations);
    return frontier_journeys(network, search, requests, stops.targets);
}

FrontierColumns stop_frontier_table(const network::TransportNetwork& network, const FrontierSearch& search,
                                    std::span<const Request> requests, std::span<const StopIdx> destinations) {
    const StopTargets stops(destinations);
    log::ProgressTicker ticker("journey frontiers", requests.size());
    TableBlocks blocks(requests.size(), destinations.size());
    // The blocks exist before this check so that a call without origins still returns a proper
    // table, one with no rows, and never reads requests.front().
    if (requests.empty()) return std::move(blocks).gather();
    StopTableSink sink(blocks, search);
    FrontierEngine(network, search, requests.front()).run_into(requests, stops.targets, sink, &ticker);
    // gather consumes the blocks, hence the move. It may run only once run_into has returned, when
    // no worker can still be adding rows.
    return std::move(blocks).gather();
}

namespace {

// What every origin of a point call shares: both point lists linked once,
// one request per origin seeded with its walks, and the destinations
// reached through theirs.
struct PointSearch {
    std::vector<graph::LinkedStops> origin_links;
    std::vector<graph::LinkedStops> destination_links;
    // Request i belongs to origin i; the sinks and the nested results rely on that order to name
    // the origin.
    std::vector<Request> requests;
    std::vector<std::vector<SlotEgress>> egress;
    // Set from egress, which lives in the same object and must not change afterwards. Moving a
    // PointSearch keeps the vector's elements where they are, so targets stays valid even where it
    // merely refers to them.
    Destinations targets;
};

PointSearch point_search(const network::TransportNetwork& network, const PointWalking& walking,
                         std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                         const time_matrices::RequestBasis& basis, std::uint32_t departure) {
    PointSearch point;
    // The order of the two sets fixes the meaning of the result: links[0] belongs to the origins
    // and links[1] to the destinations.
    const std::vector<std::vector<graph::LatLon>> sets = {{origins.begin(), origins.end()},
                                                          {destinations.begin(), destinations.end()}};
    auto links = walking.walking->link_pointsets(sets, walking.speed, walking.max_walking_time,
                                                 walking.max_snap_distance);
    point.origin_links = std::move(links[0]);
    point.destination_links = std::move(links[1]);
    point.requests.reserve(origins.size());
    // Reads the links already moved into point, so this loop must stay below those moves. Each
    // seed list is moved into its request, in origin order.
    for (std::vector<StopWalk>& access : network::TransportNetwork::point_seed_lists(point.origin_links))
        point.requests.push_back(time_matrices::point_request(basis, std::move(access), departure));
    point.egress = egress_by_stop(point.destination_links, network.stop_count());
    // In this mode the destinations are found through the walks in egress_by_stop, and
    // targets.stops is left as it was. The count still includes unlinked points, so a destination
    // index always matches the caller's list.
    point.targets.egress_mode = true;
    point.targets.egress_by_stop = point.egress;
    point.targets.count = static_cast<std::uint32_t>(destinations.size());
    return point;
}

std::vector<std::vector<graph::WalkCell>> direct_walks(const PointWalking& walking,
                                                       std::span<const graph::LatLon> origins,
                                                       std::span<const graph::LatLon> destinations) {
    // With no destinations the result has no outer entries either, not one empty list per origin.
    // Code that indexes it by origin must first know that there is a cell to look up.
    if (origins.empty() || destinations.empty()) return {};
    return graph::walk_matrix(*walking.walking, origins, destinations, walking.speed, walking.max_walking_time,
                              walking.max_snap_distance);
}

// Origins per chunk of a point table, whose direct walks are computed a
// chunk at a time: enough to keep a pool of a few dozen workers busy, and
// fixed, so that what a call holds does not depend on the machine it runs
// on.
constexpr std::size_t ORIGINS_PER_CHUNK = 32;

}  // namespace

// Keeps one entry per point, empty where the point does not snap, so the snaps can be indexed with
// the same origin and destination numbers as the cells.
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
    // Equal points, compared exactly by coordinates, get a walk of 0 s whatever the walk matrix
    // says. No journey can take less than 0 s, so such a cell keeps no transit at all.
    if (cells.origins[origin] == cells.destinations[destination]) cell.walk = std::pair<std::uint32_t, double>{0, 0.0};
    else cell.walk = walk;
    const bool both_snap = snaps.origins[origin] && snaps.destinations[destination];
    // The order of the tests matters: the walk is dereferenced only after it is known to exist.
    // walk_kept is given the full journey list, not just the journeys that beat the walk.
    cell.walk_listed = cell.walk && both_snap && walk_kept(journeys, cells.departure, cell.walk->first, cells.max_slower);
    // The comparison is strict and applies even when the walk itself is not listed. Against a walk
    // of 600 s, a journey from 28800 to 29340 takes 540 s and stays, while one from 28900 to 29500
    // takes 600 s and is dropped. The subtraction is unsigned, so arrival must not precede
    // departure. The cell keeps pointers into journeys and must not outlive them.
    for (const Journey& journey : journeys)
        if (!cell.walk || journey.arrival - journey.departure < cell.walk->first) cell.transit.push_back(&journey);
    return cell;
}

std::vector<FrontierRow> point_cell_rows(const PointCell& cell, std::uint32_t departure,
                                         const geometry::TripGeometry& geometry, std::span<const double> factors) {
    std::vector<FrontierRow> rows;
    rows.reserve(cell.transit.size() + 1);
    // walk_listed is set only when a walk exists, so the dereference needs no further test. The
    // walk leaves at the call's departure, whereas transit rows keep their journeys' own
    // departures.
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
    // The unsnapped lists must be read from the links here, before those are moved into the result
    // below.
    result.unsnapped_from = points::unsnapped(point.origin_links);
    result.unsnapped_to = points::unsnapped(point.destination_links);
    result.journeys = frontier_journeys(network, search, point.requests, point.targets);
    result.walks = direct_walks(walking, origins, destinations);
    result.origin_links = std::move(point.origin_links);
    result.destination_links = std::move(point.destination_links);
    return result;
}

namespace {

// A point table's rows for the origins of one chunk: per cell the walking
// alternative when it stays, then the transit journeys faster than the
// walk.
class PointTableSink final : public FrontierSink {
public:
    // One sink serves all chunks of a call. It stores references only, so the blocks, cells and
    // snaps must outlive it.
    PointTableSink(TableBlocks& blocks, const FrontierSearch& search, const PointCells& cells,
                   const PointSnaps& snaps)
        : blocks_(blocks), search_(search), cells_(cells), snaps_(snaps) {}

    // The chunk whose origins start at `first`, with its direct walks.
    void start_chunk(std::size_t first, const std::vector<std::vector<graph::WalkCell>>* walks) {
        // Call this before each chunk's search and never during one: workers read both members
        // without a lock. The walks are only pointed to and must live until that search has ended.
        first_ = first;
        walks_ = walks;
    }

    void cell(std::size_t origin, std::uint32_t destination, std::vector<Journey>& journeys) override {
        // The engine numbers origins within the chunk. In the chunk starting at 32, its origin 5
        // is origin 37 of the table: the walks are looked up with 5, the points, snaps and blocks
        // with 37.
        const std::size_t i = first_ + origin;
        const PointCell cell = point_cell(cells_, snaps_, journeys, (*walks_)[origin][destination], i, destination);
        blocks_.push_cell(i, destination,
                          point_cell_rows(cell, cells_.departure, *search_.geometry, *search_.factors));
    }
    void origin_done(std::size_t origin, std::uint64_t search_bytes) override {
        blocks_.origin_done(first_ + origin, search_bytes);
    }

private:
    TableBlocks& blocks_;
    const FrontierSearch& search_;
    const PointCells& cells_;
    const PointSnaps& snaps_;
    std::size_t first_ = 0;
    // Null until the first start_chunk; cell dereferences it unchecked.
    const std::vector<std::vector<graph::WalkCell>>* walks_ = nullptr;
};

}  // namespace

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
    // Sized for the whole table and shared by all chunks, as is the ticker, so the memory
    // projection and the progress run over the full origin count instead of restarting with each
    // chunk.
    TableBlocks blocks(origins.size(), destinations.size());
    if (!origins.empty()) {
        // Built once outside the loop, so its setup is not repeated per chunk.
        const FrontierEngine engine(network, search, point.requests.front());
        PointTableSink sink(blocks, search, cells, snaps);
        for (std::size_t first = 0; first < origins.size(); first += ORIGINS_PER_CHUNK) {
            // The last chunk takes what is left: 70 origins run as 32, 32 and 6.
            const std::size_t count = std::min(ORIGINS_PER_CHUNK, origins.size() - first);
            // Lives for one pass of the loop, which frees a chunk's walks before the next are
            // computed. The sink's pointer is stale in between, until start_chunk replaces it.
            const auto walks = direct_walks(walking, origins.subspan(first, count), destinations);
            sink.start_chunk(first, &walks);
            engine.run_into(std::span(point.requests).subspan(first, count), point.targets, sink, &ticker);
        }
    }
    table.columns = std::move(blocks).gather();
    return table;
}

}  // namespace tarnio::frontiers
