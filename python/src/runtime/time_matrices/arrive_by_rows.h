#pragma once
// The arrive-by stop matrices of a network: one backward search per
// destination over the installed footpaths (never ULTRA shortcuts or a
// TBTR set). Called inside the worker pool, without the interpreter lock.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/reverse/matrices.h"
#include "routers/router/request.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/stop_rows.h"
#include "streets/street_network.h"
#include "support/progress.h"

namespace tarnio::time_matrices {

// One request per destination stop, in order: no access, the stop itself
// as the only target (0 s), the deadline as its departure.
std::vector<Request> destination_stop_requests(std::span<const StopIdx> destinations, std::uint32_t deadline,
                                               const RequestBasis& basis);

// One request per egress table, in order: the table is the targets.
std::vector<Request> egress_table_requests(std::span<const std::vector<StopWalk>> egress_tables,
                                           std::uint32_t deadline, const RequestBasis& basis);

// One request per destination point, in order: its links as targets
// (none for a point that did not snap).
std::vector<Request> destination_point_requests(std::span<const graph::LinkedStops> destinations,
                                                std::uint32_t deadline, const RequestBasis& basis);

// The walking values of a point call: speed in m/s, the walking budget in
// seconds and the snapping distance in metres.
struct WalkingLimits {
    double speed = 0.0;
    double max_walking_time = 0.0;
    double max_snap_distance = 0.0;
};

// What the arrive-by point analyses compute before their searches: the
// links of both point sets (in one pass), the positions that did not snap,
// the origins' access tables and the direct walks, origins × destinations
// (none where a destination is out of walking reach).
struct PointLinks {
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
    std::vector<graph::LinkedStops> destination_links;
    std::vector<std::vector<StopWalk>> access_tables;
    std::vector<std::optional<std::uint32_t>> direct_walks;
};

// Links and walks both point sets on the pool of the calling thread.
PointLinks link_points(const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                       std::span<const graph::LatLon> destinations, const WalkingLimits& limits);

// A point matrix and the positions of the points that did not snap.
struct PointRows {
    FlatRows matrix;
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
};

// Per origin point, per destination point: the winner among the transit
// journeys and the direct walk arriving by the deadline, as its duration.
PointRows arrive_by_point_rows(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                               std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                               const WalkingLimits& limits, std::uint32_t deadline, const RequestBasis& basis,
                               ProgressSink* progress);

// The same per percentile over the ascending marks (the searches at the
// final mark).
PointRows arrive_by_point_percentile_rows(const network::TransportNetwork& network,
                                          const graph::StreetNetwork& walking, std::span<const graph::LatLon> origins,
                                          std::span<const graph::LatLon> destinations, const WalkingLimits& limits,
                                          std::span<const std::uint32_t> marks, std::span<const double> percentiles,
                                          const RequestBasis& basis, ProgressSink* progress);

// Per origin, per destination: the arrive-by winner's own duration.
FlatRows arrive_by_stop_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                             std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                             ProgressSink* progress);

// Per origin, per destination, per percentile over the ascending marks; the
// requests stand at the final mark.
FlatRows arrive_by_percentile_rows(const network::TransportNetwork& network, std::span<const Request> requests,
                                   std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                                   std::span<const std::uint32_t> marks, std::span<const double> percentiles,
                                   ProgressSink* progress);

// The four values of every (access table, egress table) cell.
reverse::matrices::AccessMatrix arrive_by_access_rows(const network::TransportNetwork& network,
                                                      std::span<const std::vector<StopWalk>> access_tables,
                                                      std::span<const std::vector<StopWalk>> egress_tables,
                                                      std::uint32_t deadline, const RequestBasis& basis,
                                                      ProgressSink* progress);

}  // namespace tarnio::time_matrices
