#pragma once
// What the single-pair route queries (time-only and multicriteria) build
// alike before their search: the dated request, the walking side of a
// coordinate query and its direct walk.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "routers/router/request.h"
#include "runtime/network/transport_network.h"
#include "runtime/points/points.h"
#include "runtime/routes/journey_records.h"
#include "runtime/routes/route_requests.h"

namespace tarnio::binding {

using RoutePoint = std::pair<double, double>;

// The request of a query once its time is parsed: the services of the date
// and of the day before, in that order (a warning when none runs).
Request dated_request(const network::TransportNetwork& net, const std::string& date, std::uint32_t departure,
                      std::vector<StopWalk> access, std::vector<StopWalk> egress,
                      std::shared_ptr<const Exclusions> exclusions, std::uint8_t max_transfers);

// The walking side of a coordinate query: both ends' walked stops, their
// snaps and the speed.
struct PointWalks {
    const graph::StreetNetwork* walking = nullptr;
    double speed = 0.0;
    std::vector<streets::WalkedStop> origin_stops;
    std::vector<streets::WalkedStop> destination_stops;
    routes::RoutePoints ends;
};

// Checks the walking arguments, then links the origin and the destination
// (ValueError naming the point that fails) and snaps both.
PointWalks point_walks(const network::TransportNetwork& net, RoutePoint origin, RoutePoint destination,
                       double walking_speed_kmph, double max_walking_time, double max_snap_distance);

// The request between the two points of `w`: its walks board at their
// stops but arrive nowhere, since journeys ride (the direct walk alone walks
// from point to point).
Request point_request(const network::TransportNetwork& net, const std::string& date, std::uint32_t departure,
                      const PointWalks& w, std::shared_ptr<const Exclusions> exclusions, std::uint8_t max_transfers);

// The walk from origin to destination: 0 s for equal points, else the
// street walk within max_walking_time, if any.
std::optional<routes::DirectWalk> direct_walk(const PointWalks& w, double max_walking_time);

}  // namespace tarnio::binding
