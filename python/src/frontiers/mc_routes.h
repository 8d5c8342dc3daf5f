#pragma once
// The single-pair multicriteria route queries behind their methods: the
// checks in their fixed order, the search without the interpreter lock and
// the journeys as dictionaries.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "routes/route_inputs.h"
#include "runtime/network/transport_network.h"

namespace tarnio::binding {

using McFactors = std::vector<std::pair<std::string, double>>;
using McNames = std::vector<std::string>;
using McPenalties = std::vector<std::pair<std::string, std::uint64_t>>;

// The arguments both queries take, as converted.
struct McRouteArgs {
    const std::string& date;
    const std::string& departure;
    const McFactors& factors;
    std::optional<std::uint32_t> window;
    std::uint8_t max_transfers;
    double bucket;
    const std::string& router;
    double walking_speed_kmph;
    double max_walking_time;
    double max_snap_distance;
    bool geometries;
    double slack;
    std::optional<std::uint64_t> max_options;
    const McNames& exclude_routes;
    const McNames& exclude_trips;
    const McNames& exclude_stops;
    const McNames& banned_routes;
    const McPenalties& route_penalties;
    std::optional<std::uint32_t> max_slower;
};

// Between two stops; door-to-door between their coordinates under a
// whole-day McULTRA set built with the query's factors.
nanobind::list mc_route_stops(const network::TransportNetwork& net, const std::string& from_stop,
                              const std::string& to_stop, const McRouteArgs& args);

// Between two (lat, lon) points, the direct walk folded in.
nanobind::list mc_route_coordinates(const network::TransportNetwork& net, RoutePoint origin, RoutePoint destination,
                                    const McRouteArgs& args);

}  // namespace tarnio::binding
