#include "routers/raptor/drivers.h"

#include <utility>

#include "routers/drivers/batch.h"
#include "routers/drivers/cost_rows.h"
#include "routers/drivers/time_rows.h"
#include "routers/raptor/matrices.h"
#include "routers/raptor/matrix_steps.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::raptor::drivers {

namespace {

using matrices::SearchSlot;
namespace batch = tarnio::drivers;

using CostWorker = batch::CostWorker<SearchSlot>;

// The time drivers' adapter, boarding on one day timetable for the call.
matrices::SearchTimes search_times(const Timetable& timetable, const Transfers& transfers,
                                   std::span<const Request> requests) {
    return {timetable, transfers, matrices::shared_day(timetable, requests)};
}

template <class Price>
CostRows cost_rows(std::size_t count, ProgressSink* progress, Price&& price) {
    return batch::mapped_rows(count, progress, [] { return CostWorker(); }, price);
}

void check_targets(const Timetable& timetable, std::span<const StopIdx> targets) {
    for (const StopIdx target : targets) require(target.value() < timetable.stop_count(), "target stop outside the timetable");
}

costs::FoldOptions fold_options(std::optional<std::uint32_t> budget, costs::Objective objective,
                                const costs::ArriveByFilter* arrive_by) {
    costs::FoldOptions options;
    options.budget = budget;
    options.objective = objective;
    options.arrive_by = arrive_by;
    return options;
}

// The least-cost rows of every request. Per request: departures_of(i)
// (latest first; its checks come before the search is prepared), then one
// run per departure on the worker's search, each folded into the row by
// fold(i, search, departure, state).
template <class Departures, class Fold>
CostRows least_cost_rows(const Timetable& timetable, const Transfers& transfers, std::span<const Request> requests,
                         std::size_t target_count, ProgressSink* progress, Departures&& departures_of, Fold&& fold) {
    const auto day = matrices::shared_day(timetable, requests);
    return cost_rows(requests.size(), progress, [&](CostWorker& worker, std::size_t i) {
        const std::vector<std::uint32_t> departures = departures_of(i);
        search::Search& search = matrices::prepare_slot(worker.slot, timetable, transfers, requests[i], day);
        return batch::least_cost_row(
            worker, target_count, std::size_t{search.rounds()} + 1, departures,
            [&](std::uint32_t departure) { search.run(departure); },
            [&](std::uint32_t departure, costs::FoldState state) { fold(i, search, departure, state); });
    });
}

}  // namespace

FlatRows one_to_all_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                       std::span<const Request> requests, ProgressSink* progress) {
    return batch::one_to_all_rows(search_times(timetable, transfers, requests), requests, timetable.stop_count(),
                                  progress);
}

FlatRows one_to_points_many_with_progress(const Timetable& timetable, const Transfers& transfers,
                                          std::span<const Request> requests,
                                          std::span<const std::vector<StopWalk>> points, ProgressSink* progress) {
    return batch::point_rows(search_times(timetable, transfers, requests), requests, timetable.stop_count(), points,
                             progress);
}

FlatRows percentile_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                         std::span<const Request> requests, std::uint32_t window,
                                         std::size_t stop_count, std::span<const double> percentiles,
                                         ProgressSink* progress) {
    return batch::percentile_rows(search_times(timetable, transfers, requests), requests, window, stop_count,
                                  percentiles, progress);
}

FlatRows percentile_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests, std::uint32_t window,
                                                   std::size_t stop_count,
                                                   std::span<const std::vector<StopWalk>> points,
                                                   std::span<const double> percentiles, ProgressSink* progress) {
    return batch::point_percentile_rows(search_times(timetable, transfers, requests), requests, window, stop_count,
                                        points, percentiles, progress);
}

CostRows cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                   std::span<const Request> requests, std::span<const StopIdx> targets,
                                   const costs::CostInputs& inputs, ProgressSink* progress) {
    check_targets(timetable, targets);
    const auto day = matrices::shared_day(timetable, requests);
    return cost_rows(requests.size(), progress, [&](CostWorker& worker, std::size_t i) {
        const Request& request = requests[i];
        search::Search& search = matrices::prepare_slot(worker.slot, timetable, transfers, request, day);
        search.run(request.departure);
        std::vector<costs::CostRow> row;
        for (const StopIdx target : targets)
            if (auto priced = batch::fastest_row(costs::SearchLabels{search, inputs}, target, request.departure))
                row.push_back(std::move(*priced));
        return row;
    });
}

CostRows cost_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                             std::span<const Request> requests,
                                             std::span<const costs::AccessMetres> access_metres, EgressLists points,
                                             const costs::CostInputs& inputs, ProgressSink* progress) {
    require(access_metres.size() == requests.size(), "access metres and requests of unequal length");
    const auto day = matrices::shared_day(timetable, requests);
    return cost_rows(requests.size(), progress, [&](CostWorker& worker, std::size_t i) {
        const Request& request = requests[i];
        search::Search& search = matrices::prepare_slot(worker.slot, timetable, transfers, request, day);
        search.run(request.departure);
        std::vector<costs::CostRow> row;
        for (std::size_t p = 0; p < points.size(); ++p) {
            auto priced = costs::costs_to_point(search, static_cast<std::uint32_t>(p), points[p], request.departure,
                                                inputs, &access_metres[i]);
            if (priced) row.push_back(std::move(*priced));
        }
        return row;
    });
}

CostRows least_cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                         std::span<const Request> requests, std::uint32_t window,
                                         std::span<const StopIdx> targets, std::optional<std::uint32_t> budget,
                                         const costs::CostInputs& inputs, costs::Objective objective,
                                         ProgressSink* progress) {
    check_targets(timetable, targets);
    const costs::FoldOptions options = fold_options(budget, objective, nullptr);
    return least_cost_rows(
        timetable, transfers, requests, targets.size(), progress,
        [&](std::size_t i) { return matrices::departure_candidates(timetable, requests[i], window); },
        [&](std::size_t, const search::Search& ran, std::uint32_t departure, costs::FoldState state) {
            costs::fold_best(ran, departure, targets, options, inputs, state);
        });
}

CostRows least_cost_matrix_to_points_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests,
                                                   std::span<const costs::AccessMetres> access_metres,
                                                   std::uint32_t window, EgressLists points,
                                                   std::optional<std::uint32_t> budget,
                                                   const costs::CostInputs& inputs, costs::Objective objective,
                                                   ProgressSink* progress) {
    require(access_metres.size() == requests.size(), "access metres and requests of unequal length");
    const costs::FoldOptions options = fold_options(budget, objective, nullptr);
    return least_cost_rows(
        timetable, transfers, requests, points.size(), progress,
        [&](std::size_t i) { return matrices::departure_candidates(timetable, requests[i], window); },
        [&](std::size_t i, const search::Search& ran, std::uint32_t departure, costs::FoldState state) {
            costs::fold_best_points(ran, departure, points, options, inputs, &access_metres[i], state);
        });
}

CostRows arrive_by_least_cost_matrix_with_progress(const Timetable& timetable, const Transfers& transfers,
                                                   std::span<const Request> requests, ReverseStates reverse_states,
                                                   std::span<const StopIdx> targets, std::uint32_t deadline,
                                                   std::optional<std::uint32_t> budget,
                                                   const costs::CostInputs& inputs, costs::Objective objective,
                                                   ProgressSink* progress) {
    require(reverse_states.size() == requests.size(), "reverse states and requests of unequal length");
    check_targets(timetable, targets);
    return least_cost_rows(
        timetable, transfers, requests, targets.size(), progress,
        [&](std::size_t i) {
            require(reverse_states[i].size() == targets.size(), "reverse states and targets of unequal length");
            return matrices::candidate_departures(reverse_states[i]);
        },
        [&](std::size_t i, const search::Search& ran, std::uint32_t departure, costs::FoldState state) {
            const costs::ArriveByFilter filter{deadline, reverse_states[i]};
            costs::fold_best(ran, departure, targets, fold_options(budget, objective, &filter), inputs, state);
        });
}

CostRows arrive_by_least_cost_matrix_to_points_with_progress(
    const Timetable& timetable, const Transfers& transfers, const costs::CostInputs& inputs,
    std::span<const Request> requests, std::span<const costs::AccessMetres> access_metres, EgressLists points,
    ReverseStates reverse_states, std::uint32_t deadline, std::optional<std::uint32_t> budget,
    costs::Objective objective, ProgressSink* progress) {
    require(access_metres.size() == requests.size(), "access metres and requests of unequal length");
    require(reverse_states.size() == requests.size(), "reverse states and requests of unequal length");
    return least_cost_rows(
        timetable, transfers, requests, points.size(), progress,
        [&](std::size_t i) {
            require(reverse_states[i].size() == points.size(), "reverse states and points of unequal length");
            return matrices::candidate_departures(reverse_states[i]);
        },
        [&](std::size_t i, const search::Search& ran, std::uint32_t departure, costs::FoldState state) {
            const costs::ArriveByFilter filter{deadline, reverse_states[i]};
            costs::fold_best_points(ran, departure, points, fold_options(budget, objective, &filter), inputs,
                                    &access_metres[i], state);
        });
}

}  // namespace tarnio::raptor::drivers
