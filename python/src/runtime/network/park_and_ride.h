#pragma once
// Park-and-ride legs for the package's Python layer: the drive from a
// coordinate to every car-park facility over the multimodal graph under
// the car preset (with the caller's delay model, if any), and the walk
// from a facility to a stop over the walking graph.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/network/multimodal_legs.h"
#include "runtime/network/transport_network.h"
#include "runtime/streets/car_model.h"

namespace tarnio::network {

inline constexpr const char* PARK_AND_RIDE_NEEDS_CAR =
    "CarParkPolicy needs the multimodal car side; build with street_modes=(..., 'car')";
inline constexpr const char* PARK_AND_RIDE_TOO_FAR = "coordinate too far from the car streets for park-and-ride access";

// One row per facility, in order: the zero leg for a facility exactly at
// the origin (whatever max_seconds is), otherwise the leg of one car search
// from the origin within max_seconds, or none. Errors, in order: no car
// side, the delay model's group count, its compilation, an origin that does
// not snap within max_snap_distance. The car profile goes through the
// network's profile cache; `around` runs the search.
std::vector<std::optional<LegParts>> car_park_drive_rows(const TransportNetwork& net, graph::LatLon origin,
                                                         std::span<const graph::LatLon> facilities,
                                                         const std::optional<streets::CarModelInput>& car_model,
                                                         double max_seconds, double max_snap_distance,
                                                         bool geometries, const AroundSearch& around);

// A walk from a facility to a stop: the metres on the street network and
// over the two connectors, and its drawn line when asked for.
struct ParkWalk {
    double network_m = 0.0;
    double connector_m = 0.0;
    std::optional<std::vector<std::uint8_t>> wkb;
};

// The shortest of the walks from the facility's snap to each of the stop's
// walking links (the earlier link on equal totals); none for a stop without
// a coordinate, a facility that does not snap, a stop without links or no
// path. ValueError without a walking graph, then the stop's KeyError.
std::optional<ParkWalk> car_park_walk_leg(const TransportNetwork& net, graph::LatLon facility,
                                          std::string_view stop_id, double max_snap_distance, bool geometries);

}  // namespace tarnio::network
