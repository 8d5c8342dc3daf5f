/*
 * Turns a finished search's labels into cost rows in two ways. ChainPricer is driven by walk_chain
 * from the target back to the access label, gathers metres, ride tallies and pieces on the way,
 * and completes one CostRow at the root. PricedLabels makes the same walk for plain rows but keeps
 * each label's share under the stamp of the current run, so start must come before fastest or
 * cells, and again after each run. The functions at the end wrap the search in SearchLabels and
 * leave the choice of journeys to the shared drivers.
 */
#include "routers/raptor/costs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "routers/drivers/cost_rows.h"
#include "routers/raptor/chain.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::raptor::costs {
namespace {

using search::Label;
using search::RideStep;
using search::Search;

// Metres of the footpath from -> to in the set the search relaxed; 0 when
// the set holds none (a shortcut set may not carry every pair).
double footpath_metres(const Transfers& transfers, StopIdx from, StopIdx to) {
    const Transfer* edge = transfers.find(from, to);
    return edge != nullptr ? edge->meters : 0.0;
}

// The ride after the walk so far, seen from the walk back: where and when
// it was boarded, and the seconds walked between the earlier ride's alight
// stop and that board stop.
struct PendingBoarding {
    StopIdx stop;
    std::uint32_t boarding_time = 0;
    // Grows as older footpaths are met and starts again at 0 with each boarding.
    std::uint32_t walked = 0;
};

// The walk back from (stop, round) to the access label, one label at a time.
class ChainPricer {
public:
    // Keeps references to the search and the inputs, so both must outlive it. One pricer serves
    // one journey, because finish moves the gathered row, rides and pieces out.
    ChainPricer(const Search& search, const CostInputs& inputs, const AccessMetres* access_metres)
        : search_(search), timetable_(search.timetable()), inputs_(inputs), access_metres_(access_metres) {}

    CostRow price(StopIdx target, std::uint32_t round) {
        target_ = target;
        return search::walk_chain(search_.run_label_rows(), timetable_, target, round, *this, "cost reconstruction");
    }
    // Differs from price only in the rows it walks, which the search supplies for the egress label
    // of this target and round.
    CostRow price_egress(StopIdx target, std::uint32_t round) {
        target_ = target;
        return search::walk_chain(search_.egress_label_rows(target, round), timetable_, target, round, *this,
                                  "cost reconstruction");
    }

    // The chain walk's steps, newest first.
    void walk(const search::ChainWalk& walk) {
        // The seconds of a walk after a ride are not added to the pending boarding: the ride step
        // that follows brings them as walk_after, and counting them twice would shorten the wait.
        if (walk.after_ride)
            take_walk_after_ride(walk.from, walk.to, walk.seconds);
        else
            take_transfer(walk.from, walk.to, walk.seconds);
    }
    void ride(const search::ChainRide& ride) { take_ride(ride.ride, ride.board_stop, ride.alight_stop, ride.walk_after); }
    CostRow access(StopIdx stop, const Label& label) { return finish(target_, stop, label); }

private:
    void take_transfer(StopIdx from, StopIdx to, std::uint32_t seconds) {
        row_.walk_distance += footpath_metres(search_.transfers(), from, to);
        if (!inputs_.pieces) return;
        pieces_.push_back(JourneyPiece::walk(from, to, seconds));
        // A walk behind the last ride finds no pending boarding, since the chain is read newest
        // first, and so delays nothing.
        if (pending_) pending_->walked = saturating_sum(pending_->walked, seconds);
    }

    // The footpath of a RideThenWalk label; it may hide a rental ride, whose
    // metres are not walked.
    void take_walk_after_ride(StopIdx from, StopIdx to, std::uint32_t seconds) {
        double walked = footpath_metres(search_.transfers(), from, to);
        if (inputs_.rental_tokens != nullptr) {
            const auto token = inputs_.rental_tokens->find({from, to});
            if (token != inputs_.rental_tokens->end()) walked = add_rental_ride(token->second, walked);
        }
        row_.walk_distance += walked;
        if (inputs_.pieces) pieces_.push_back(JourneyPiece::walk(from, to, seconds));
    }

    // Books the rental ride and returns the footpath's walked metres
    // without it (never negative; NaN counts as nothing walked).
    double add_rental_ride(const mode_transfers::RentalToken& token, double footpath) {
        row_.rental_distance += token.ride_total_m;
        row_.rental_transfers = saturating_sum(row_.rental_transfers, 1);
        // Started minutes count in full: 60 s gives 1, 61 s gives 1 + 1 = 2, and 0 s gives 0.
        // Dividing before rounding up avoids the overflow that adding 59 first could cause.
        row_.rental_minutes = saturating_sum(row_.rental_minutes, token.ride_seconds / 60 + (token.ride_seconds % 60 != 0));
        // Emissions follow the network metres, not the total booked above; zero, negative or NaN
        // metres add no grams.
        if (token.ride_network_m > 0.0) rides_.add_street_ride_grams(token.ride_network_m * inputs_.rental_factor);
        // A 500 m footpath with a 420 m ride leaves 80 m walked, while a 400 m one gives -20 and
        // returns 0. NaN fails the comparison below and so ends as 0 too.
        const double rest = footpath - token.ride_total_m;
        return rest > 0.0 ? rest : 0.0;
    }

    // Prices one ride from `board_stop` to `alight_stop`, followed by
    // `walk_after` seconds of footpath.
    void take_ride(const RideStep& ride, StopIdx board_stop, StopIdx alight_stop, std::uint32_t walk_after) {
        // Leaving early skips no bookkeeping for waits, because pending_ is used only when pieces
        // are wanted.
        if (inputs_.fares == nullptr && !inputs_.geometries && !inputs_.pieces) {
            // Neither a fare leg, a segment nor a piece: the tally alone.
            rides_.add_tally(RideCosts::tally(inputs_, ride.trip, ride.board_position, ride.alight_position));
            return;
        }
        const PatternIdx pattern = timetable_.pattern_of(ride.trip);
        const auto times = timetable_.trip_stop_times(ride.trip);
        // Taking the label's day offset off moves the timetable's time to the search's clock: a
        // departure at 90000 with an offset of 86400 becomes 3600.
        const std::uint32_t boarding = floored_difference(times[ride.board_position].departure, ride.day_offset);
        rides_.add_ride(inputs_, ride.trip, ride.board_position, ride.alight_position, timetable_.route_of(pattern),
                        board_stop, alight_stop, boarding);
        if (inputs_.pieces) {
            const std::uint32_t arrival = floored_difference(times[ride.alight_position].arrival, ride.day_offset);
            // This ride's arrival ends the wait for the newer boarding still held in pending_, so
            // the wait must be booked before pending_ is replaced by this ride's own boarding.
            wait_for_pending(saturating_sum(arrival, walk_after));
            pending_ = PendingBoarding{board_stop, boarding, 0};
        }
    }

    // `reached` is when the passenger stands at the end of the walk that
    // leads to the pending boarding, before its own walked seconds.
    void wait_for_pending(std::uint32_t reached) {
        if (!pending_) return;
        const std::uint32_t ready = saturating_sum(reached, pending_->walked);
        // An arrival at 1000 with 60 s of walk after the ride gives reached 1060; 120 s more on
        // foot makes ready 1180, so a boarding at 1300 waits 120 s. The comparison also keeps the
        // unsigned subtraction from wrapping.
        if (pending_->boarding_time > ready)
            pieces_.push_back(JourneyPiece::wait(pending_->stop, pending_->boarding_time - ready));
    }

    CostRow finish(StopIdx target, StopIdx access_stop, const Label& access) {
        // A null map or a stop without an entry adds no access metres, and the row is completed
        // all the same.
        if (access_metres_ != nullptr) {
            const auto metres = access_metres_->find(access_stop);
            if (metres != access_metres_->end()) row_.walk_distance += metres->second;
        }
        if (inputs_.pieces) {
            if (access.walk != 0) pieces_.push_back(JourneyPiece::access(access_stop, access.walk));
            // The end of the access walk stands in for an earlier ride's arrival at the first
            // boarding. A journey without a ride has nothing pending and gets no wait.
            wait_for_pending(saturating_sum(access.departure, access.walk));
            row_.pieces = std::move(pieces_);
        }
        complete_row(row_, std::move(rides_), inputs_);
        row_.access_stop = access_stop.value();
        row_.target = target.value();
        row_.egress_stop = NO_STOP;
        row_.travel_time = 0;
        // A returned member is not moved implicitly, so without std::move the row and its vectors
        // would be copied.
        return std::move(row_);
    }

    const Search& search_;
    const Timetable& timetable_;
    const CostInputs& inputs_;
    const AccessMetres* access_metres_;

    // Kept aside because the walk's last step is told only the access stop and its label.
    StopIdx target_;
    CostRow row_;
    RideCosts rides_;
    std::vector<JourneyPiece> pieces_;
    // Empty until the first ride is met on the way back, which is the journey's last.
    std::optional<PendingBoarding> pending_;
};

}  // namespace

CostRow walk_costs(const Search& search, StopIdx stop, std::uint32_t round, const CostInputs& inputs,
                   const AccessMetres* access_metres) {
    return ChainPricer(search, inputs, access_metres).price(stop, round);
}

CostRow egress_costs(const Search& search, StopIdx stop, std::uint32_t round, const CostInputs& inputs,
                     const AccessMetres* access_metres) {
    // When egress does not start from rides alone, the stop's ordinary label is already the
    // journey to price.
    if (!search.egress_by_ride()) return walk_costs(search, stop, round, inputs, access_metres);
    return ChainPricer(search, inputs, access_metres).price_egress(stop, round);
}

void PricedLabels::start(const Search& search) {
    search_ = &search;
    columns_.clear();
    // Round 0 is included, so column c is round c. These are bare pointers into the search's
    // arrivals, taken anew at each start.
    for (std::uint32_t round = 0; round <= search.rounds(); ++round) columns_.push_back(search.arrivals(round).data());
    // A new stamp makes every kept step and boarding stale at once without touching them. Fresh
    // entries carry stamp 0, so 0 must not become the stamp of a run.
    if (++stamp_ != 0) return;
    // The stamps wrapped: everything is forgotten explicitly.
    for (Step& step : steps_) step.stamp = 0;
    for (Boarding& boarding : boardings_) boarding.stamp = 0;
    // Counting resumes at 1: after 4294967295 the increment gives 0, which would match entries
    // that were never priced.
    stamp_ = 1;
}

tarnio::drivers::ColumnChoice PricedLabels::fastest(StopIdx stop) const {
    // The columns carry no length, so the stop is checked before it indexes one.
    require(stop.value() < search_->stop_count(), "stop outside the search");
    return tarnio::drivers::first_least_column(static_cast<std::uint32_t>(columns_.size()),
                                               [&](std::uint32_t c) { return columns_[c][stop.index()]; });
}

// Fills the trip's single slot. A boarding of the same trip in another round or at another
// position overwrites it, and a label that needs the former one again has it computed afresh.
PricedLabels::Boarding& PricedLabels::board(const CostInputs& inputs, const search::RideStep& ride,
                                            std::uint32_t round) {
    const Timetable& timetable = search_->timetable();
    Boarding& boarding = boardings_[ride.trip.index()];
    boarding.stamp = stamp_;
    boarding.round = round;
    boarding.board_position = ride.board_position;
    boarding.board_stop = search::ride_board_stop(timetable, ride, round);
    // Kept so that share_of can check the alight position of each label without looking the
    // pattern up again.
    boarding.pattern_stops = timetable.stops_of(timetable.pattern_of(ride.trip)).size();
    boarding.distances = inputs.trip_geometry.distances_of(ride.trip);
    boarding.factor = RideCosts::trip_factor(inputs, ride.trip);
    return boarding;
}

inline const PricedLabels::Boarding& PricedLabels::boarding(const CostInputs& inputs, const search::RideStep& ride,
                                                            std::uint32_t round) {
    require(ride.trip.index() < boardings_.size(), "ride label outside the timetable");
    const Boarding& boarding = boardings_[ride.trip.index()];
    // The alight position is left out of the match because labels of one boarding may alight at
    // different stops. The day offset is left out too, as nothing in a Boarding depends on it.
    if (boarding.stamp == stamp_ && boarding.round == round && boarding.board_position == ride.board_position)
        return boarding;
    return board(inputs, ride, round);
}

PricedLabels::Step PricedLabels::share_of(const CostInputs& inputs, StopIdx stop, std::uint32_t round) {
    // What ChainPricer books for the label, with neither fares, geometry,
    // pieces nor rental rides.
    const Label label = search_->run_label_rows().at(stop, round);
    // Leaves with stamp 0; cells sets the stamp on the steps it keeps. An access step also leaves
    // its next label at 0, which is not read.
    Step step;
    step.kind = label.kind;
    switch (label.kind) {
        case Label::Kind::Access:
            break;
        case Label::Kind::Transfer:
            step.walked = footpath_metres(search_->transfers(), label.from, stop);
            step.next_stop = label.from.value();
            step.next_round = round;
            break;
        case Label::Kind::Ride:
        case Label::Kind::RideThenWalk: {
            if (label.kind == Label::Kind::RideThenWalk)
                step.walked = footpath_metres(search_->transfers(), label.from, stop);
            const Boarding& ride = boarding(inputs, label.ride, round);
            // ride_board_stop's check, for every label of the boarding.
            require(label.ride.board_position < label.ride.alight_position &&
                        label.ride.alight_position < ride.pattern_stops,
                    "ride label outside its pattern");
            // RideCosts::tally's arithmetic.
            step.ride = RideCosts::tally_of(static_cast<double>(geometry::TripGeometry::leg_between(
                                                ride.distances, label.ride.board_position, label.ride.alight_position)),
                                            ride.factor);
            step.next_stop = ride.board_stop.value();
            // ride_board_stop refuses round 0 when the boarding is filled, ahead of this
            // subtraction, which would wrap there.
            step.next_round = round - 1;
            break;
        }
        case Label::Kind::Unreached:
            search::chain_fault("cost reconstruction", "hit an unreached label");
    }
    return step;
}

tarnio::costs::RowCells PricedLabels::cells(const CostInputs& inputs, StopIdx stop, std::uint32_t round) {
    const std::uint32_t stop_count = search_->stop_count();
    const std::uint32_t rounds = search_->rounds();
    const std::size_t labels = static_cast<std::size_t>(rounds + 1) * stop_count;
    // Memory is assigned anew only when the search's size differs. At the same size the steps of
    // earlier runs stay in place, and their old stamps mark them as stale.
    if (steps_.size() != labels) steps_.assign(labels, Step{});
    const std::size_t trips = search_->timetable().trip_count();
    if (boardings_.size() != trips) boardings_.assign(trips, Boarding{});
    tarnio::costs::RideTotals rides;
    double walked = 0.0;
    std::size_t walks_in_round = 0;
    // search::walk_chain's walk back, one step per label. The target's own
    // label is seldom on another row's way, so it is priced without being
    // kept.
    Step own = share_of(inputs, stop, round);
    // Points at the local step first and into steps_ afterwards. Neither share_of nor the loop
    // resizes steps_, so the pointer stays valid until the next step replaces it.
    const Step* step = &own;
    while (true) {
        switch (step->kind) {
            case Label::Kind::Access:
                return tarnio::costs::ride_cells(stop.value(), rides, walked);
            case Label::Kind::Transfer:
                // Kept steps can form a cycle just as the labels can, and without this bound the
                // loop would not end.
                if (++walks_in_round > stop_count)
                    search::chain_fault("cost reconstruction", "walked a footpath cycle");
                walked += step->walked;
                break;
            case Label::Kind::Ride:
            case Label::Kind::RideThenWalk:
                if (step->kind == Label::Kind::RideThenWalk) walked += step->walked;
                rides.add_tally(step->ride);
                walks_in_round = 0;
                break;
            case Label::Kind::Unreached:
                search::chain_fault("cost reconstruction", "hit an unreached label");
        }
        // The next label's share, found once per run.
        const std::uint32_t next_stop = step->next_stop;
        const std::uint32_t next_round = step->next_round;
        // Needed because the array is flat: with 100 stops, round 2 and stop 7 are slot 207, but a
        // stop of 100 would land in slot 300, which is stop 0 of round 3, without any sign of an
        // error.
        require(next_stop < stop_count && next_round <= rounds, "label outside the search's rows");
        Step& shared = steps_[static_cast<std::size_t>(next_round) * stop_count + next_stop];
        if (shared.stamp != stamp_) {
            shared = share_of(inputs, StopIdx(next_stop), next_round);
            // Set after the assignment, which has just overwritten the stamp with 0. If share_of
            // throws, the slot keeps its old stamp and is priced again when next needed.
            shared.stamp = stamp_;
        }
        step = &shared;
    }
}

std::optional<CostRow> costs_to_point(const Search& search, std::uint32_t point,
                                      std::span<const streets::WalkedStop> egress, std::uint32_t departure,
                                      const CostInputs& inputs, const AccessMetres* access_metres) {
    // access_arrives tells the driver whether the access walk alone may count as a journey.
    return tarnio::drivers::fastest_point_row(SearchLabels{search, inputs}, point, egress, departure, access_metres,
                                              search.access_arrives());
}

void fold_best(const Search& search, std::uint32_t departure, std::span<const StopIdx> targets,
               const FoldOptions& options, const CostInputs& inputs, FoldState state) {
    // No PricedLabels is handed over, so any row the driver asks for is priced by a full walk of
    // the chain.
    tarnio::drivers::fold_targets(SearchLabels{search, inputs}, departure, targets, options, state);
}

void fold_best_points(const Search& search, std::uint32_t departure,
                      std::span<const std::vector<streets::WalkedStop>> egress_lists, const FoldOptions& options,
                      const CostInputs& inputs, const AccessMetres* access_metres, FoldState state) {
    // Walks to the points start from the egress columns of SearchLabels, so over a set of
    // shortcuts from the arrivals of rides alone.
    tarnio::drivers::fold_points(SearchLabels{search, inputs}, departure, egress_lists, options, access_metres, state);
}

}  // namespace tarnio::raptor::costs
