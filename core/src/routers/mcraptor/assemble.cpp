// A destination label's journey, read back through the label arena.
#include <algorithm>

#include "routers/mcraptor/search.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mcraptor::search {

// Follows parent indices from the destination label back to an Access label, adding a leg for each
// label on the way, so the legs are gathered last to first and reversed at the end.
Journey Search::assemble(const Arrived& arrived) const {
    require(arrived.label < labels_.size(), "a destination label beyond the arena");
    const Timetable& tt = timetable();
    const tbtr::DayView& view = day_->view();
    std::vector<Leg> legs;
    const bag::Label* label = &labels_[arrived.label];
    legs.emplace_back(leg::Egress{StopIdx(label->stop), label->arrival, arrived.arrival});
    while (label->kind != bag::Label::Kind::Access) {
        require(label->parent < labels_.size(), "a label's parent beyond the arena");
        const bag::Label& parent = labels_[label->parent];
        if (label->kind == bag::Label::Kind::Ride) {
            const TripIdx trip = view.slot_trip()[label->slot()];
            // Stored trip times are shifted back by the offset of the slot's lane: with an offset
            // of 86400, a stored departure of 90000 comes out as 3600.
            const std::uint32_t offset = view.lane_offset()[view.slot_lane()[label->slot()]];
            const auto stops = tt.stops_of(tt.pattern_of(trip));
            const auto times = tt.trip_stop_times(trip);
            legs.emplace_back(leg::Ride{label->board_position, label->alight_position, trip,
                                        stops[label->board_position], stops[label->alight_position],
                                        floored_difference(times[label->board_position].departure, offset),
                                        floored_difference(times[label->alight_position].arrival, offset)});
        } else {
            // The walk begins at the parent's arrival, and its end is recomputed from the stored
            // seconds rather than read from the label.
            legs.emplace_back(leg::Transfer{StopIdx(parent.stop), StopIdx(label->stop), parent.arrival,
                                            saturating_sum(parent.arrival, label->seconds())});
        }
        label = &parent;
    }
    // The loop has stopped on the Access label, whose arrival ends this leg; the departure comes
    // from `arrived`, as the Journey's own does.
    legs.emplace_back(leg::Access{StopIdx(label->stop), arrived.departure, label->arrival});
    std::reverse(legs.begin(), legs.end());
    return Journey{std::move(legs), arrived.departure, arrived.arrival};
}

}  // namespace tarnio::mcraptor::search
