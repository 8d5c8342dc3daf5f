#pragma once
// What the time-matrix methods share after their arguments are converted:
// the request basis (services of the date and the day before, exclusions,
// max_transfers) every request of a call copies.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/stop_rows.h"

namespace tarnio::binding {

// The services running on the date, then on the day before (ValueError for
// a date that does not parse or has no previous day); a warning when none
// runs.
void set_services(time_matrices::RequestBasis& basis, const network::TransportNetwork& network,
                  const std::string& date);

// The basis of a call that reads the date before the exclusions: the
// services, then the exclusion masks (KeyError for an unknown stop), then
// max_transfers.
time_matrices::RequestBasis dated_basis(const network::TransportNetwork& network, const std::string& date,
                                        const std::vector<std::string>& exclude_routes,
                                        const std::vector<std::string>& exclude_trips,
                                        const std::vector<std::string>& exclude_stops, std::uint8_t max_transfers);

// The time rows of the stop queries (travel_time_matrix, accessibility
// from stops), checked in this order: the router name, the origin stops,
// the date, the exclusions, then the engine's choice (time_rows_engine).
// The rows, one per (slot, origin) slot-major, of arrival clocks, are then
// computed without the interpreter lock on the pool `workers` asks for,
// logged as "travel_time_matrix" with its progress; `finish`, when given,
// runs on them inside that job.
using FinishRows = std::function<void(time_matrices::FlatRows&)>;
time_matrices::FlatRows resolved_time_rows(const network::TransportNetwork& network,
                                           const std::vector<std::string>& from_stops, const std::string& date,
                                           const std::vector<std::uint32_t>& slots, std::uint8_t max_transfers,
                                           const std::string& router_text,
                                           const std::vector<std::string>& exclude_routes,
                                           const std::vector<std::string>& exclude_trips,
                                           const std::vector<std::string>& exclude_stops, double walking_speed_kmph,
                                           double max_walking_time, double max_snap_distance,
                                           std::optional<std::uint64_t> workers, const FinishRows& finish = {});

// One row of an access or egress table: a (stop identifier, seconds) 2-tuple.
using StopRow = std::pair<std::string, std::uint32_t>;
using StopTables = std::vector<std::vector<StopRow>>;

// Each table resolved in order (resolve_stop_rows); the first identifier
// that fails ends the call with its KeyError.
std::vector<std::vector<StopWalk>> resolve_tables(const network::TransportNetwork& network, const StopTables& tables);

// The checks every point matrix runs after its exclusions: the street
// network, the walking arguments, then the origins and the destinations.
using MatrixPoints = std::vector<std::pair<double, double>>;
std::pair<const graph::StreetNetwork*, time_matrices::WalkingLimits> walking_inputs(
    const network::TransportNetwork& network, double walking_speed_kmph, double max_walking_time,
    double max_snap_distance, const MatrixPoints& origins, const MatrixPoints& destinations);

// The checks of an arrive-by point call at one deadline, in order: the
// exclusion masks, walking_inputs, the deadline, then the services of the
// date and the day before; with max_transfers, the basis of its requests.
struct ArriveByPointFrame {
    time_matrices::RequestBasis basis;
    const graph::StreetNetwork* walking = nullptr;
    time_matrices::WalkingLimits limits;
    std::uint32_t deadline = 0;
};
ArriveByPointFrame arrive_by_point_frame(const network::TransportNetwork& network,
                                         const std::vector<std::string>& exclude_routes,
                                         const std::vector<std::string>& exclude_trips,
                                         const std::vector<std::string>& exclude_stops, double walking_speed_kmph,
                                         double max_walking_time, double max_snap_distance,
                                         const MatrixPoints& origins, const MatrixPoints& destinations,
                                         const std::string& date, const std::string& deadline_text,
                                         std::uint8_t max_transfers);

// The walking graph and the points of a point call, for its warnings.
struct WalkingPoints {
    const graph::StreetNetwork& walking;
    const MatrixPoints& origins;
    const MatrixPoints& destinations;
    double max_snap_distance = 0.0;
};

// The point warnings of a call over the walking network
// (warn_about_walking_points), from the positions it left unsnapped.
void warn_about_points(const WalkingPoints& points, const std::vector<std::uint32_t>& unsnapped_from,
                       const std::vector<std::uint32_t>& unsnapped_to);

// {"matrix": the rows in this shape, "unsnapped_from", "unsnapped_to"}, after
// the call's point warnings.
nanobind::dict point_result(time_matrices::PointRows&& rows, std::initializer_list<std::size_t> shape,
                            const WalkingPoints& points);

// Adds "unsnapped_from" and "unsnapped_to", uint32 arrays of the ascending
// positions of the points that did not snap, to a point call's result.
void add_unsnapped(nanobind::dict& result, std::vector<std::uint32_t>&& unsnapped_from,
                   std::vector<std::uint32_t>&& unsnapped_to);

}  // namespace tarnio::binding
