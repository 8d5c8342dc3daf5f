#include "routers/raptor/costs.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    std::uint32_t walked = 0;
};

// The walk back from (stop, round) to the access label, one label at a time.
class ChainPricer {
public:
    ChainPricer(const Search& search, const CostInputs& inputs, const AccessMetres* access_metres)
        : search_(search), timetable_(search.timetable()), inputs_(inputs), access_metres_(access_metres) {}

    CostRow price(StopIdx target, std::uint32_t round) {
        target_ = target;
        return search::walk_chain(search_.label_rows(), timetable_, target, round, *this, "cost reconstruction");
    }

    // The chain walk's steps, newest first.
    void walk(const search::ChainWalk& walk) {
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
        row_.rental_minutes = saturating_sum(row_.rental_minutes, token.ride_seconds / 60 + (token.ride_seconds % 60 != 0));
        if (token.ride_network_m > 0.0) row_.emissions += token.ride_network_m * inputs_.rental_factor;
        const double rest = footpath - token.ride_total_m;
        return rest > 0.0 ? rest : 0.0;
    }

    // Prices one ride from `board_stop` to `alight_stop`, followed by
    // `walk_after` seconds of footpath.
    void take_ride(const RideStep& ride, StopIdx board_stop, StopIdx alight_stop, std::uint32_t walk_after) {
        const PatternIdx pattern = timetable_.pattern_of(ride.trip);
        const auto times = timetable_.trip_stop_times(ride.trip);
        const std::uint32_t boarding = floored_difference(times[ride.board_position].departure, ride.day_offset);

        const double metres = static_cast<double>(
            inputs_.trip_geometry.leg_distance(ride.trip, ride.board_position, ride.alight_position));
        row_.transit_distance += metres;
        require(ride.trip.index() < inputs_.trip_factors.size(), "trip beyond the trip factors");
        const double factor = inputs_.trip_factors[ride.trip.index()];
        if (std::isfinite(factor))
            row_.emissions += metres / 1000.0 * factor;
        else
            factors_finite_ = false;
        if (inputs_.geometries) rides_.push_back({ride.trip, ride.board_position, ride.alight_position});
        if (inputs_.fares != nullptr)
            fare_legs_.push_back({timetable_.route_of(pattern), board_stop, alight_stop, boarding});
        if (inputs_.pieces) {
            const std::uint32_t arrival = floored_difference(times[ride.alight_position].arrival, ride.day_offset);
            wait_for_pending(saturating_sum(arrival, walk_after));
            pending_ = PendingBoarding{board_stop, boarding, 0};
        }
        ++row_.rides;
    }

    // `reached` is when the passenger stands at the end of the walk that
    // leads to the pending boarding, before its own walked seconds.
    void wait_for_pending(std::uint32_t reached) {
        if (!pending_) return;
        const std::uint32_t ready = saturating_sum(reached, pending_->walked);
        if (pending_->boarding_time > ready)
            pieces_.push_back(JourneyPiece::wait(pending_->stop, pending_->boarding_time - ready));
    }

    CostRow finish(StopIdx target, StopIdx access_stop, const Label& access) {
        if (access_metres_ != nullptr) {
            const auto metres = access_metres_->find(access_stop);
            if (metres != access_metres_->end()) row_.walk_distance += metres->second;
        }
        if (inputs_.pieces) {
            if (access.walk != 0) pieces_.push_back(JourneyPiece::access(access_stop, access.walk));
            wait_for_pending(saturating_sum(access.departure, access.walk));
            row_.pieces = std::move(pieces_);
        }
        if (inputs_.geometries && inputs_.leg_geometry != nullptr)
            row_.geometry = geometry::wkb_multi_line_string(ride_polylines(rides_, *inputs_.leg_geometry));
        if (inputs_.fares != nullptr) {
            std::reverse(fare_legs_.begin(), fare_legs_.end());
            row_.fare = inputs_.fares->price(fare_legs_);
        } else {
            row_.fare = std::numeric_limits<double>::quiet_NaN();
        }
        if (!factors_finite_) row_.emissions = std::numeric_limits<double>::quiet_NaN();
        row_.access_stop = access_stop.value();
        row_.target = target.value();
        row_.egress_stop = NO_STOP;
        row_.travel_time = 0;
        return std::move(row_);
    }

    const Search& search_;
    const Timetable& timetable_;
    const CostInputs& inputs_;
    const AccessMetres* access_metres_;

    StopIdx target_;
    CostRow row_;
    bool factors_finite_ = true;
    std::vector<RideSegment> rides_;
    std::vector<fares::FareLeg> fare_legs_;
    std::vector<JourneyPiece> pieces_;
    std::optional<PendingBoarding> pending_;
};

// The egress walk that reaches a point first from per-stop arrivals; an
// equal arrival keeps the earlier walk.
struct EgressChoice {
    const streets::WalkedStop* walk = nullptr;
    std::uint32_t arrival = UNREACHED;
};

EgressChoice earliest_egress(std::span<const std::uint32_t> stop_arrivals,
                             std::span<const streets::WalkedStop> egress) {
    EgressChoice best;
    for (const streets::WalkedStop& walk : egress) {
        require(walk.stop.index() < stop_arrivals.size(), "egress stop outside the search");
        const std::uint32_t at_stop = stop_arrivals[walk.stop.index()];
        if (at_stop == UNREACHED) continue;
        const auto arrival = arrival_sum(at_stop, walk.seconds);
        if (!arrival || *arrival >= best.arrival) continue;
        best = {&walk, *arrival};
    }
    return best;
}

double objective_value(const CostRow& row, Objective objective) noexcept {
    return objective == Objective::Fare ? row.fare : row.emissions;
}

// Whether an arrive-by search found this very journey for the target.
bool passes_arrive_by(const ArriveByFilter* filter, std::size_t target, std::uint32_t departure,
                      std::uint32_t arrival, std::uint32_t round) {
    if (filter == nullptr) return true;
    if (arrival > filter->deadline) return false;
    require(target < filter->states.size(), "arrive-by states missing for a target");
    if (round > std::numeric_limits<std::uint16_t>::max()) return false;
    const ArriveByState wanted{departure, arrival, static_cast<std::uint16_t>(round)};
    const auto& states = filter->states[target];
    return std::find(states.begin(), states.end(), wanted) != states.end();
}

// Lowers the target's frontier from `round` on; true when the arrival beat
// the entry of its own round.
bool lower_frontier(std::span<std::uint32_t> frontier, std::uint32_t round, std::uint32_t arrival) {
    if (arrival >= frontier[round]) return false;
    for (std::size_t r = round; r < frontier.size(); ++r) frontier[r] = std::min(frontier[r], arrival);
    return true;
}

// Keeps the candidate when its objective is lower, or equal with a
// strictly shorter travel time; a NaN objective is never kept.
void offer(std::optional<CostRow>& slot, CostRow candidate, Objective objective) {
    const double value = objective_value(candidate, objective);
    if (std::isnan(value)) return;
    if (slot) {
        const double current = objective_value(*slot, objective);
        const bool better = current > value || (current == value && candidate.travel_time < slot->travel_time);
        if (!better) return;
    }
    slot = std::move(candidate);
}

std::span<std::uint32_t> frontier_of(FoldState state, std::size_t target, std::size_t width) {
    return state.frontier.subspan(target * width, width);
}

void check_fold_shape(const Search& search, FoldState state, std::size_t target_count) {
    const std::size_t width = std::size_t{search.rounds()} + 1;
    require(state.frontier.size() == target_count * width, "fold frontier of the wrong size");
    require(state.rows.size() == target_count, "fold rows of the wrong size");
}

}  // namespace

std::vector<geometry::Polyline> ride_polylines(std::span<const RideSegment> rides,
                                               const geometry::LegGeometry& leg_geometry) {
    std::vector<geometry::Polyline> lines;
    lines.reserve(rides.size());
    for (auto ride = rides.rbegin(); ride != rides.rend(); ++ride)
        lines.push_back(leg_geometry.leg_coordinates(ride->trip, ride->board_position, ride->alight_position));
    return lines;
}

CostRow walk_costs(const Search& search, StopIdx stop, std::uint32_t round, const CostInputs& inputs,
                   const AccessMetres* access_metres) {
    return ChainPricer(search, inputs, access_metres).price(stop, round);
}

std::optional<CostRow> costs_to_point(const Search& search, std::uint32_t point,
                                      std::span<const streets::WalkedStop> egress, std::uint32_t departure,
                                      const CostInputs& inputs, const AccessMetres* access_metres) {
    // Rows 0 .. rounds() always exist, so the best row below is the search's
    // answer over every round.
    if (egress.empty()) return std::nullopt;
    const EgressChoice choice = earliest_egress(search.bests(search.rounds()), egress);
    if (choice.walk == nullptr) return std::nullopt;

    const std::size_t stop = choice.walk->stop.index();
    std::uint32_t round = 0;
    std::uint32_t earliest = UNREACHED;
    for (std::uint32_t r = 0; r <= search.rounds(); ++r) {
        const std::uint32_t arrival = search.arrivals(r)[stop];
        if (arrival < earliest) {
            earliest = arrival;
            round = r;
        }
    }
    if (earliest == UNREACHED) return std::nullopt;

    CostRow row = walk_costs(search, choice.walk->stop, round, inputs, access_metres);
    row.target = point;
    row.egress_stop = choice.walk->stop.value();
    row.travel_time = floored_difference(choice.arrival, departure);
    row.walk_distance += choice.walk->meters;
    if (row.pieces && choice.walk->seconds != 0)
        row.pieces->push_back(JourneyPiece::egress(choice.walk->stop, choice.walk->seconds));
    return row;
}

void fold_best(const Search& search, std::uint32_t departure, std::span<const StopIdx> targets,
               const FoldOptions& options, const CostInputs& inputs, FoldState state) {
    check_fold_shape(search, state, targets.size());
    const std::size_t width = std::size_t{search.rounds()} + 1;
    for (std::size_t j = 0; j < targets.size(); ++j) {
        const StopIdx stop = targets[j];
        const auto frontier = frontier_of(state, j, width);
        for (std::uint32_t r = 0; r <= search.rounds(); ++r) {
            const std::uint32_t arrival = search.arrivals(r)[stop.index()];
            if (!lower_frontier(frontier, r, arrival)) continue;
            const std::uint32_t travel_time = floored_difference(arrival, departure);
            if (options.budget && travel_time > *options.budget) continue;
            if (!passes_arrive_by(options.arrive_by, j, departure, arrival, r)) continue;
            CostRow row = walk_costs(search, stop, r, inputs, nullptr);
            row.travel_time = travel_time;
            offer(state.rows[j], std::move(row), options.objective);
        }
    }
}

void fold_best_points(const Search& search, std::uint32_t departure,
                      std::span<const std::vector<streets::WalkedStop>> egress_lists, const FoldOptions& options,
                      const CostInputs& inputs, const AccessMetres* access_metres, FoldState state) {
    check_fold_shape(search, state, egress_lists.size());
    const std::size_t width = std::size_t{search.rounds()} + 1;
    for (std::size_t p = 0; p < egress_lists.size(); ++p) {
        const auto& egress = egress_lists[p];
        if (egress.empty()) continue;
        const auto frontier = frontier_of(state, p, width);
        for (std::uint32_t r = 1; r <= search.rounds(); ++r) {
            const EgressChoice choice = earliest_egress(search.arrivals(r), egress);
            if (choice.walk == nullptr) continue;
            if (!lower_frontier(frontier, r, choice.arrival)) continue;
            const std::uint32_t travel_time = floored_difference(choice.arrival, departure);
            if (options.budget && travel_time > *options.budget) continue;
            if (!passes_arrive_by(options.arrive_by, p, departure, choice.arrival, r)) continue;
            CostRow row = walk_costs(search, choice.walk->stop, r, inputs, access_metres);
            row.target = static_cast<std::uint32_t>(p);
            row.egress_stop = choice.walk->stop.value();
            row.travel_time = travel_time;
            row.walk_distance += choice.walk->meters;
            offer(state.rows[p], std::move(row), options.objective);
        }
    }
}

}  // namespace tarnio::raptor::costs
