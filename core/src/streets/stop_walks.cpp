// The stops are placed at their coordinates, linked to the walking graph in
// one parallel pass, and the link results turned into rows in one
// sequential pass in input order.
#include "streets/stop_walks.h"

#include "streets/walking.h"

namespace tarnio::streets {
namespace {

// The stops of a list that have a coordinate, with each stop's position
// among the placed points or none.
struct PlacedStops {
    std::vector<graph::LatLon> points;
    std::vector<std::optional<std::uint32_t>> point_of;
};

PlacedStops place(StopCoordinates coordinates) {
    PlacedStops placed;
    placed.point_of.reserve(coordinates.size());
    for (const std::optional<graph::LatLon>& coordinate : coordinates) {
        if (!coordinate) {
            placed.point_of.emplace_back();
            continue;
        }
        placed.point_of.emplace_back(static_cast<std::uint32_t>(placed.points.size()));
        placed.points.push_back(*coordinate);
    }
    return placed;
}

// The placed stops with the stops each of their coordinates walks to.
struct LinkedPlaces {
    PlacedStops placed;
    std::vector<graph::LinkedStops> links;

    // The link result of stop k, or null when it has no coordinate or its
    // coordinate did not link.
    const std::vector<WalkedStop>* linked(std::size_t k) const {
        if (!placed.point_of[k]) return nullptr;
        const graph::LinkedStops& result = links[*placed.point_of[k]];
        return result ? &*result : nullptr;
    }
};

LinkedPlaces link_places(const graph::StreetNetwork& walking, StopCoordinates coordinates, double speed,
                         double cutoff, double snap_distance) {
    LinkedPlaces result{place(coordinates), {}};
    result.links = walking.link_many(result.placed.points, speed, cutoff, snap_distance);
    return result;
}

}  // namespace

std::vector<StopWalk> request_offsets(std::span<const WalkedStop> stops) {
    std::vector<StopWalk> offsets;
    offsets.reserve(stops.size());
    for (const WalkedStop& s : stops) offsets.push_back(StopWalk{s.stop, s.seconds});
    return offsets;
}

LocationAccess location_access(const graph::StreetNetwork& walking, std::span<const StopIdx> origins,
                               StopCoordinates coordinates, double speed, double cutoff, double snap_distance) {
    const LinkedPlaces places = link_places(walking, coordinates, speed, cutoff, snap_distance);
    LocationAccess access;
    access.rows.resize(origins.size());
    access.snapped.resize(origins.size());
    for (std::size_t k = 0; k < origins.size(); ++k) {
        const std::vector<WalkedStop>* reached = places.linked(k);
        access.snapped[k] = reached != nullptr;
        if (!reached) {
            access.rows[k].push_back(WalkedStop{origins[k], 0, 0.0});
            continue;
        }
        access.rows[k] = *reached;
    }
    return access;
}

std::vector<std::vector<PositionCell>> street_egress(const graph::StreetNetwork& walking, std::uint32_t stop_count,
                                                     std::span<const StopIdx> destinations,
                                                     StopCoordinates coordinates, double speed, double cutoff,
                                                     double snap_distance) {
    const LinkedPlaces places = link_places(walking, coordinates, speed, cutoff, snap_distance);
    std::vector<std::vector<PositionCell>> egress(stop_count);
    for (std::size_t k = 0; k < destinations.size(); ++k) {
        if (const std::vector<WalkedStop>* reached = places.linked(k)) {
            for (const WalkedStop& s : *reached)
                egress[s.stop.index()].push_back(PositionCell{static_cast<std::uint32_t>(k), s.seconds, s.meters});
        }
    }
    for (std::size_t k = 0; k < destinations.size(); ++k) {
        if (!places.linked(k))
            egress[destinations[k].index()].push_back(PositionCell{static_cast<std::uint32_t>(k), 0, 0.0});
    }
    return egress;
}

std::vector<std::vector<PositionCell>> direct_walks(const graph::StreetNetwork& walking,
                                                    StopCoordinates origin_coordinates,
                                                    StopCoordinates destination_coordinates, double speed,
                                                    double cutoff, double snap_distance) {
    const PlacedStops from = place(origin_coordinates);
    const PlacedStops to = place(destination_coordinates);
    const std::vector<std::vector<graph::WalkCell>> matrix =
        graph::walk_matrix(walking, from.points, to.points, speed, cutoff, snap_distance);
    std::vector<std::vector<PositionCell>> rows(origin_coordinates.size());
    for (std::size_t i = 0; i < origin_coordinates.size(); ++i) {
        if (!from.point_of[i]) continue;
        const std::vector<graph::WalkCell>& cells = matrix[*from.point_of[i]];
        for (std::size_t j = 0; j < destination_coordinates.size(); ++j) {
            if (!to.point_of[j]) continue;
            if (const graph::WalkCell& cell = cells[*to.point_of[j]])
                rows[i].push_back(PositionCell{static_cast<std::uint32_t>(j), cell->first, cell->second});
        }
    }
    return rows;
}

FinalEgress final_egress(const graph::StreetNetwork& walking, StopCoordinates coordinates, double speed,
                         double cutoff, double snap_distance) {
    const LinkedPlaces places = link_places(walking, coordinates, speed, cutoff, snap_distance);
    FinalEgress egress(coordinates.size());
    for (std::size_t k = 0; k < coordinates.size(); ++k) {
        if (const std::vector<WalkedStop>* reached = places.linked(k)) egress[k] = request_offsets(*reached);
    }
    return egress;
}

}  // namespace tarnio::streets
