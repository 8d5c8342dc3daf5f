#pragma once
// Walks between stops placed at their coordinates and the walking graph:
// the access rows of origin stops, the walks from every stop to destination
// stops, the direct walks between two stop lists and the final egress of
// every stop. Any network class that holds a walking graph uses them; the
// caller says where each stop stands. A stop without a coordinate, or whose
// coordinate does not reach the walking graph, stands for itself: it is
// reached exactly when the stop is. The walks run in parallel on the worker
// pool of the calling thread; the rows come out in input order whatever the
// pool's width.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "streets/street_network.h"
#include "streets/walked_stop.h"
#include "timetable/ids.h"

namespace tarnio::streets {

// (position in the caller's list, seconds, metres): an entry of the
// stop-indexed egress and of the direct-walk rows.
struct PositionCell {
    std::uint32_t position = 0;
    std::uint32_t seconds = 0;
    double meters = 0.0;

    friend bool operator==(const PositionCell&, const PositionCell&) = default;
};

// Per stop: none, or the (stop, seconds) walks that end at its location.
using FinalEgress = std::vector<std::optional<std::vector<StopWalk>>>;

// Door-to-door access rows of origin stops: per origin its rows, and
// whether its coordinate linked (an origin that did not gets the single
// row (itself, 0, 0.0)).
struct LocationAccess {
    std::vector<std::vector<WalkedStop>> rows;
    std::vector<bool> snapped;
};

// Where each stop of a list stands: its (latitude, longitude), or none.
using StopCoordinates = std::span<const std::optional<graph::LatLon>>;

// The (stop, seconds) legs of walked stops, in order: what a request's
// access or egress list holds of them.
std::vector<StopWalk> request_offsets(std::span<const WalkedStop> stops);

// Per origin the stops its coordinate walks to.
LocationAccess location_access(const graph::StreetNetwork& walking, std::span<const StopIdx> origins,
                               StopCoordinates coordinates, double speed, double cutoff, double snap_distance);

// Per stop of the network (stop_count of them) the (destination position,
// seconds, metres) walks from it to the destinations.
std::vector<std::vector<PositionCell>> street_egress(const graph::StreetNetwork& walking, std::uint32_t stop_count,
                                                     std::span<const StopIdx> destinations,
                                                     StopCoordinates coordinates, double speed, double cutoff,
                                                     double snap_distance);

// The locations of a list of stops, snapped onto the walking graph once,
// for the direct walks from any number of points to all of them over that
// same graph. A stop without a coordinate, or whose coordinate does not
// snap, has no location and no walk to it.
class StopLocations {
public:
    StopLocations(const graph::StreetNetwork& walking, StopCoordinates coordinates, double snap_distance);

    // The walks over `walking` (the graph the locations were snapped on)
    // from the coordinate `origin` to the locations within `cutoff` seconds
    // at `speed`, as (stop position, seconds, metres) in position order,
    // (0, 0) to a location at exactly `origin`; none when `origin` does not
    // snap.
    std::vector<PositionCell> walks_from(const graph::StreetNetwork& walking, graph::LatLon origin, double speed,
                                         double cutoff) const;

    // The bytes its points and snaps hold.
    std::size_t bytes() const noexcept;

private:
    double snap_distance_;
    std::vector<graph::LatLon> points_;     // the stops with a coordinate
    std::vector<std::uint32_t> positions_;  // the stop position of each point
    std::vector<std::optional<Snap>> snaps_;  // per point
};

// Per origin position the (destination position, seconds, metres) walks;
// nothing from or to a stop without a coordinate.
std::vector<std::vector<PositionCell>> direct_walks(const graph::StreetNetwork& walking,
                                                    StopCoordinates origin_coordinates,
                                                    StopCoordinates destination_coordinates, double speed,
                                                    double cutoff, double snap_distance);

// Per stop (coordinates indexed by stop) the walks that end at its
// location; none for a stop without a linked coordinate.
FinalEgress final_egress(const graph::StreetNetwork& walking, StopCoordinates coordinates, double speed,
                         double cutoff, double snap_distance);

}  // namespace tarnio::streets
