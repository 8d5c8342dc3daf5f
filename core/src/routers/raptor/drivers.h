#pragma once
// The many-to-many entry points of the RAPTOR family, on the batched driver
// layer (routers/drivers): one search (or one departure window) per
// request, one reusable search per worker task, the progress sink ticked
// once per finished request, one row per request in request order. Rows
// depend on their request alone, so the results are the same for any
// number of workers.
//
// Fixed-width rows (per-stop arrivals, percentiles) are written straight
// into one flat buffer; cost rows come as one list per request, in target
// or point order, without the targets that got no row.
//
// Every entry point boards on one day timetable for the call: `day` when
// it serves the first request's service masks (a network's kept one, say),
// otherwise one laid out for the call.
//
// Memory exhaustion surfaces as std::bad_alloc from the call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "routers/drivers/cost_matrices.h"
#include "routers/drivers/flat_rows.h"
#include "routers/raptor/costs.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "streets/walked_stop.h"
#include "support/progress.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::raptor::drivers {

using FlatRows = tarnio::drivers::FlatRows;

// Per request and per stop, the earliest arrival (clock time) with at most
// max_transfers + 1 rides, the access walk alone included; 4294967295 where
// unreached. Width: the timetable's stop count.
FlatRows one_to_all_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                       std::span<const Request> requests, ProgressSink* progress,
                                       std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// The same rows with the arrivals a walk on to a stop's location may start
// from: over a set of shortcuts (Transfers::walks_between_rides) only the
// rides', so that a journey's last walk starts where a ride alights; over
// any other set every arrival, as above.
FlatRows egress_arrivals_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                            std::span<const Request> requests, ProgressSink* progress,
                                            std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// Per request, the travel time to every point reached through its links
// (stop, walking seconds) from one search at the request's departure;
// 4294967295 where unreached. Width: points.
FlatRows one_to_points_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                          std::span<const Request> requests,
                                          std::span<const std::vector<StopWalk>> points, ProgressSink* progress,
                                          std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// Per request, per stop and per percentile, the travel time over the
// window's samples, bounded by the stop's access walk: stop count ×
// percentiles values, stop-major. Width: stop_count × percentiles.
FlatRows percentile_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                         std::span<const Request> requests, std::uint32_t window,
                                         std::size_t stop_count, std::span<const double> percentiles,
                                         ProgressSink* progress,
                                         std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// The same for points reached through links (stop, walking seconds):
// points × percentiles values per request, point-major.
FlatRows percentile_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests, std::uint32_t window,
                                                   std::size_t stop_count,
                                                   std::span<const std::vector<StopWalk>> points,
                                                   std::span<const double> percentiles, ProgressSink* progress,
                                                   std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

using CostRows = tarnio::drivers::CostRows;
using CellRows = tarnio::drivers::CellRows;
using EgressLists = tarnio::drivers::EgressLists;
// One list of arrive-by states per target, per request.
using ReverseStates = tarnio::drivers::ReverseStates;

// Per request, the fastest journey to each target priced, on the round
// with the fewest rides that reaches its least arrival.
CostRows cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                   std::span<const Request> requests, std::span<const StopIdx> targets,
                                   const costs::CostInputs& inputs, ProgressSink* progress,
                                   std::shared_ptr<const tbtr::DayTimetable> day = nullptr);
// The same rows' numbers alone.
CellRows cost_cells_with_progress(const Timetable& timetable, const Transfers& transfers,
                                  std::span<const Request> requests, std::span<const StopIdx> targets,
                                  const costs::CostInputs& inputs, ProgressSink* progress,
                                  std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// Per request, the fastest journey with a ride to each point priced;
// `access_metres` holds one map per request. `own_stops`, empty or one per
// point, names the stop a door-to-door target stands for when it has no
// location of its own, which the walk alone reaches too
// (drivers::fastest_point_row).
CostRows cost_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                             std::span<const Request> requests,
                                             std::span<const costs::AccessMetres> access_metres, EgressLists points,
                                             const costs::CostInputs& inputs, ProgressSink* progress,
                                             std::shared_ptr<const tbtr::DayTimetable> day = nullptr,
                                             std::span<const std::optional<StopIdx>> own_stops = {});

// Per request, the least-cost journey to each target over the departures
// of [departure, departure + window) at which the answer can change.
CostRows least_cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                         std::span<const Request> requests, std::uint32_t window,
                                         std::span<const StopIdx> targets, std::optional<std::uint32_t> budget,
                                         const costs::CostInputs& inputs, costs::Objective objective,
                                         ProgressSink* progress,
                                         std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

CostRows least_cost_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests,
                                                   std::span<const costs::AccessMetres> access_metres,
                                                   std::uint32_t window, EgressLists points,
                                                   std::optional<std::uint32_t> budget,
                                                   const costs::CostInputs& inputs, costs::Objective objective,
                                                   ProgressSink* progress,
                                                   std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// Per request, the least-cost journey to each target among the arrive-by
// states of that target (departures of the states, arrivals by the
// deadline). `reverse_states` holds one list per target for each request.
CostRows arrive_by_least_cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests, ReverseStates reverse_states,
                                                   std::span<const StopIdx> targets, std::uint32_t deadline,
                                                   std::optional<std::uint32_t> budget,
                                                   const costs::CostInputs& inputs, costs::Objective objective,
                                                   ProgressSink* progress,
                                                   std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

CostRows arrive_by_least_cost_matrix_to_points_with_progress(
    const Timetable& timetable, const Transfers& transfers, const costs::CostInputs& inputs,
    std::span<const Request> requests, std::span<const costs::AccessMetres> access_metres, EgressLists points,
    ReverseStates reverse_states, std::uint32_t deadline, std::optional<std::uint32_t> budget,
    costs::Objective objective, ProgressSink* progress,
    std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

}  // namespace tarnio::raptor::drivers
