#pragma once
// The door-to-door rows of the stop time matrix: an origin stop whose
// coordinate snaps onto the walking network starts at that coordinate
// (walking to any stop in the budget), rides over the whole-day ULTRA
// shortcuts, and ends with a walk to each destination stop's coordinate;
// any other origin boards at the stop over the installed footpaths. Called
// inside the worker pool, without the interpreter lock.
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/stop_rows.h"

namespace tarnio::time_matrices {

// Whether any origin stop has a coordinate that snaps onto the walking
// network within the distance (tried in order, stopping at the first).
bool any_origin_snaps(const network::TransportNetwork& network, std::span<const StopIdx> origins,
                      const graph::StreetNetwork& walking, double max_snap_distance);

// Per (slot, origin), slot-major: the arrival clock at every stop (at its
// coordinate where it has one that snaps), 4294967295 where unreached. The
// origin split, the walks from the origins and the final egress table are
// computed once for all slots.
FlatRows door_to_door_rows(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                           const WalkingLimits& limits, const std::vector<std::uint32_t>& slots,
                           std::span<const StopIdx> origins, const RequestBasis& basis, ProgressSink* progress);

}  // namespace tarnio::time_matrices
