// The stops are placed at their coordinates, linked to the walking graph in
// one parallel pass, and the link results turned into rows in one
// sequential pass in input order.
#include "streets/stop_walks.h"

#include "streets/walking.h"
#include "support/parallel.h"

namespace tarnio::streets {
namespace {

// The stops of a list that have a coordinate, with each stop's position
// among the placed points or none.
struct PlacedStops {
    std::vector<graph::LatLon> points;
    // Runs parallel to the input list, while points holds only the stops with a coordinate, so the
    // two have different numbering. For coordinates {A, none, B}, points is {A, B} and point_of is
    // {0, none, 1}.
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
        // The size is read before the push below, so it is the index this point is about to get;
        // swapping the two lines would shift every index by one.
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
        // The pointer leads into links, so it is good only while this object lives and links stays
        // unchanged. A linked coordinate that reaches no stop gives a pointer to an empty list,
        // not null; callers rely on that difference.
        return result ? &*result : nullptr;
    }
};

LinkedPlaces link_places(const graph::StreetNetwork& walking, StopCoordinates coordinates, double speed,
                         double cutoff, double snap_distance) {
    LinkedPlaces result{place(coordinates), {}};
    // Results are looked up by point index, so links[j] must answer for points[j]; the points are
    // therefore complete before this call.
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
    // Origins and coordinates are parallel lists: coordinates[k] belongs to origins[k], and there
    // must be at least as many coordinates as origins, because linked(k) indexes by k.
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
    // The search runs outwards from each destination, and its results are then filed under the
    // stop reached, so the walk from a destination to a stop serves as the walk from that stop to
    // it. If destination 2 reaches stop 7 in 90 seconds, egress[7] gains an entry with position 2
    // and 90 seconds.
    const LinkedPlaces places = link_places(walking, coordinates, speed, cutoff, snap_distance);
    std::vector<std::vector<PositionCell>> egress(stop_count);
    for (std::size_t k = 0; k < destinations.size(); ++k) {
        if (const std::vector<WalkedStop>* reached = places.linked(k)) {
            for (const WalkedStop& s : *reached)
                egress[s.stop.index()].push_back(PositionCell{static_cast<std::uint32_t>(k), s.seconds, s.meters});
        }
    }
    // Destinations without a link come in a second pass, so in each stop's row they follow all the
    // linked ones. If position 0 is stop 5 without a link and position 1 walks to stop 5,
    // egress[5] lists position 1 before position 0. Merging the loops would change that order.
    for (std::size_t k = 0; k < destinations.size(); ++k) {
        if (!places.linked(k))
            egress[destinations[k].index()].push_back(PositionCell{static_cast<std::uint32_t>(k), 0, 0.0});
    }
    return egress;
}

StopLocations::StopLocations(const graph::StreetNetwork& walking, StopCoordinates coordinates, double snap_distance)
    : snap_distance_(snap_distance) {
    for (std::size_t k = 0; k < coordinates.size(); ++k) {
        if (!coordinates[k]) continue;
        // Both lists grow together, so positions_[j] is the caller's position of points_[j], and
        // positions_ ascends because k does.
        points_.push_back(*coordinates[k]);
        positions_.push_back(static_cast<std::uint32_t>(k));
    }
    // A point that does not snap keeps its slot as none, so snaps_ stays parallel to points_ and
    // positions_. The points are complete by now, and the parallel calls only read them.
    snaps_ = map_with_state(
        points_.size(), [] { return 0; },
        [&](int&, std::size_t j) { return walking.snap(points_[j].first, points_[j].second, snap_distance); });
}

std::vector<PositionCell> StopLocations::walks_from(const graph::StreetNetwork& walking, graph::LatLon origin,
                                                    double speed, double cutoff) const {
    std::vector<PositionCell> walks;
    const std::optional<Snap> from = walking.snap(origin.first, origin.second, snap_distance_);
    if (!from) return walks;
    const std::vector<graph::WalkCell> cells =
        graph::walks_from_point(walking, origin, *from, points_, snaps_, speed, cutoff);
    // Cell j answers for points_[j], and an empty cell means no walk to it. Since positions_
    // ascends, the walks come out in position order without sorting.
    for (std::size_t j = 0; j < cells.size(); ++j)
        if (const graph::WalkCell& cell = cells[j])
            walks.push_back(PositionCell{positions_[j], cell->first, cell->second});
    return walks;
}

std::size_t StopLocations::bytes() const noexcept {
    // Capacity is counted rather than size, so memory reserved but not filled is included; the
    // object itself is not.
    return points_.capacity() * sizeof(graph::LatLon) + positions_.capacity() * sizeof(std::uint32_t) +
           snaps_.capacity() * sizeof(std::optional<Snap>);
}

std::vector<std::vector<PositionCell>> direct_walks(const graph::StreetNetwork& walking,
                                                    StopCoordinates origin_coordinates,
                                                    StopCoordinates destination_coordinates, double speed,
                                                    double cutoff, double snap_distance) {
    // The destinations are snapped once here, before the parallel pass, and every origin then
    // shares them through a const method.
    const StopLocations destinations(walking, destination_coordinates, snap_distance);
    return map_with_state(
        origin_coordinates.size(), [] { return 0; },
        [&](int&, std::size_t i) {
            const std::optional<graph::LatLon>& origin = origin_coordinates[i];
            // An origin without a coordinate still yields an empty row, which keeps row i matched
            // to origin i.
            return origin ? destinations.walks_from(walking, *origin, speed, cutoff) : std::vector<PositionCell>();
        });
}

FinalEgress final_egress(const graph::StreetNetwork& walking, StopCoordinates coordinates, double speed,
                         double cutoff, double snap_distance) {
    const LinkedPlaces places = link_places(walking, coordinates, speed, cutoff, snap_distance);
    // Every entry starts as none and is filled only for a linked stop. A linked stop that no walk
    // reaches thus holds an empty list, which is distinct from none.
    FinalEgress egress(coordinates.size());
    for (std::size_t k = 0; k < coordinates.size(); ++k) {
        if (const std::vector<WalkedStop>* reached = places.linked(k)) egress[k] = request_offsets(*reached);
    }
    return egress;
}

}  // namespace tarnio::streets
