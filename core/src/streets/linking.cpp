// Linking points and stops: the stops reachable on foot from snaps, from
// many points in parallel, the stop-to-stop footpaths and the link snaps of
// one stop.
#include <algorithm>

#include <fmt/format.h>

#include "ch/scratch.h"
#include "streets/link_join.h"
#include "streets/snaps_by_stop.h"
#include "streets/walking_search.h"
#include "streets/walking_units.h"
#include "support/memory.h"
#include "support/parallel.h"

namespace tarnio::graph {

std::vector<WalkedStop> join_detail::fold_walked_stops(std::vector<std::pair<StopIdx, double>>& costs,
                                                        double speed) {
    std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    std::vector<WalkedStop> stops;
    stops.reserve(costs.size());
    for (const auto& [stop, meters] : costs) {
        if (!stops.empty() && stops.back().stop == stop) continue;
        const std::uint32_t seconds = streets::walking_seconds(meters, speed);
        if (streets::timeable_walk(seconds)) stops.push_back(WalkedStop{stop, seconds, meters});
    }
    return stops;
}

std::vector<WalkedStop> StreetNetwork::reachable_from_snaps(std::span<const Snap> snaps, double speed,
                                                            double max_seconds) const {
    const double budget = max_seconds * speed;
    // An installed walking hierarchy answers with the same distances over its
    // small upward search spaces; its reached link vertices are joined by the
    // same code.
    if (hierarchy_ && stop_links_.buckets) {
        const auto scratch = ch::CH_SCRATCH.borrow();
        scratch->seeds.clear();
        for (const Snap& snap : snaps) seeds_of(*this, snap, 0.0, scratch->seeds);
        hierarchy_->one_to_many(*stop_links_.buckets, scratch->seeds, *scratch, budget);
        return link_join(*this, snaps, budget, speed, ch::FoundReached(scratch->found));
    }
    const auto state = streets::SEARCH_STATE.borrow();
    state->seeds.clear();
    for (const Snap& snap : snaps) seeds_of(*this, snap, 0.0, state->seeds);
    bounded_dijkstra(*this, state->seeds, *state, budget);
    return link_join(*this, snaps, budget, speed, *state);
}

std::vector<LinkedStops> StreetNetwork::link_many(std::span<const LatLon> points, double speed, double max_seconds,
                                                  double max_snap_distance) const {
    const bool valid = streets::valid_walk(speed, max_seconds);
    return map_with_state(
        points.size(), [] { return 0; },
        [&](int&, std::size_t i) -> LinkedStops {
            if (!valid) return std::nullopt;
            const std::optional<Snap> snapped = snap(points[i].first, points[i].second, max_snap_distance);
            if (!snapped) return std::nullopt;
            return reachable_from_snaps(std::span(&*snapped, 1), speed, max_seconds);
        });
}


namespace {

// One stop's footpaths without the stop itself: its reached stops come in
// stop order, so the rows are sorted by `to`. Held as exact-size columns
// until gathered.
struct StopFootpaths {
    std::vector<std::uint32_t> to;
    std::vector<std::uint32_t> seconds;
    std::vector<double> meters;
};

StopFootpaths footpaths_of(std::span<const WalkedStop> reached, StopIdx from) {
    const std::size_t count = static_cast<std::size_t>(
        std::count_if(reached.begin(), reached.end(), [&](const WalkedStop& walk) { return walk.stop != from; }));
    StopFootpaths rows;
    rows.to.reserve(count);
    rows.seconds.reserve(count);
    rows.meters.reserve(count);
    for (const WalkedStop& walk : reached) {
        if (walk.stop == from) continue;
        rows.to.push_back(walk.stop.value());
        rows.seconds.push_back(walk.seconds);
        rows.meters.push_back(walk.meters);
    }
    return rows;
}

// What a footpath holds at the call's peak, the gathering: its stop's part
// (to, seconds, metres) and its place in the columns (from, to, seconds,
// metres). A part's memory, once copied and freed, returns to the
// allocator but not always to the address space, so both count.
constexpr std::uint64_t FOOTPATH_PEAK_BYTES = 2 * sizeof(std::uint32_t) + sizeof(double) +
                                             3 * sizeof(std::uint32_t) + sizeof(double);

// What the searches hold beside the footpaths: a list of the stops it
// reached on each worker, every linked stop at most.
std::uint64_t reached_lists_bytes(std::size_t linked_stops) {
    const auto workers = static_cast<std::uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    return saturating_mul(workers, saturating_mul(linked_stops, sizeof(WalkedStop)));
}

}  // namespace

TransferColumns StreetNetwork::stop_transfer_columns(double speed, double max_seconds) const {
    TransferColumns columns;
    if (!streets::valid_walk(speed, max_seconds)) return columns;
    const SnapsByStop grouped = group_links_by_stop(stop_links_.links);
    // The footpaths are counted as each stop's come in, at what they hold
    // at the peak: a set on course past memory stops early, saying how
    // large it was heading.
    GrowthGuard guard(grouped.stops.size(), "linked stops",
                      fmt::format("the footpaths between {} linked stops", grouped.stops.size()),
                      reached_lists_bytes(grouped.stops.size()));
    std::vector<StopFootpaths> per_stop = map_with_state(
        grouped.stops.size(), [] { return 0; },
        [&](int&, std::size_t k) {
            StopFootpaths rows =
                footpaths_of(reachable_from_snaps(grouped.of(k), speed, max_seconds), grouped.stops[k]);
            guard.add(saturating_mul(rows.to.size(), FOOTPATH_PEAK_BYTES));
            return rows;
        });
    // The stops come in ascending order and each one's rows by `to`, so
    // the columns are sorted by (from, to) as they are gathered. The widest
    // column goes first, while the rest are still held once.
    std::size_t rows = 0;
    for (const StopFootpaths& stop : per_stop) rows += stop.to.size();
    columns.meters = gathered_column(per_stop, &StopFootpaths::meters, rows);
    columns.from.reserve(rows);
    for (std::size_t k = 0; k < per_stop.size(); ++k)
        columns.from.insert(columns.from.end(), per_stop[k].to.size(), grouped.stops[k].value());
    columns.to = gathered_column(per_stop, &StopFootpaths::to, rows);
    columns.seconds = gathered_column(per_stop, &StopFootpaths::seconds, rows);
    return columns;
}

std::vector<StopTransfer> StreetNetwork::stop_transfers(double speed, double max_seconds) const {
    const TransferColumns columns = stop_transfer_columns(speed, max_seconds);
    std::vector<StopTransfer> transfers;
    transfers.reserve(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k)
        transfers.push_back(
            StopTransfer{StopIdx(columns.from[k]), StopIdx(columns.to[k]), columns.seconds[k], columns.meters[k]});
    return transfers;
}

namespace {

// Total order of doubles for the connector comparison: -0 below +0, NaN
// above every number.
bool connector_less(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    if (a == b) return std::signbit(a) && !std::signbit(b);
    return a < b;
}

}  // namespace

std::optional<Snap> StreetNetwork::stop_snap(StopIdx stop) const {
    const StoredLink* best = nullptr;
    for (const StoredLink& link : stop_links_.links) {
        if (link.stop != stop) continue;
        if (best == nullptr || connector_less(link.connector, best->connector)) best = &link;
    }
    if (best == nullptr) return std::nullopt;
    return snap_of(*best);
}

std::vector<Snap> StreetNetwork::stop_snaps(StopIdx stop) const {
    std::vector<Snap> snaps;
    for (const StoredLink& link : stop_links_.links) {
        if (link.stop == stop) snaps.push_back(snap_of(link));
    }
    return snaps;
}

}  // namespace tarnio::graph
