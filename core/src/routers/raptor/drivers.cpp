/*
 * Binds the batched row builders of routers/drivers to RAPTOR searches. Each entry point wraps the
 * timetable, the transfers and a day timetable in an adapter, hands it to one builder together
 * with the requests, and returns that builder's rows unchanged. The adapters nest: the priced one
 * holds the time one, and the arrive-by one holds the priced one. The day timetable is settled
 * while the adapter is built, before the first run, so the requests of a call share it. No state
 * is kept here between calls.
 */
#include "routers/raptor/drivers.h"

#include <utility>

#include "routers/drivers/cost_matrices.h"
#include "routers/drivers/time_rows.h"
#include "routers/raptor/matrix_steps.h"

namespace tarnio::raptor::drivers {

namespace {

namespace batch = tarnio::drivers;

// The time drivers' adapter, boarding on one day timetable for the call.
matrices::SearchTimes search_times(const Timetable& timetable, const Transfers& transfers,
                                   std::span<const Request> requests, std::shared_ptr<const tbtr::DayTimetable> day) {
    // The day is picked by the first request's service masks alone; for an empty batch shared_day
    // returns null before it reads any request.
    return {timetable, transfers, matrices::shared_day(timetable, requests, std::move(day))};
}

// The cost drivers' adapter, on the same day timetable.
matrices::SearchCosts search_costs(const Timetable& timetable, const Transfers& transfers,
                                   std::span<const Request> requests, const costs::CostInputs& inputs,
                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    // The day goes through search_times, so the choice by the first request's masks holds for
    // priced runs too.
    return {search_times(timetable, transfers, requests, std::move(day)), inputs};
}

// The cost adapter of the arrive-by drivers, which read no arrival later
// than the deadline: over a set without walks or an installed one its runs
// board nothing reached after it (Search::board_until keeps every arrival
// they read and the chain of every journey they price).
matrices::ArriveByCosts arrive_by_costs(const Timetable& timetable, const Transfers& transfers,
                                        std::span<const Request> requests, const costs::CostInputs& inputs,
                                        std::uint32_t deadline, ReverseStates reverse_states,
                                        std::shared_ptr<const tbtr::DayTimetable> day) {
    // The adapter must get the very span the builder walks: ArriveByCosts::states_of finds a
    // request's states by its address in this span, so a copied request fails its check. The
    // request at data() + 2 reads reverse_states[2], and a batch with fewer state lists than
    // requests fails as well.
    matrices::ArriveByCosts adapter{search_costs(timetable, transfers, requests, inputs, std::move(day)), requests,
                                    reverse_states};
    // With a deadline of 32400, a stop first reached at 32460 is then not boarded from. Over any
    // other set the ceiling stays as the adapter was built, because the bound is only known to
    // keep the needed chains for these two kinds.
    if (transfers.transfers().empty() || transfers.walks_apart()) adapter.costs.ceiling = deadline;
    return adapter;
}

}  // namespace

// Rows are as wide as the timetable's stop count: 3 requests over 1000 stops fill 3000 values, and
// the arrival at stop s for request r sits at r * 1000 + s. `batch` is needed for the builders, as
// plain `drivers` would name the enclosing namespace here.
FlatRows one_to_all_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                       std::span<const Request> requests, ProgressSink* progress,
                                       std::shared_ptr<const tbtr::DayTimetable> day) {
    return batch::one_to_all_rows(search_times(timetable, transfers, requests, std::move(day)), requests,
                                  timetable.stop_count(), progress);
}

FlatRows egress_arrivals_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                            std::span<const Request> requests, ProgressSink* progress,
                                            std::shared_ptr<const tbtr::DayTimetable> day) {
    // for_points is the one difference from the plain one-to-all rows. Over shortcuts, a ride
    // reaching A at 600 and a 60 second walk give B 660 in the plain rows; here B keeps its own
    // earliest ride arrival, so a caller adding a last walk does not chain two walks.
    return batch::one_to_all_rows(search_times(timetable, transfers, requests, std::move(day)), requests,
                                  timetable.stop_count(), progress, batch::SampledArrivals::for_points);
}

FlatRows one_to_points_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                          std::span<const Request> requests,
                                          std::span<const std::vector<StopWalk>> points, ProgressSink* progress,
                                          std::shared_ptr<const tbtr::DayTimetable> day) {
    // The values are durations, unlike the clock times of the stop rows: leaving at 28800,
    // reaching a stop at 29400 and walking a link of 120 seconds gives 720.
    return batch::point_rows(search_times(timetable, transfers, requests, std::move(day)), requests,
                             timetable.stop_count(), points, progress);
}

FlatRows percentile_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                         std::span<const Request> requests, std::uint32_t window,
                                         std::size_t stop_count, std::span<const double> percentiles,
                                         ProgressSink* progress, std::shared_ptr<const tbtr::DayTimetable> day) {
    // The width rests on the caller's stop_count, not on timetable.stop_count() as in the
    // one-to-all rows. With 3 percentiles, stop s fills the values from s * 3 to s * 3 + 2.
    return batch::percentile_rows(search_times(timetable, transfers, requests, std::move(day)), requests,
                                  window, stop_count, percentiles, progress);
}

FlatRows percentile_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests, std::uint32_t window,
                                                   std::size_t stop_count,
                                                   std::span<const std::vector<StopWalk>> points,
                                                   std::span<const double> percentiles, ProgressSink* progress,
                                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    // Here stop_count does not set the row width, which is points × percentiles: 200 points with 2
    // percentiles give 400 values per request.
    return batch::point_percentile_rows(search_times(timetable, transfers, requests, std::move(day)), requests,
                                        window, stop_count,
                                        points, percentiles, progress);
}

CostRows cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                   std::span<const Request> requests, std::span<const StopIdx> targets,
                                   const costs::CostInputs& inputs, ProgressSink* progress,
                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    // Price plays no part in the choice of journey: if 2 rides and 3 rides both arrive at 30000,
    // the one with 2 is priced, and a cheaper one arriving at 30001 is passed over.
    return batch::fastest_stop_rows(search_costs(timetable, transfers, requests, inputs, std::move(day)), requests,
                                    targets, progress);
}

CellRows cost_cells_with_progress(const Timetable& timetable, const Transfers& transfers,
                                  std::span<const Request> requests, std::span<const StopIdx> targets,
                                  const costs::CostInputs& inputs, ProgressSink* progress,
                                  std::shared_ptr<const tbtr::DayTimetable> day) {
    // Adapter and arguments match those of cost_matrix_with_progress; a change to one call has to
    // be made in the other, or the numbers no longer belong to the same rows.
    return batch::fastest_stop_cells(search_costs(timetable, transfers, requests, inputs, std::move(day)), requests,
                                     targets, progress);
}

CostRows cost_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                             std::span<const Request> requests,
                                             std::span<const costs::AccessMetres> access_metres, EgressLists points,
                                             const costs::CostInputs& inputs, ProgressSink* progress,
                                             std::shared_ptr<const tbtr::DayTimetable> day,
                                             std::span<const std::optional<StopIdx>> own_stops) {
    // access_metres goes by request, own_stops by point: 4 requests and 50 points take 4 maps and
    // either 50 own stops or none.
    return batch::fastest_point_rows(search_costs(timetable, transfers, requests, inputs, std::move(day)), requests,
                                     access_metres, points, progress, own_stops);
}

CostRows least_cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                         std::span<const Request> requests, std::uint32_t window,
                                         std::span<const StopIdx> targets, std::optional<std::uint32_t> budget,
                                         const costs::CostInputs& inputs, costs::Objective objective,
                                         ProgressSink* progress, std::shared_ptr<const tbtr::DayTimetable> day) {
    // The window is half open: 600 seconds from 28800 covers departures from 28800 to 29399.
    return batch::least_cost_stop_rows(search_costs(timetable, transfers, requests, inputs, std::move(day)), requests,
                                       window,
                                       targets, {budget, objective}, progress);
}

CostRows least_cost_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests,
                                                   std::span<const costs::AccessMetres> access_metres,
                                                   std::uint32_t window, EgressLists points,
                                                   std::optional<std::uint32_t> budget,
                                                   const costs::CostInputs& inputs, costs::Objective objective,
                                                   ProgressSink* progress,
                                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    matrices::SearchCosts adapter = search_costs(timetable, transfers, requests, inputs, std::move(day));
    // The flag must be set before the builder gets the adapter, hence the named variable. Among
    // the drivers here only the two least-cost ones to points set it.
    adapter.lists_first_run = true;
    return batch::least_cost_point_rows(adapter, requests, access_metres, window, points, {budget, objective},
                                        progress);
}

CostRows arrive_by_least_cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests, ReverseStates reverse_states,
                                                   std::span<const StopIdx> targets, std::uint32_t deadline,
                                                   std::optional<std::uint32_t> budget,
                                                   const costs::CostInputs& inputs, costs::Objective objective,
                                                   ProgressSink* progress,
                                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    // Deadline and reverse_states each go in twice and must agree. The adapter uses them to bound
    // its runs, the builder to pick what it prices; a lower deadline in the adapter could drop
    // boardings that priced journeys need. For states leaving at 28800 with 3 rides and at 28000
    // with 1, the run at 28800 stops after round 3 and the run at 28000 after round 1.
    return batch::arrive_by_stop_rows(
        arrive_by_costs(timetable, transfers, requests, inputs, deadline, reverse_states, std::move(day)),
        requests, reverse_states, deadline, targets, {budget, objective}, progress);
}

// The parameter order differs from the stop variant: inputs follow the transfers, and
// reverse_states come after the points.
CostRows arrive_by_least_cost_matrix_to_points_with_progress(
    const Timetable& timetable, const Transfers& transfers, const costs::CostInputs& inputs,
    std::span<const Request> requests, std::span<const costs::AccessMetres> access_metres, EgressLists points,
    ReverseStates reverse_states, std::uint32_t deadline, std::optional<std::uint32_t> budget,
    costs::Objective objective, ProgressSink* progress, std::shared_ptr<const tbtr::DayTimetable> day) {
    matrices::ArriveByCosts adapter =
        arrive_by_costs(timetable, transfers, requests, inputs, deadline, reverse_states, std::move(day));
    // The flag sits one level down because ArriveByCosts holds the cost adapter as `costs` and
    // hands each run on to it once the round bound is set.
    adapter.costs.lists_first_run = true;
    return batch::arrive_by_point_rows(adapter, requests, access_metres, reverse_states, deadline, points,
                                       {budget, objective}, progress);
}

}  // namespace tarnio::raptor::drivers
