// Cost rows of TBTR matrix winners and the TBTR cost drivers. Which labels
// are priced, the frontier, budget, objective and tie rules, and the row
// completion are the ones RAPTOR's cost rows use (routers/drivers/
// cost_rows.h, RideCosts and complete_row), so both families price a
// journey alike.
#include <utility>

#include "routers/drivers/batch.h"
#include "routers/drivers/cost_rows.h"
#include "routers/raptor/matrices.h"
#include "routers/tbtr/matrix.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::tbtr {
namespace {

using raptor::costs::AccessMetres;
using raptor::costs::CostInputs;
using raptor::costs::CostRow;
using raptor::costs::RideCosts;

// Metres of the footpath from -> to; 0 when the set holds none.
double footpath_metres(const Transfers& footpaths, StopIdx from, StopIdx to) {
    const Transfer* edge = footpaths.find(from, to);
    return edge != nullptr ? edge->meters : 0.0;
}

double access_walk_metres(const AccessMetres* access_metres, StopIdx stop) {
    if (access_metres == nullptr) return 0.0;
    const auto found = access_metres->find(stop);
    return found != access_metres->end() ? found->second : 0.0;
}

// A finished matrix state as the shared cost rules read it.
struct MatrixLabels {
    const TbtrEngine& engine;
    const MatrixState& state;
    const CostInputs& inputs;

    std::uint32_t columns() const noexcept { return state.columns(); }
    std::uint32_t stop_count() const noexcept { return state.stop_count(); }
    std::uint32_t arrival(StopIdx stop, std::uint32_t column) const { return state.label_arrival(stop, column); }
    std::uint32_t least_arrival(StopIdx stop) const { return state.least_arrival(stop); }
    CostRow price(StopIdx stop, std::uint32_t column, const AccessMetres* access_metres) const {
        return engine.matrix_cost_row(state, stop, column, inputs, access_metres);
    }
};

// A worker's matrix state for the request: a new one when the slot is
// empty or was built for another number of rounds, else reset in place.
MatrixState& prepare_matrix(std::optional<MatrixState>& slot, const TbtrEngine& engine, const Request& request) {
    return drivers::prepared_state(
        slot, slot && slot->rounds() == request.max_rides(),
        [&](std::optional<MatrixState>& empty) { empty.emplace(engine, request.max_transfers); },
        [&](MatrixState& state) { state.reset(engine); });
}

using CostWorker = drivers::CostWorker<std::optional<MatrixState>>;

template <class Row>
TbtrEngine::CostRows cost_rows(std::size_t count, ProgressSink* progress, Row&& row) {
    return drivers::mapped_rows(count, progress, [] { return CostWorker(); }, row);
}

void check_targets(std::uint32_t stop_count, std::span<const StopIdx> targets) {
    for (const StopIdx target : targets)
        require(target.value() < stop_count, "internal error: target stop outside the timetable");
}

}  // namespace

CostRow TbtrEngine::finish_cost_row(StopIdx target, StopIdx access_stop, RideCosts&& rides, double walk_metres,
                                    const CostInputs& inputs) {
    CostRow row;
    row.target = target.value();
    row.access_stop = access_stop.value();
    row.egress_stop = raptor::costs::NO_STOP;
    row.travel_time = 0;
    row.walk_distance = walk_metres;
    raptor::costs::complete_row(row, std::move(rides), inputs);
    return row;
}

CostRow TbtrEngine::matrix_cost_row(const MatrixState& state, StopIdx stop, std::uint32_t column,
                                    const CostInputs& inputs, const AccessMetres* access_metres) const {
    const MatrixLabel& label = state.label(stop, column);
    RideCosts rides;
    double walked = 0.0;
    switch (label.kind()) {
        case MatrixLabel::Kind::Unreached:
            unreachable("cost reconstruction hit an unreached winner");
        case MatrixLabel::Kind::Access:
            walked += access_walk_metres(access_metres, stop);
            return finish_cost_row(stop, stop, std::move(rides), walked, inputs);
        case MatrixLabel::Kind::Ride:
            break;
        case MatrixLabel::Kind::RideThenWalk:
            walked += footpath_metres(*footpaths_, label.from(), stop);
            break;
    }
    const auto segments = state.segments();
    const auto slot_trip = view_->slot_trip();
    std::uint32_t segment = label.segment();
    StopPosition alight_position = label.alight_position();
    StopIdx alight_stop = label.kind() == MatrixLabel::Kind::Ride ? stop : label.from();
    while (true) {
        require(segment < segments.size() && rides.rides < state.columns(),
                "internal error: matrix winner's segments outside the search");
        const Segment& ride = segments[segment];
        const std::uint32_t slot = ride.trip.value();
        const TripIdx trip = slot_trip[slot];
        const StopIdx board_stop = slots_.stop(slot, ride.position);
        const auto times = timetable_->trip_stop_times(trip);
        const std::uint32_t boarding = floored_difference(times[ride.position].departure, slots_.offset(slot));
        rides.add_ride(inputs, trip, ride.position, alight_position, timetable_->route_of(timetable_->pattern_of(trip)),
                       board_stop, alight_stop, boarding);
        const SegmentOrigin& origin = ride.origin;
        if (origin.kind() == SegmentOrigin::Kind::Access) {
            if (board_stop != origin.stop()) walked += footpath_metres(*footpaths_, origin.stop(), board_stop);
            walked += access_walk_metres(access_metres, origin.stop());
            return finish_cost_row(stop, origin.stop(), std::move(rides), walked, inputs);
        }
        require(origin.parent() < segments.size(), "internal error: matrix winner's segments outside the search");
        const StopIdx parent_stop = slots_.stop(segments[origin.parent()].trip.value(), origin.alight_position());
        if (parent_stop != board_stop) walked += footpath_metres(*footpaths_, parent_stop, board_stop);
        segment = origin.parent();
        alight_position = origin.alight_position();
        alight_stop = parent_stop;
    }
}

TbtrEngine::CostRows TbtrEngine::cost_matrix_with_progress(std::span<const Request> requests,
                                                           std::span<const StopIdx> targets, const CostInputs& inputs,
                                                           ProgressSink* progress) const {
    check_targets(stop_count(), targets);
    return cost_rows(requests.size(), progress, [&](CostWorker& worker, std::size_t i) {
        const Request& request = requests[i];
        MatrixState& state = prepare_matrix(worker.slot, *this, request);
        matrix_pass(request.departure, request.access, state);
        std::vector<CostRow> row;
        for (const StopIdx target : targets)
            if (auto priced = drivers::fastest_row(MatrixLabels{*this, state, inputs}, target, request.departure))
                row.push_back(std::move(*priced));
        return row;
    });
}

TbtrEngine::CostRows TbtrEngine::cost_matrix_to_points_with_progress(std::span<const Request> requests,
                                                                     std::span<const AccessMetres> access_metres,
                                                                     EgressLists points, const CostInputs& inputs,
                                                                     ProgressSink* progress) const {
    require(access_metres.size() == requests.size(), "internal error: access metres and requests of unequal length");
    return cost_rows(requests.size(), progress, [&](CostWorker& worker, std::size_t i) {
        const Request& request = requests[i];
        MatrixState& state = prepare_matrix(worker.slot, *this, request);
        matrix_pass(request.departure, request.access, state);
        const MatrixLabels labels{*this, state, inputs};
        std::vector<CostRow> row;
        for (std::size_t p = 0; p < points.size(); ++p)
            if (auto priced = drivers::fastest_point_row(labels, static_cast<std::uint32_t>(p), points[p],
                                                         request.departure, &access_metres[i]))
                row.push_back(std::move(*priced));
        return row;
    });
}

namespace {

raptor::costs::FoldOptions fold_options(std::optional<std::uint32_t> budget, raptor::costs::Objective objective) {
    raptor::costs::FoldOptions options;
    options.budget = budget;
    options.objective = objective;
    return options;
}

// One request's least-cost rows over its window: one matrix pass per
// candidate departure, latest first, each folded by fold(labels,
// departure, state).
template <class Fold>
std::vector<CostRow> least_cost_request(const TbtrEngine& engine, CostWorker& worker, const Request& request,
                                        std::uint32_t window, std::size_t target_count, const CostInputs& inputs,
                                        Fold&& fold) {
    const auto departures = raptor::matrices::departure_candidates(engine.timetable(), request, window);
    MatrixState& state = prepare_matrix(worker.slot, engine, request);
    const MatrixLabels labels{engine, state, inputs};
    return drivers::least_cost_row(
        worker, target_count, state.columns(), departures,
        [&](std::uint32_t departure) { engine.matrix_pass(departure, request.access, state); },
        [&](std::uint32_t departure, raptor::costs::FoldState fold_state) { fold(labels, departure, fold_state); });
}

}  // namespace

TbtrEngine::CostRows TbtrEngine::least_cost_matrix_with_progress(std::span<const Request> requests,
                                                                 std::uint32_t window,
                                                                 std::span<const StopIdx> targets,
                                                                 std::optional<std::uint32_t> budget,
                                                                 const CostInputs& inputs,
                                                                 raptor::costs::Objective objective,
                                                                 ProgressSink* progress) const {
    check_targets(stop_count(), targets);
    const auto options = fold_options(budget, objective);
    return cost_rows(requests.size(), progress, [&](CostWorker& worker, std::size_t i) {
        return least_cost_request(*this, worker, requests[i], window, targets.size(), inputs,
                                  [&](const MatrixLabels& labels, std::uint32_t departure,
                                      raptor::costs::FoldState state) {
                                      drivers::fold_targets(labels, departure, targets, options, state);
                                  });
    });
}

TbtrEngine::CostRows TbtrEngine::least_cost_matrix_to_points_with_progress(
    const CostInputs& inputs, std::span<const Request> requests, std::span<const AccessMetres> access_metres,
    EgressLists points, std::uint32_t window, std::optional<std::uint32_t> budget, raptor::costs::Objective objective,
    ProgressSink* progress) const {
    require(access_metres.size() == requests.size(), "internal error: access metres and requests of unequal length");
    const auto options = fold_options(budget, objective);
    return cost_rows(requests.size(), progress, [&](CostWorker& worker, std::size_t i) {
        return least_cost_request(*this, worker, requests[i], window, points.size(), inputs,
                                  [&](const MatrixLabels& labels, std::uint32_t departure,
                                      raptor::costs::FoldState state) {
                                      drivers::fold_points(labels, departure, points, options, &access_metres[i],
                                                           state);
                                  });
    });
}

}  // namespace tarnio::tbtr
