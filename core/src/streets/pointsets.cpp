// Linking whole point sets at once: one walking search per point when there
// are fewer points than linked stops (or the graph is not symmetric),
// otherwise one search per linked stop joined back to every point it
// reaches, which on a symmetric graph gives the same stops and metres.
#include <algorithm>
#include <cmath>

#include "streets/snaps_by_stop.h"
#include "streets/street_network.h"
#include "streets/walking_search.h"
#include "streets/walking_units.h"
#include "support/parallel.h"

namespace tarnio::graph {
namespace {

using streets::BUDGET_TOLERANCE_METERS;

// Attachment table of the per-stop linking: per vertex the (point, metres)
// entries, as one offset array and one entry list.
struct PointAttachments {
    std::vector<std::uint32_t> offsets;
    std::vector<std::pair<std::uint32_t, double>> entries;
};

// Points snapped onto one edge, for the same-edge walk of the per-stop
// linking: (fraction, point, distance) in point order.
struct SameEdgePoint {
    double fraction = 0.0;
    std::uint32_t point = 0;
    double distance = 0.0;
};
// Least metres per point of one per-stop search: dense over all points, with
// the list of points recorded, so a worker reuses it stop after stop.
struct PointMeters {
    std::vector<double> meters;
    std::vector<std::uint32_t> touched;

    void record(std::uint32_t point, double m) {
        if (meters[point] == streets::UNREACHED_METERS) touched.push_back(point);
        if (m < meters[point]) meters[point] = m;
    }
    void clear() {
        for (const std::uint32_t point : touched) meters[point] = streets::UNREACHED_METERS;
        touched.clear();
    }
};

struct SameEdgeTable {
    // Sorted by (edge, point): the points of one edge form one run.
    std::vector<std::uint32_t> edges;
    std::vector<SameEdgePoint> points;
};

std::vector<std::vector<LinkedStops>> per_point(const StreetNetwork& network,
                                                std::span<const std::vector<LatLon>> sets, double speed,
                                                double max_seconds, double max_snap_distance) {
    std::vector<std::vector<LinkedStops>> result;
    result.reserve(sets.size());
    for (const auto& set : sets) result.push_back(network.link_many(set, speed, max_seconds, max_snap_distance));
    return result;
}

PointAttachments attach_points(std::uint32_t vertex_count, std::span<const std::optional<Snap>> snaps,
                               const StreetNetwork& network) {
    PointAttachments table;
    table.offsets.assign(std::size_t{vertex_count} + 1, 0);
    for (const auto& snap : snaps) {
        if (!snap) continue;
        ++table.offsets[network.edge_from(snap->edge).value() + 1];
        ++table.offsets[network.edge_to(snap->edge).value() + 1];
    }
    for (std::size_t v = 0; v < vertex_count; ++v) table.offsets[v + 1] += table.offsets[v];
    table.entries.resize(table.offsets.back());
    std::vector<std::uint32_t> next(table.offsets.begin(), table.offsets.end() - 1);
    const auto lengths = network.edge_lengths();
    for (std::uint32_t point = 0; point < snaps.size(); ++point) {
        if (!snaps[point]) continue;
        const Snap& s = *snaps[point];
        const double length = lengths[s.edge.index()];
        table.entries[next[network.edge_from(s.edge).value()]++] = {point, length * s.fraction + s.distance};
        table.entries[next[network.edge_to(s.edge).value()]++] = {point, (1.0 - s.fraction) * length + s.distance};
    }
    return table;
}

SameEdgeTable same_edge_points(std::span<const std::optional<Snap>> snaps) {
    std::vector<std::pair<std::uint32_t, SameEdgePoint>> rows;
    for (std::uint32_t point = 0; point < snaps.size(); ++point) {
        if (snaps[point]) rows.emplace_back(snaps[point]->edge.value(), SameEdgePoint{snaps[point]->fraction, point,
                                                                              snaps[point]->distance});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    SameEdgeTable table;
    table.edges.reserve(rows.size());
    table.points.reserve(rows.size());
    for (const auto& [edge, point] : rows) {
        table.edges.push_back(edge);
        table.points.push_back(point);
    }
    return table;
}

// Records in `result` the metres of every point one per-stop search reaches:
// through an endpoint of its snapped edge, or along an edge it shares with one
// of the stop's snaps.
void pointset_join(const StreetNetwork& network, const SearchState& search, std::span<const Snap> stop_snaps,
                   const PointAttachments& attachments, double budget, const SameEdgeTable& same_edge,
                   PointMeters& result) {
    const double limit = budget + BUDGET_TOLERANCE_METERS;
    search.for_each_reached([&](std::uint32_t v, double m) {
        for (std::uint32_t k = attachments.offsets[v]; k < attachments.offsets[v + 1]; ++k) {
            const auto& [point, a] = attachments.entries[k];
            if (a + m <= limit) result.record(point, a + m);
        }
    });
    if (stop_snaps.empty() || same_edge.points.empty()) return;
    const auto lengths = network.edge_lengths();
    for (const Snap& s : stop_snaps) {
        const auto first = std::lower_bound(same_edge.edges.begin(), same_edge.edges.end(), s.edge.value());
        for (auto it = first; it != same_edge.edges.end() && *it == s.edge.value(); ++it) {
            const SameEdgePoint& p = same_edge.points[it - same_edge.edges.begin()];
            const double w = std::fabs(s.fraction - p.fraction) * lengths[s.edge.index()] + p.distance + s.distance;
            if (w <= limit) result.record(p.point, w);
        }
    }
}

}  // namespace

std::vector<std::vector<LinkedStops>> StreetNetwork::link_pointsets(std::span<const std::vector<LatLon>> sets,
                                                                    double speed, double max_seconds,
                                                                    double max_snap_distance) const {
    if (!streets::valid_walk(speed, max_seconds)) {
        std::vector<std::vector<LinkedStops>> none;
        for (const auto& set : sets) none.emplace_back(set.size());
        return none;
    }
    if (!is_symmetric()) return per_point(*this, sets, speed, max_seconds, max_snap_distance);
    const SnapsByStop stops = group_links_by_stop(stop_links_.links);
    std::vector<std::uint32_t> set_offsets{0};
    for (const auto& set : sets) set_offsets.push_back(set_offsets.back() + static_cast<std::uint32_t>(set.size()));
    const std::uint32_t point_count = set_offsets.back();
    if (point_count < stops.stops.size()) return per_point(*this, sets, speed, max_seconds, max_snap_distance);

    const double budget = max_seconds * speed;
    std::vector<LatLon> points;
    points.reserve(point_count);
    for (const auto& set : sets) points.insert(points.end(), set.begin(), set.end());
    const std::vector<std::optional<Snap>> snaps = map_with_state(
        points.size(), [] { return 0; },
        [&](int&, std::size_t i) { return snap(points[i].first, points[i].second, max_snap_distance); });
    const PointAttachments attachments = attach_points(vertex_count(), snaps, *this);
    const SameEdgeTable same_edge = same_edge_points(snaps);

    using Reached = std::vector<std::pair<std::uint32_t, double>>;
    const std::vector<Reached> per_stop = map_with_state(
        stops.stops.size(),
        [&] { return PointMeters{std::vector<double>(point_count, streets::UNREACHED_METERS), {}}; },
        [&](PointMeters& best, std::size_t k) {
            {
                const auto state = streets::SEARCH_STATE.borrow();
                state->seeds.clear();
                for (const Snap& s : stops.of(k)) seeds_of(*this, s, 0.0, state->seeds);
                bounded_dijkstra(*this, state->seeds, *state, budget);
                pointset_join(*this, *state, stops.of(k), attachments, budget, same_edge, best);
            }
            Reached reached;
            reached.reserve(best.touched.size());
            for (const std::uint32_t point : best.touched) reached.emplace_back(point, best.meters[point]);
            best.clear();
            return reached;
        });

    // Each point's stops, in stop order: a counting sort of the per-stop
    // results by point, then the lists built in parallel.
    std::vector<std::uint32_t> starts(std::size_t{point_count} + 1, 0);
    for (const Reached& reached : per_stop)
        for (const auto& entry : reached) ++starts[entry.first + 1];
    for (std::size_t g = 0; g < point_count; ++g) starts[g + 1] += starts[g];
    std::vector<std::pair<std::uint32_t, double>> by_point(starts.back());
    {
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (std::uint32_t k = 0; k < per_stop.size(); ++k)
            for (const auto& [point, meters] : per_stop[k]) by_point[next[point]++] = {k, meters};
    }
    std::vector<LinkedStops> lists = map_with_state(
        point_count, [] { return 0; },
        [&](int&, std::size_t g) -> LinkedStops {
            if (!snaps[g]) return std::nullopt;
            std::vector<WalkedStop> stops_of_point;
            stops_of_point.reserve(starts[g + 1] - starts[g]);
            for (std::uint32_t i = starts[g]; i < starts[g + 1]; ++i) {
                const auto& [k, meters] = by_point[i];
                const std::uint32_t seconds = streets::walking_seconds(meters, speed);
                if (streets::timeable_walk(seconds)) stops_of_point.push_back(WalkedStop{stops.stops[k], seconds, meters});
            }
            return stops_of_point;
        });
    std::vector<std::vector<LinkedStops>> result(sets.size());
    for (std::size_t set = 0; set < sets.size(); ++set) {
        result[set].reserve(sets[set].size());
        for (std::uint32_t i = 0; i < sets[set].size(); ++i)
            result[set].push_back(std::move(lists[set_offsets[set] + i]));
    }
    return result;
}

}  // namespace tarnio::graph
