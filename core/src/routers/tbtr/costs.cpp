// Cost rows of TBTR matrix winners and the TBTR cost drivers. Which labels
// are priced, the frontier, budget, objective and tie rules, and the row
// completion are the ones RAPTOR's cost rows use (routers/drivers/
// cost_matrices.h, cost_rows.h, RideCosts and complete_row), so both
// families price a journey alike.
#include <utility>

#include "routers/drivers/cost_matrices.h"
#include "routers/tbtr/matrix.h"
#include "routers/tbtr/segment_chain.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::tbtr {
namespace {

using costs::AccessMetres;
using costs::CostInputs;
using costs::CostRow;
using costs::RideCosts;

constexpr const char* WINNER_OUTSIDE = "internal error: matrix winner's segments outside the search";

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

bool prices_shared_steps(const CostInputs& inputs) { return inputs.fares == nullptr && !inputs.geometries; }

costs::RowCells winner_cells(const TbtrEngine& engine, const MatrixState& state, StopIdx stop,
                             std::uint32_t column, const CostInputs& inputs);

// A finished matrix state as the shared cost rules read it.
struct MatrixLabels {
    const TbtrEngine& engine;
    const MatrixState& state;
    const CostInputs& inputs;

    std::uint32_t columns() const noexcept { return state.columns(); }
    std::uint32_t stop_count() const noexcept { return state.stop_count(); }
    std::uint32_t arrival(StopIdx stop, std::uint32_t column) const { return state.label_arrival(stop, column); }
    std::uint32_t least_arrival(StopIdx stop) const { return state.least_arrival(stop); }
    drivers::ColumnChoice fastest(StopIdx stop) const { return state.fastest_label(stop); }
    CostRow price(StopIdx stop, std::uint32_t column, const AccessMetres* access_metres) const {
        return engine.matrix_cost_row(state, stop, column, inputs, access_metres);
    }
    // (The shared steps' cells in this unit, where the driver's cell loop
    // runs, so that they are priced and written without a call between.)
    costs::RowCells price_cells(StopIdx stop, std::uint32_t column) const {
        if (prices_shared_steps(inputs)) return winner_cells(engine, state, stop, column, inputs);
        return costs::RowCells::of(engine.matrix_cost_row(state, stop, column, inputs, nullptr));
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

// The matrix passes as the cost drivers run them: columns are the matrix
// label columns. The fastest rows run one pass per reset and price each
// stop's fastest label alone; the least-cost rows weigh every column.
struct MatrixCosts {
    using Slot = std::optional<MatrixState>;

    const TbtrEngine& engine;
    const CostInputs& inputs;
    MatrixScope scope;

    const Timetable& timetable() const noexcept { return engine.timetable(); }
    void prepare(Slot& slot, const Request& request) const { prepare_matrix(slot, engine, request); }
    void run(Slot& slot, const Request& request, std::uint32_t departure) const {
        engine.matrix_pass(departure, request.access, *slot, scope, request.access_arrives);
    }
    MatrixLabels labels(const Slot& slot) const { return {engine, *slot, inputs}; }
};

// The walk back from a winner, pricing its rides and the metres walked
// between them.
class SegmentPricer {
public:
    SegmentPricer(const TbtrEngine& engine, const Transfers& footpaths, std::uint32_t columns, StopIdx target,
                  StopIdx alight_stop, const CostInputs& inputs, const AccessMetres* access_metres, double walked)
        : engine_(engine), footpaths_(footpaths), columns_(columns), target_(target), alight_stop_(alight_stop),
          inputs_(inputs), access_metres_(access_metres), walked_(walked) {}

    void ride(const SegmentRide& ride) {
        require(rides_.rides < columns_, WINNER_OUTSIDE);
        const Timetable& timetable = engine_.timetable();
        const TripIdx trip = engine_.view().slot_trip()[ride.slot.index()];
        const auto times = timetable.trip_stop_times(trip);
        const std::uint32_t boarding =
            floored_difference(times[ride.segment.position].departure, engine_.slots().offset(ride.slot));
        rides_.add_ride(inputs_, trip, ride.segment.position, ride.alight_position,
                        timetable.route_of(timetable.pattern_of(trip)), ride.board_stop, alight_stop_, boarding);
    }
    void transfer(StopIdx from, StopIdx to) {
        if (from != to) walked_ += footpath_metres(footpaths_, from, to);
        alight_stop_ = from;
    }
    CostRow access(const SegmentOrigin& origin, StopIdx board_stop) {
        if (board_stop != origin.stop()) walked_ += footpath_metres(footpaths_, origin.stop(), board_stop);
        walked_ += access_walk_metres(access_metres_, origin.stop());
        return TbtrEngine::finish_cost_row(target_, origin.stop(), std::move(rides_), walked_, inputs_);
    }

private:
    const TbtrEngine& engine_;
    const Transfers& footpaths_;
    std::uint32_t columns_;
    StopIdx target_;
    StopIdx alight_stop_;
    const CostInputs& inputs_;
    const AccessMetres* access_metres_;
    double walked_;
    RideCosts rides_;
};

// The step behind `segment` as PricedStep describes it: the footpath
// metres and the parent's ride exactly as SegmentPricer books them.
[[gnu::noinline]] const PricedStep& price_step(const TbtrEngine& engine, const MatrixState& state,
                                               SegmentIdx segment, const CostInputs& inputs) {
    const auto segments = state.segments();
    require(segment.index() < segments.size(), WINNER_OUTSIDE);
    std::vector<PricedStep>& steps = state.priced_steps();
    if (steps.size() < segments.size()) steps.resize(segments.size());
    PricedStep& step = steps[segment.index()];
    const SlotTable& slots = engine.slots();
    const Segment& ride = segments[segment.index()];
    const StopIdx board_stop = slots.stop(ride.trip, ride.position);
    const SegmentOrigin& origin = ride.origin;
    const TripIdx trip = engine.view().slot_trip()[ride.trip.index()];
    step.trip_distances = inputs.trip_geometry.distances_of(trip);
    step.trip_factor = RideCosts::trip_factor(inputs, trip);
    step.board_position = ride.position;
    StopIdx from = board_stop;
    if (origin.kind() == SegmentOrigin::Kind::Access) {
        from = origin.stop();
        step.access_stop = origin.stop();
    } else {
        require(origin.parent().index() < segments.size(), WINNER_OUTSIDE);
        const Segment& parent = segments[origin.parent().index()];
        from = slots.stop(parent.trip, origin.alight_position());
        step.parent = origin.parent().value();
        step.set_parent_ride(RideCosts::tally(inputs, engine.view().slot_trip()[parent.trip.index()],
                                              parent.position, origin.alight_position()));
    }
    step.walks = from != board_stop;
    if (step.walks) step.walk_metres = footpath_metres(engine.footpaths(), from, board_stop);
    step.priced = true;
    return step;
}

// price_step's step, priced on first use. (The steps never outnumber the
// segments: both only grow until the state's reset empties them.)
const PricedStep& priced_step(const TbtrEngine& engine, const MatrixState& state, SegmentIdx segment,
                              const CostInputs& inputs) {
    const std::vector<PricedStep>& steps = state.priced_steps();
    if (segment.index() < steps.size() && steps[segment.index()].priced) [[likely]]
        return steps[segment.index()];
    return price_step(engine, state, segment, inputs);
}

// What a winner's walk back books without fares and geometries: its rides'
// tallies and the metres walked, with the access stop at the chain's root.
// Rows keep the tallies in RideCosts (each ride's grams besides), cells in
// RideTotals.
template <class Rides>
struct WinnerSums {
    Rides rides;
    double walked = 0.0;
    StopIdx access_stop;
};

// The walk back from the label of (stop, column) over the segment chain of
// its ride: every step behind the winner's own ride is shared with the
// other rows through it. The sums are booked in SegmentPricer's order
// (newest first): the winner's last walk, then its segment's walks from
// the newest on, and its own ride, then the parents' from the newest on,
// each sum in its own accumulator, so they agree with it to the bit.
template <class Rides>
[[gnu::always_inline]] inline WinnerSums<Rides> winner_sums(const TbtrEngine& engine, const MatrixState& state,
                                                            StopIdx stop, std::uint32_t column,
                                                            const CostInputs& inputs,
                                                            const AccessMetres* access_metres) {
    WinnerChains& chains = state.winner_chains();
    const MatrixLabel& label = state.label(stop, column);
    WinnerSums<Rides> sums;
    switch (label.kind()) {
        case MatrixLabel::Kind::Unreached:
            unreachable("cost reconstruction hit an unreached winner");
        case MatrixLabel::Kind::Access:
            sums.walked += access_walk_metres(access_metres, stop);
            sums.access_stop = stop;
            return sums;
        case MatrixLabel::Kind::Ride:
            break;
        case MatrixLabel::Kind::RideThenWalk:
            sums.walked += footpath_metres(engine.footpaths(), label.from(), stop);
            break;
    }
    const SegmentChain& chain = chains.chain(engine, state, label.segment(), inputs);
    // The winner's own ride, left where its label says.
    sums.rides.add_tally(RideCosts::tally_of(
        static_cast<double>(geometry::TripGeometry::leg_between(chain.trip_distances, chain.board_position,
                                                                label.alight_position())),
        chain.trip_factor));
    for (const double walk : chains.walks(chain)) sums.walked += walk;
    sums.rides.add_tallies(chains.rides(chain));
    sums.walked += access_walk_metres(access_metres, chain.access_stop);
    sums.access_stop = chain.access_stop;
    return sums;
}

// The numbers of the row of (stop, column) from its winner's sums, where
// the inputs price the shared steps.
[[gnu::always_inline]] inline costs::RowCells winner_cells(const TbtrEngine& engine, const MatrixState& state,
                                                           StopIdx stop, std::uint32_t column,
                                                           const CostInputs& inputs) {
    const auto sums = winner_sums<costs::RideTotals>(engine, state, stop, column, inputs, nullptr);
    return costs::ride_cells(stop.value(), sums.rides, sums.walked);
}

}  // namespace

const SegmentChain& WinnerChains::build(const TbtrEngine& engine, const MatrixState& state, SegmentIdx segment,
                                        const CostInputs& inputs) {
    SegmentChain chain;
    chain.built = true;
    chain.walks_begin = chain.walks_end = static_cast<std::uint32_t>(walks_.size());
    chain.rides_begin = chain.rides_end = static_cast<std::uint32_t>(rides_.size());
    // (priced_step may grow the steps: a step is read before the next is priced.)
    const PricedStep* step = &priced_step(engine, state, segment, inputs);
    chain.board_position = step->board_position;
    chain.trip_distances = step->trip_distances;
    chain.trip_factor = step->trip_factor;
    while (true) {
        if (step->walks) walks_.push_back(step->walk_metres);
        if (step->parent == PricedStep::NO_PARENT) {
            chain.access_stop = step->access_stop;
            break;
        }
        // The winner's own ride and each parent's are rides of one column.
        require(rides_.size() - chain.rides_begin + 1 < state.columns(), WINNER_OUTSIDE);
        rides_.push_back(step->parent_ride());
        step = &priced_step(engine, state, SegmentIdx(step->parent), inputs);
    }
    chain.walks_end = static_cast<std::uint32_t>(walks_.size());
    chain.rides_end = static_cast<std::uint32_t>(rides_.size());
    if (chains_.size() <= segment.index()) chains_.resize(state.segments().size());
    return chains_[segment.index()] = chain;
}

CostRow TbtrEngine::finish_cost_row(StopIdx target, StopIdx access_stop, RideCosts&& rides, double walk_metres,
                                    const CostInputs& inputs) {
    CostRow row;
    row.target = target.value();
    row.access_stop = access_stop.value();
    row.egress_stop = costs::NO_STOP;
    row.travel_time = 0;
    row.walk_distance = walk_metres;
    costs::complete_row(row, std::move(rides), inputs);
    return row;
}

CostRow TbtrEngine::matrix_cost_row(const MatrixState& state, StopIdx stop, std::uint32_t column,
                                    const CostInputs& inputs, const AccessMetres* access_metres) const {
    if (prices_shared_steps(inputs)) {
        auto sums = winner_sums<RideCosts>(*this, state, stop, column, inputs, access_metres);
        return finish_cost_row(stop, sums.access_stop, std::move(sums.rides), sums.walked, inputs);
    }
    const MatrixLabel& label = state.label(stop, column);
    double walked = 0.0;
    switch (label.kind()) {
        case MatrixLabel::Kind::Unreached:
            unreachable("cost reconstruction hit an unreached winner");
        case MatrixLabel::Kind::Access:
            walked += access_walk_metres(access_metres, stop);
            return finish_cost_row(stop, stop, RideCosts(), walked, inputs);
        case MatrixLabel::Kind::Ride:
            break;
        case MatrixLabel::Kind::RideThenWalk:
            walked += footpath_metres(*footpaths_, label.from(), stop);
            break;
    }
    const StopIdx alight_stop = label.kind() == MatrixLabel::Kind::Ride ? stop : label.from();
    SegmentPricer pricer(*this, *footpaths_, state.columns(), stop, alight_stop, inputs, access_metres, walked);
    return walk_segments(slots_, state.segments(), label.segment(), label.alight_position(), pricer, WINNER_OUTSIDE);
}

// A ride that reaches its stop no earlier than a journey with fewer rides
// offers no transfer to a fastest label when a transfer boards at the stop
// it alights at (which any arrival there may do too; see
// scan_matrix_segment): a set with walking transfers keeps every column
// exact instead.
MatrixScope TbtrEngine::fastest_rows_scope() const {
    return set_->joins_at_stops(slots()) ? MatrixScope::fastest_labels : MatrixScope::every_column;
}

TbtrEngine::CostRows TbtrEngine::cost_matrix_with_progress(std::span<const Request> requests,
                                                           std::span<const StopIdx> targets, const CostInputs& inputs,
                                                           ProgressSink* progress) const {
    return drivers::fastest_stop_rows(MatrixCosts{*this, inputs, fastest_rows_scope()}, requests, targets,
                                      progress);
}

drivers::CellRows TbtrEngine::cost_cells_with_progress(std::span<const Request> requests,
                                                       std::span<const StopIdx> targets, const CostInputs& inputs,
                                                       ProgressSink* progress) const {
    return drivers::fastest_stop_cells(MatrixCosts{*this, inputs, fastest_rows_scope()}, requests, targets,
                                       progress);
}

TbtrEngine::CostRows TbtrEngine::cost_matrix_to_points_with_progress(std::span<const Request> requests,
                                                                     std::span<const AccessMetres> access_metres,
                                                                     EgressLists points, const CostInputs& inputs,
                                                                     ProgressSink* progress) const {
    return drivers::fastest_point_rows(MatrixCosts{*this, inputs, fastest_rows_scope()}, requests, access_metres,
                                       points, progress);
}

TbtrEngine::CostRows TbtrEngine::least_cost_matrix_with_progress(std::span<const Request> requests,
                                                                 std::uint32_t window,
                                                                 std::span<const StopIdx> targets,
                                                                 std::optional<std::uint32_t> budget,
                                                                 const CostInputs& inputs, costs::Objective objective,
                                                                 ProgressSink* progress) const {
    return drivers::least_cost_stop_rows(MatrixCosts{*this, inputs, MatrixScope::every_column}, requests, window,
                                         targets, {budget, objective}, progress);
}

TbtrEngine::CostRows TbtrEngine::least_cost_matrix_to_points_with_progress(
    const CostInputs& inputs, std::span<const Request> requests, std::span<const AccessMetres> access_metres,
    EgressLists points, std::uint32_t window, std::optional<std::uint32_t> budget, costs::Objective objective,
    ProgressSink* progress) const {
    return drivers::least_cost_point_rows(MatrixCosts{*this, inputs, MatrixScope::every_column}, requests,
                                          access_metres, window, points, {budget, objective}, progress);
}

}  // namespace tarnio::tbtr
