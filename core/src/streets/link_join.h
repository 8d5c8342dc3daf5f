#pragma once
// Joining a finished walking search to the stored stop links: a template
// over the Reached interface (for_each_reached(visit(vertex, metres)) and
// meters_at(vertex)), so the bounded search and the hierarchy's one-to-many
// result are joined by the same code without a virtual call per vertex.
#include <algorithm>
#include <cmath>

#include "streets/street_network.h"
#include "streets/walking_units.h"
#include "support/rounding.h"
#include "support/thread_scratch.h"

namespace tarnio::graph {

// Reusable buffers of a join, per thread.
struct JoinScratch {
    std::vector<std::uint32_t> snap_vertices;
    std::vector<std::pair<EdgeIdx, std::uint32_t>> snaps_by_edge;  // (edge, snap position)
    std::vector<std::uint32_t> candidates;
    std::vector<std::pair<StopIdx, double>> costs;
};
inline constexpr ThreadScratch<JoinScratch> JOIN_SCRATCH{};

namespace join_detail {

inline void add_links_at(const StopLinks& table, VertexIdx vertex, std::vector<std::uint32_t>& out) {
    for (const VertexLink& pair : table.links_at(vertex)) out.push_back(pair.link);
}

// Sorts (stop, cost) records by stop, keeps the least cost of each stop and
// turns them into walked stops.
std::vector<WalkedStop> fold_walked_stops(std::vector<std::pair<StopIdx, double>>& costs, double speed);

}  // namespace join_detail

// The stops whose links the search reached, or that share an edge with a
// snap, within `budget` metres; in stop order, each with its least metres.
template <class Reached>
std::vector<WalkedStop> link_join(const StreetNetwork& network, std::span<const Snap> snaps, double budget,
                                  double speed, const Reached& reached) {
    const StopLinks& stop_links = network.stop_links();
    const auto join = JOIN_SCRATCH.borrow();
    // Each end vertex of the snapped edges once: many snaps on one edge (a
    // stop linked many times over) would otherwise list that edge's links
    // once per snap, snaps × links candidates before the repeats go.
    std::vector<std::uint32_t>& ends = join->snap_vertices;
    ends.clear();
    for (const Snap& snap : snaps) {
        ends.push_back(network.edge_from(snap.edge).value());
        ends.push_back(network.edge_to(snap.edge).value());
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<std::uint32_t>& candidates = join->candidates;
    candidates.clear();
    for (const std::uint32_t vertex : ends) join_detail::add_links_at(stop_links, VertexIdx(vertex), candidates);
    reached.for_each_reached([&](std::uint32_t vertex, double) {
        join_detail::add_links_at(stop_links, VertexIdx(vertex), candidates);
    });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    // The snaps by edge, each edge's in snap order, so a link visits only
    // the snaps of its own edge, in the order the costs are folded.
    auto& by_edge = join->snaps_by_edge;
    by_edge.clear();
    for (std::uint32_t k = 0; k < snaps.size(); ++k) by_edge.emplace_back(snaps[k].edge, k);
    std::sort(by_edge.begin(), by_edge.end());

    const double limit = budget + streets::BUDGET_TOLERANCE_METERS;
    const auto lengths = network.edge_lengths();
    join->costs.clear();
    for (const std::uint32_t index : candidates) {
        const StoredLink& link = stop_links.links[index];
        const double length = lengths[link.edge];
        double cost = nan_min(length * link.fraction + reached.meters_at(link.from),
                              (1.0 - link.fraction) * length + reached.meters_at(link.to)) +
                      link.connector;
        const EdgeIdx edge(link.edge);
        for (auto it = std::lower_bound(by_edge.begin(), by_edge.end(), std::pair(edge, std::uint32_t{0}));
             it != by_edge.end() && it->first == edge; ++it) {
            const Snap& snap = snaps[it->second];
            cost = nan_min(cost, std::fabs(link.fraction - snap.fraction) * length + snap.distance + link.connector);
        }
        if (cost <= limit) join->costs.emplace_back(link.stop, cost);
    }
    return join_detail::fold_walked_stops(join->costs, speed);
}

}  // namespace tarnio::graph
