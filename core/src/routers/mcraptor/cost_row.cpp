// The priced row of a least-emissions fold's label, read back through the
// label arena and completed by the row rules every router family shares.
#include "routers/cost_row/ride_costs.h"
#include "routers/mcraptor/search.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mcraptor::search {

// Follows parent links from the folded label back to its access label, so legs are visited newest
// first. Walk metres accumulate on top of the egress metres already in the fold result, rides are
// gathered for pricing, and the access metres come last, once the chain has reached its first
// stop.
costs::CostRow Search::cost_row(const costs::CostInputs& inputs, const FoldBest& best, std::uint32_t target,
                                std::span<const AccessStopMetres> access_metres) const {
    require(best.label < labels_.size(), "a folded label beyond the arena");
    const Timetable& tt = timetable();
    const tbtr::DayView& view = day_->view();
    costs::CostRow row;
    row.target = target;
    row.travel_time = best.travel;
    row.walk_distance = best.egress_metres;
    costs::RideCosts rides;
    const bag::Label* label = &labels_[best.label];
    row.egress_stop = label->stop;
    while (label->kind != bag::Label::Kind::Access) {
        require(label->parent < labels_.size(), "a label's parent beyond the arena");
        const bag::Label& parent = labels_[label->parent];
        if (label->kind == bag::Label::Kind::Walk) {
            // A pair of stops with no transfer record adds no metres rather than failing.
            if (const Transfer* edge = transfers_->find(StopIdx(parent.stop), StopIdx(label->stop)))
                row.walk_distance += edge->meters;
        } else {
            const TripIdx trip = view.slot_trip()[label->slot()];
            const PatternIdx pattern = tt.pattern_of(trip);
            // The offset belongs to the lane of the label's slot, not to the trip, so it is looked
            // up through the slot and taken off the trip's stored departure.
            const std::uint32_t offset = view.lane_offset()[view.slot_lane()[label->slot()]];
            const auto stops = tt.stops_of(pattern);
            const std::uint32_t boarding =
                floored_difference(tt.trip_stop_times(trip)[label->board_position].departure, offset);
            rides.add_ride(inputs, trip, label->board_position, label->alight_position, tt.route_of(pattern),
                           stops[label->board_position], stops[label->alight_position], boarding);
        }
        label = &parent;
    }
    row.access_stop = label->stop;
    for (const AccessStopMetres& entry : access_metres)
        if (entry.stop.value() == label->stop) {
            row.walk_distance += entry.metres;
            break;
        }
    // The emissions are assigned after this call, so the row ends with the label's grams whatever
    // the call leaves in that field. The rides are moved from and must not be used again.
    costs::complete_row(row, std::move(rides), inputs);
    // The label's grams, rounded ride by ride; the plain sum stays beside
    // them for the least-cost rule.
    row.emissions = best.grams;
    return row;
}

// Sums only the Ride labels of the chain, newest first, so grams that metered walks added to a
// label are left out.
double Search::plain_grams(std::uint32_t index) const {
    require(index < labels_.size(), "a folded label beyond the arena");
    const tbtr::DayView& view = day_->view();
    costs::RideTotals rides;
    for (const bag::Label* label = &labels_[index]; label->kind != bag::Label::Kind::Access;
         label = &labels_[label->parent]) {
        // Checked before the loop's step indexes the arena with the parent, which also happens on
        // the continue path below.
        require(label->parent < labels_.size(), "a label's parent beyond the arena");
        if (label->kind != bag::Label::Kind::Ride) continue;
        const TripIdx trip = view.slot_trip()[label->slot()];
        rides.add_tally(costs::RideTotals::tally_of_leg(trip_geometry_->distances_of(trip), label->board_position,
                                                        label->alight_position, factors_[trip.index()]));
    }
    return rides.row_emissions();
}

}  // namespace tarnio::mcraptor::search
