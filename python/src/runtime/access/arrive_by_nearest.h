#pragma once
// Which destination of a set each origin reaches by the deadline, from one
// tagged backward search seeded with every destination at once: labels of
// different destinations never compete, so each destination's states are
// those of a search for it alone. Per origin every destination is
// represented by its arrive-by winner (latest departure, then fewest
// rides, then earliest arrival); the origin reports the destination whose
// winner takes the least time, the lower index on equal durations.
// Interpreter-free; called inside the worker job.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/router/request.h"
#include "runtime/access/arrive_by_runs.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/request_basis.h"
#include "streets/street_network.h"
#include "timetable/ids.h"

namespace tarnio::access {

// An origin's answer: the winning journey's own duration and the index of
// the destination it reaches.
struct NearestDestination {
    std::uint32_t duration = 0;
    std::uint32_t destination = 0;
    friend bool operator==(const NearestDestination&, const NearestDestination&) = default;
};

// Per origin stop, in order. The request's targets are the destination
// stops (0 s each), one per entry of `destinations`, and its departure the
// deadline. A destination that is not excluded answers itself at 0 s.
std::vector<std::optional<NearestDestination>> nearest_stops(const network::TransportNetwork& network,
                                                             const Request& request,
                                                             std::span<const StopIdx> origins,
                                                             std::span<const StopIdx> destinations);

// The point form's answers: per origin, the duration (4294967295 where
// nothing is reachable) and the destination index (0 there), and the
// positions of the points that did not snap.
struct NearestPoints {
    std::vector<std::uint32_t> durations;
    std::vector<std::uint32_t> destinations;
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
};

// Per origin point, in order: the destinations' street links seed the
// tagged search, each tagged by its destination's position; the origin's
// links lead to the states, and each destination's direct walk, timed to
// arrive exactly at the deadline, competes too. The linking and the walks
// run on the pool of the calling thread.
NearestPoints nearest_points(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                             std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                             const time_matrices::WalkingLimits& limits, std::uint32_t deadline,
                             const time_matrices::RequestBasis& basis);

}  // namespace tarnio::access
