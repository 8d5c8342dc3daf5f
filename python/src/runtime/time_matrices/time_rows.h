#pragma once
// The time rows behind the stop time matrix, shared by every query that
// reads transit times from stops: the engine is chosen once per call (door
// to door over the whole-day ULTRA shortcuts, or RAPTOR or TBTR from the
// stops), then one search runs per (slot, origin). The caller checks the
// router name, resolves the origins and builds the basis first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/request_basis.h"
#include "runtime/time_matrices/stop_rows.h"
#include "support/progress.h"

namespace tarnio::time_matrices {

// How a call's rows are computed: door to door within these limits, or
// from the stops with this router.
struct TimeRowsEngine {
    std::optional<WalkingLimits> door_to_door;
    network::TimeRouter router = network::TimeRouter::Raptor;
};

// The door-to-door branch is taken only by a router other than "tbtr", with
// no exclusions, a whole-day ULTRA set, a walking network and an origin
// that snaps; the walking arguments are checked only then (ValueError).
// Otherwise the router gate (ValueError for "tbtr" with exclusions).
TimeRowsEngine time_rows_engine(const network::TransportNetwork& network, const std::string& router_text,
                                const std::string& date, std::span<const StopIdx> origins,
                                const RequestBasis& basis, double walking_speed_kmph, double max_walking_time,
                                double max_snap_distance);

// Per (slot, origin), slot-major: the arrival clock at every stop (on the
// door-to-door branch at its coordinate where it has one that snaps),
// 4294967295 where unreached. Called inside the worker pool.
FlatRows time_rows(const network::TransportNetwork& network, const TimeRowsEngine& engine, const std::string& date,
                   const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                   const RequestBasis& basis, ProgressSink* progress);

}  // namespace tarnio::time_matrices
