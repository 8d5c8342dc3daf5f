#include "runtime/fare_frontiers/frontier_runs.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "routers/drivers/batch.h"
#include "runtime/points/points.h"
#include "runtime/progress_ticker.h"
#include "streets/walking.h"
#include "support/memory.h"

namespace tarnio::fare_frontiers {
namespace {

constexpr double TOLERANCE = 1e-9;
constexpr std::uint64_t UNREACHED_CLOCK = 0xFFFFFFFFu;

// The egress lists as the one list the engines read, with the destination
// each pair belongs to.
struct FlatEgress {
    std::vector<StopWalk> pairs;
    std::vector<std::uint32_t> owner;
    bool one_pair_each = true;
};

FlatEgress flattened(std::span<const std::vector<StopWalk>> lists) {
    FlatEgress flat;
    for (std::uint32_t d = 0; d < lists.size(); ++d) {
        flat.one_pair_each = flat.one_pair_each && lists[d].size() == 1;
        for (const StopWalk& pair : lists[d]) {
            flat.pairs.push_back(pair);
            flat.owner.push_back(d);
        }
    }
    return flat;
}

// The zone engine's products worth buying, found once for every origin of
// the call; none for the rule engine.
std::vector<std::uint32_t> offered_products(const FrontierCall& call) {
    const auto* zone = std::get_if<zone_frontier::ZoneFrontierQuery>(&call.query);
    return zone == nullptr ? std::vector<std::uint32_t>{} : zone_frontier::offered_products(zone->fares);
}

// Per destination its rows. Each engine fills one cell per destination
// from all of its pairs (the best of their journeys, as the fold of the
// pairs' cells would give), so that its bounds, per destination, serve
// destinations with many pairs. Each engine is told the walk straight to
// each destination (UNREACHED: none) that joins the cells afterwards.
FrontierRows run_engine(const FrontierCall& call, const std::vector<std::uint32_t>& offered, const Request& request,
                        const FlatEgress& flat, std::span<const std::uint32_t> walk_seconds) {
    if (const auto* shared_rule = std::get_if<fare_frontier::FareFrontierQuery>(&call.query)) {
        fare_frontier::FareFrontierQuery rule = *shared_rule;
        rule.walk_seconds = walk_seconds;
        return fare_frontier::frontier(rule, request, flat.pairs, call.window);
    }
    zone_frontier::ZoneFrontierQuery zone = std::get<zone_frontier::ZoneFrontierQuery>(call.query);
    zone.offered = &offered;
    zone.walk_seconds = walk_seconds;
    return zone_frontier::zone_frontier_cutoffs(zone, request, flat.pairs, call.window, call.cutoffs);
}

// The bounds a call's searches drop labels by, built once for every origin.
struct SharedBounds {
    std::optional<fare_frontier::DestinationBounds> rule;
    std::optional<zone_frontier::DestinationSeconds> zone;
};

// Whether the zone engine's searches bound each destination apart: the
// bounds cost a backwards search per destination, worth it when shared by
// enough origins (at most 64 destinations per origin), and a column of
// stops per destination (at most 2,048 destinations). With many
// destinations per origin they do not pay even where footpaths make each
// search far dearer: nearly every label is then near some destination
// whose cell it may still improve, so the bounds drop almost nothing,
// while the backwards searches (over the footpaths too) and the test of
// each label cost more than they save.
bool zone_bounds_pay(std::size_t destinations, std::size_t origins) {
    constexpr std::size_t PER_ORIGIN = 64;
    constexpr std::size_t MOST = 2048;
    return destinations > 0 && destinations <= MOST && destinations <= PER_ORIGIN * std::max<std::size_t>(origins, 1);
}

// The call as its origins run it: the engine told which destination each
// pair leads to, and the bounds of the destinations built once for every
// origin (kept in `bounds`) when its searches drop labels by them.
FrontierCall shared_call(const FrontierCall& call, const FlatEgress& flat, std::size_t destinations,
                         std::size_t origins, SharedBounds& bounds) {
    FrontierCall shared = call;
    if (auto* zone = std::get_if<zone_frontier::ZoneFrontierQuery>(&shared.query)) {
        if (!flat.one_pair_each) {
            zone->destination_count = destinations;
            zone->pair_destinations = flat.owner;
        }
        if (zone->drop_by_cells && zone_bounds_pay(destinations, origins)) {
            bounds.zone.emplace(zone->timetable, zone->transfers, flat.pairs, zone->pair_destinations, destinations);
            zone->destination_seconds = &*bounds.zone;
        } else if (zone->drop_by_cells) {
            zone->trips_run_forward = zone_frontier::trips_run_forward(zone->timetable);
        }
        return shared;
    }
    auto& rule = std::get<fare_frontier::FareFrontierQuery>(shared.query);
    if (!flat.one_pair_each) {
        rule.destination_count = destinations;
        rule.pair_destinations = flat.owner;
    }
    if (fare_frontier::drops_by_bounds(rule, destinations)) {
        bounds.rule.emplace(rule.timetable, rule.transfers, rule.fares, flat.pairs, rule.pair_destinations,
                            destinations);
        rule.bounds = &*bounds.rule;
    }
    return shared;
}

std::optional<std::uint32_t> max_duration(const FrontierQuery& query) {
    return std::visit([](const auto& record) { return record.max_duration; }, query);
}

// Refuses, before anything is linked or searched, a call whose cells
// cannot fit (frontier_cell_bytes): every origin's cells are held until the
// columns are made, and beside them each worker fills, while an origin
// runs, the cells of its search, of a first fast answer and of the walks
// straight to the destinations: three origins' worth.
void require_cell_memory(std::size_t origins, std::size_t destinations, std::size_t cutoffs) {
    constexpr std::uint64_t CELLS_PER_WORKER = 3;
    const std::uint64_t workers =
        std::min<std::uint64_t>(origins, static_cast<std::uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency())));
    const std::uint64_t origin_rows = saturating_add(origins, saturating_mul(CELLS_PER_WORKER, workers));
    require_memory(saturating_mul(origin_rows, frontier_cell_bytes(1, destinations, cutoffs)),
                   fmt::format("the frontier cells of {} origins × {} destinations × {} cutoffs", origins,
                               destinations, cutoffs));
}

// Whether a walk of `seconds` is a candidate at all: within max_duration,
// and ending on the router clock before its unreached mark.
bool walk_counts(const FrontierCall& call, std::uint32_t seconds) {
    const std::optional<std::uint32_t> longest = max_duration(call.query);
    if (longest && seconds > *longest) return false;
    return std::uint64_t{call.departure} + seconds < UNREACHED_CLOCK;
}

// The seconds of the first installed footpath from the origin to the
// stop; 0 from a stop to itself.
std::optional<std::uint32_t> footpath_seconds(const Transfers& transfers, StopIdx origin, StopIdx target) {
    if (target == origin) return 0u;
    for (const Walk& walk : transfers.walks_from(origin))
        if (walk.target == target) return walk.seconds;
    return std::nullopt;
}

// The origins, those with the most access stops first: a point's search
// runs a pass per boarding at any of its stops, so its cost grows with
// them, and handed out one at a time from the costliest, origins of very
// unequal cost keep every worker busy to the end.
std::vector<std::size_t> most_access_first(std::span<const std::vector<StopWalk>> access) {
    std::vector<std::size_t> order(access.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return access[a].size() > access[b].size(); });
    return order;
}

// A worker task's request, reused for its origins: the call's services
// copied once, then each origin's access and the departure.
Request& origin_request(Request& request, std::vector<StopWalk> access, std::uint32_t departure) {
    request.access = std::move(access);
    request.departure = departure;
    return request;
}

}  // namespace

std::uint64_t frontier_cell_bytes(std::size_t origins, std::size_t destinations, std::size_t cutoffs) {
    using Cells = std::vector<std::optional<FrontierRow>>;
    const std::uint64_t destination_bytes = saturating_add(sizeof(Cells), saturating_mul(cutoffs, sizeof(Cells::value_type)));
    return saturating_mul(saturating_mul(origins, destinations), destination_bytes);
}

std::vector<std::vector<StopWalk>> stop_egress_lists(std::span<const StopIdx> destinations) {
    std::vector<std::vector<StopWalk>> lists;
    lists.reserve(destinations.size());
    for (const StopIdx stop : destinations) lists.push_back({StopWalk{stop, 0}});
    return lists;
}

void merge_zero_fare_walk(std::span<std::optional<FrontierRow>> cells, std::span<const double> cutoffs,
                          std::uint32_t seconds) {
    for (std::size_t k = 0; k < cutoffs.size() && k < cells.size(); ++k) {
        if (0.0 > cutoffs[k] + TOLERANCE) continue;
        std::optional<FrontierRow>& cell = cells[k];
        const bool replace = !cell || cell->travel_time > seconds ||
                             (cell->travel_time == seconds && (cell->fare > 0.0 || (cell->fare == 0.0 && cell->rides > 0)));
        if (replace) cell = FrontierRow{cutoffs[k], 0.0, seconds, 0};
    }
}

std::vector<FrontierRows> run_fare_frontiers(const network::TransportNetwork& network, const FrontierCall& call,
                                             std::span<const StopIdx> origins,
                                             std::span<const StopIdx> destinations) {
    require_cell_memory(origins.size(), destinations.size(), call.cutoffs.size());
    log::ProgressTicker ticker("fare frontiers", origins.size());
    const std::vector<std::vector<StopWalk>> egress = stop_egress_lists(destinations);
    const FlatEgress flat = flattened(egress);
    const std::vector<std::uint32_t> offered = offered_products(call);
    // The destinations are the same for every origin: bound them once.
    SharedBounds bounds;
    const FrontierCall shared = shared_call(call, flat, egress.size(), origins.size(), bounds);
    const auto make_request = [&] { return time_matrices::basis_request(call.basis, {}, {}, call.departure); };
    return drivers::mapped_rows(origins.size(), &ticker, make_request, [&](Request& request, std::size_t i) {
        const StopIdx origin = origins[i];
        FrontierRows rows =
            run_engine(shared, offered, origin_request(request, {StopWalk{origin, 0}}, call.departure), flat, {});
        for (std::size_t d = 0; d < egress.size(); ++d)
            for (const StopWalk& pair : egress[d]) {
                const std::optional<std::uint32_t> walk = footpath_seconds(network.transfers, origin, pair.stop);
                if (walk && walk_counts(call, *walk)) merge_zero_fare_walk(rows[d], call.cutoffs, *walk);
            }
        return rows;
    });
}

PointFrontiers run_point_fare_frontiers(const graph::StreetNetwork& walking, const FrontierCall& call,
                                        std::span<const graph::LatLon> origins,
                                        std::span<const graph::LatLon> destinations,
                                        const time_matrices::WalkingLimits& limits) {
    require_cell_memory(origins.size(), destinations.size(), call.cutoffs.size());
    const std::vector<std::vector<graph::LatLon>> sets = {{origins.begin(), origins.end()},
                                                          {destinations.begin(), destinations.end()}};
    const std::vector<std::vector<graph::LinkedStops>> links =
        walking.link_pointsets(sets, limits.speed, limits.max_walking_time, limits.max_snap_distance);
    PointFrontiers result{{}, points::unsnapped(links[0]), points::unsnapped(links[1])};
    const std::vector<std::vector<StopWalk>> access = network::TransportNetwork::point_seed_lists(links[0]);
    const std::vector<std::vector<StopWalk>> egress = network::TransportNetwork::point_seed_lists(links[1]);
    std::vector<std::vector<graph::WalkCell>> direct_walks;
    if (!origins.empty() && !destinations.empty())
        direct_walks = graph::walk_matrix(walking, origins, destinations, limits.speed, limits.max_walking_time,
                                          limits.max_snap_distance);
    const FlatEgress flat = flattened(egress);
    const std::vector<std::uint32_t> offered = offered_products(call);
    SharedBounds bounds;
    const FrontierCall shared = shared_call(call, flat, egress.size(), origins.size(), bounds);

    log::ProgressTicker ticker("fare frontiers", origins.size());
    const std::vector<std::size_t> order = most_access_first(access);
    // A worker's request and, per destination, the walk straight there.
    struct WorkerState {
        Request request;
        std::vector<std::uint32_t> walk_seconds;
    };
    const auto make_state = [&] {
        return WorkerState{time_matrices::point_request(call.basis, {}, call.departure), {}};
    };
    result.rows = map_in_order_with_state(origins.size(), order, make_state, [&](WorkerState& state, std::size_t i) {
        auto& [request, walk_seconds] = state;
        walk_seconds.assign(direct_walks.empty() ? 0 : destinations.size(), UNREACHED);
        for (std::size_t d = 0; d < walk_seconds.size(); ++d) {
            const graph::WalkCell& walk = direct_walks[i][d];
            if (walk && walk_counts(call, walk->first)) walk_seconds[d] = walk->first;
        }
        FrontierRows rows = run_engine(shared, offered, origin_request(request, access[i], call.departure), flat,
                                       walk_seconds);
        for (std::size_t d = 0; d < walk_seconds.size(); ++d)
            if (walk_seconds[d] != UNREACHED) merge_zero_fare_walk(rows[d], call.cutoffs, walk_seconds[d]);
        drivers::tick(&ticker);
        return rows;
    });
    return result;
}

}  // namespace tarnio::fare_frontiers
