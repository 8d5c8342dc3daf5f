#pragma once
// The forward time matrices between coordinate points: both point lists
// linked to the walking network in one pass, one search per (slot, origin)
// from the origin's linked stops, destinations joined through their links,
// and the direct street walk competing in every cell. Called inside the
// worker pool, without the interpreter lock.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/stop_rows.h"

namespace tarnio::time_matrices {

// True when an ULTRA shortcut set covering the whole day is installed.
bool has_whole_day_ultra(const network::TransportNetwork& network);

// The transfers of a point search: the whole-day ULTRA shortcuts when the
// call excludes nothing and such a set is installed, else the footpaths.
const Transfers& point_transfers(const network::TransportNetwork& network, bool has_exclusions);

// Per (slot, origin), slot-major, per destination: the least travel time
// from the slot clock, 4294967295 where unreached.
PointRows point_time_rows(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                          network::TimeRouter router, const std::string& date,
                          const std::vector<std::uint32_t>& slots, std::span<const graph::LatLon> origins,
                          std::span<const graph::LatLon> destinations, const WalkingLimits& limits,
                          const RequestBasis& basis, ProgressSink* progress);

// Per origin, per destination, per percentile: nearest-rank percentiles of
// the travel time over the minute marks of [departure, departure + window),
// each capped by the direct walk.
PointRows point_percentile_rows(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                                network::TimeRouter router, const std::string& date, std::uint32_t departure,
                                std::uint32_t window, std::span<const double> percentiles,
                                std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                                const WalkingLimits& limits, const RequestBasis& basis, ProgressSink* progress);

}  // namespace tarnio::time_matrices
