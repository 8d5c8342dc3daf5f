// Door-to-door rows built from stop coordinates: the stops are placed at
// their feed coordinates, linked to the walking graph in one parallel pass,
// and the link results turned into rows in one sequential pass in input
// order. A stop whose coordinate is missing or does not reach the walking
// graph stands for itself: it is reached exactly when the stop is.
#include <limits>

#include "runtime/network/transport_network.h"
#include "support/errors.h"

namespace tarnio::network {
namespace {

using points::AccessRow;
using points::PositionCell;
using streets::WalkedStop;

// The coordinates of the given stops that have one, with each stop's
// position in the input or none.
struct StopPoints {
    std::vector<graph::LatLon> points;
    std::vector<std::optional<std::uint32_t>> point_of;
};

StopPoints stop_points(const TransportNetwork& net, std::span<const StopIdx> stops) {
    StopPoints result;
    result.point_of.reserve(stops.size());
    for (const StopIdx stop : stops) {
        const std::optional<graph::LatLon> coordinate = net.stop_coordinate(stop);
        if (!coordinate) {
            result.point_of.emplace_back();
            continue;
        }
        result.point_of.emplace_back(static_cast<std::uint32_t>(result.points.size()));
        result.points.push_back(*coordinate);
    }
    return result;
}

std::vector<StopIdx> all_stops(const TransportNetwork& net) {
    std::vector<StopIdx> stops(net.stop_count());
    for (std::uint32_t s = 0; s < stops.size(); ++s) stops[s] = StopIdx(s);
    return stops;
}

// The link result of stop k, or null when it has no coordinate or its
// coordinate did not link.
const std::vector<WalkedStop>* linked(const StopPoints& placed, std::span<const graph::LinkedStops> links,
                                      std::size_t k) {
    if (!placed.point_of[k]) return nullptr;
    const graph::LinkedStops& result = links[*placed.point_of[k]];
    return result ? &*result : nullptr;
}

}  // namespace

LocationAccess TransportNetwork::matrix_location_access(const graph::StreetNetwork& walking,
                                                        std::span<const StopIdx> origins, double speed, double cutoff,
                                                        double snap_distance) const {
    const StopPoints placed = stop_points(*this, origins);
    const std::vector<graph::LinkedStops> links = walking.link_many(placed.points, speed, cutoff, snap_distance);
    LocationAccess access;
    access.rows.resize(origins.size());
    access.snapped.resize(origins.size());
    for (std::size_t k = 0; k < origins.size(); ++k) {
        const std::vector<WalkedStop>* reached = linked(placed, links, k);
        access.snapped[k] = reached != nullptr;
        if (!reached) {
            access.rows[k].push_back(AccessRow{origins[k], 0, 0.0});
            continue;
        }
        access.rows[k].reserve(reached->size());
        for (const WalkedStop& s : *reached) access.rows[k].push_back(AccessRow{s.stop, s.seconds, s.meters});
    }
    return access;
}

std::vector<std::vector<PositionCell>> TransportNetwork::matrix_street_egress(const graph::StreetNetwork& walking,
                                                                              std::span<const StopIdx> destinations,
                                                                              double speed, double cutoff,
                                                                              double snap_distance) const {
    const StopPoints placed = stop_points(*this, destinations);
    const std::vector<graph::LinkedStops> links = walking.link_many(placed.points, speed, cutoff, snap_distance);
    std::vector<std::vector<PositionCell>> egress(stop_count());
    for (std::size_t k = 0; k < destinations.size(); ++k) {
        if (const std::vector<WalkedStop>* reached = linked(placed, links, k)) {
            for (const WalkedStop& s : *reached)
                egress[s.stop.index()].push_back(PositionCell{static_cast<std::uint32_t>(k), s.seconds, s.meters});
        }
    }
    for (std::size_t k = 0; k < destinations.size(); ++k) {
        if (!linked(placed, links, k))
            egress[destinations[k].index()].push_back(PositionCell{static_cast<std::uint32_t>(k), 0, 0.0});
    }
    return egress;
}

std::vector<std::vector<PositionCell>> TransportNetwork::matrix_direct_walks(const graph::StreetNetwork& walking,
                                                                             std::span<const StopIdx> origins,
                                                                             std::span<const StopIdx> destinations,
                                                                             double speed, double cutoff,
                                                                             double snap_distance) const {
    const StopPoints from = stop_points(*this, origins);
    const StopPoints to = stop_points(*this, destinations);
    const std::vector<std::vector<graph::WalkCell>> matrix =
        graph::walk_matrix(walking, from.points, to.points, speed, cutoff, snap_distance);
    std::vector<std::vector<PositionCell>> rows(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!from.point_of[i]) continue;
        const std::vector<graph::WalkCell>& cells = matrix[*from.point_of[i]];
        for (std::size_t j = 0; j < destinations.size(); ++j) {
            if (!to.point_of[j]) continue;
            if (const graph::WalkCell& cell = cells[*to.point_of[j]])
                rows[i].push_back(PositionCell{static_cast<std::uint32_t>(j), cell->first, cell->second});
        }
    }
    return rows;
}

points::FinalEgress TransportNetwork::final_egress(const graph::StreetNetwork& walking, double speed, double cutoff,
                                                   double snap_distance) const {
    const std::vector<StopIdx> stops = all_stops(*this);
    const StopPoints placed = stop_points(*this, stops);
    const std::vector<graph::LinkedStops> links = walking.link_many(placed.points, speed, cutoff, snap_distance);
    points::FinalEgress egress(stops.size());
    for (std::size_t k = 0; k < stops.size(); ++k) {
        if (const std::vector<WalkedStop>* reached = linked(placed, links, k))
            egress[k] = points::request_offsets(*reached);
    }
    return egress;
}

void TransportNetwork::fold_final_transfers(std::span<std::optional<std::uint32_t>> arrivals,
                                            const points::FinalEgress& egress) {
    constexpr std::uint64_t UNREACHED = std::numeric_limits<std::uint32_t>::max();
    require(arrivals.size() == egress.size(), "internal error: final egress and arrivals differ in length");
    const std::vector<std::optional<std::uint32_t>> before(arrivals.begin(), arrivals.end());
    for (std::size_t s = 0; s < arrivals.size(); ++s) {
        if (!egress[s]) continue;
        std::optional<std::uint32_t> best;
        for (const auto& [from, seconds] : *egress[s]) {
            const std::optional<std::uint32_t>& at = before.at(from.index());
            if (!at) continue;
            const std::uint64_t sum = std::uint64_t{*at} + seconds;
            if (sum >= UNREACHED) continue;
            if (!best || sum < *best) best = static_cast<std::uint32_t>(sum);
        }
        arrivals[s] = best;
    }
}

}  // namespace tarnio::network
