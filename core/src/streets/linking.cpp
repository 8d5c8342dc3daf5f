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
        stops.push_back(WalkedStop{stop, streets::walking_seconds(meters, speed), meters});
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


std::vector<StopTransfer> StreetNetwork::stop_transfers(double speed, double max_seconds) const {
    std::vector<StopTransfer> transfers;
    if (!streets::valid_walk(speed, max_seconds)) return transfers;
    const SnapsByStop grouped = group_links_by_stop(stop_links_.links);
    // The footpaths are counted only as each stop's come in: a set on
    // course past memory stops early, saying how large it was heading.
    GrowthGuard guard(grouped.stops.size(), "linked stops",
                      fmt::format("the footpaths between {} linked stops", grouped.stops.size()));
    const std::vector<std::vector<StopTransfer>> per_stop = map_with_state(
        grouped.stops.size(), [] { return 0; },
        [&](int&, std::size_t k) {
            std::vector<StopTransfer> rows;
            const StopIdx from = grouped.stops[k];
            for (const WalkedStop& reached : reachable_from_snaps(grouped.of(k), speed, max_seconds)) {
                if (reached.stop != from) rows.push_back(StopTransfer{from, reached.stop, reached.seconds, reached.meters});
            }
            guard.add(held_bytes(rows));
            return rows;
        });
    for (const auto& rows : per_stop) transfers.insert(transfers.end(), rows.begin(), rows.end());
    std::sort(transfers.begin(), transfers.end(), [](const StopTransfer& a, const StopTransfer& b) {
        return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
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
