// Walking a carriage label chain back from its last cell to its seed.
#include <algorithm>

#include "routers/carriage/search.h"
#include "support/errors.h"

namespace tarnio::carriage {

namespace {

// Positions are checked before they index the pattern's stops and times, since the labels do not
// record which timetable they came from.
CarriageStep ride_step(const Timetable& timetable, const PriorRide& ride, StopIdx alight_stop, bool bike_aboard) {
    const auto stops = timetable.stops_of(timetable.pattern_of(ride.trip));
    const auto times = timetable.trip_stop_times(ride.trip);
    require(ride.board_position < stops.size() && ride.alight_position < stops.size(),
            "carriage ride outside its pattern");
    CarriageStep step;
    step.kind = CarriageStep::Kind::Ride;
    step.bike_aboard = bike_aboard;
    step.board = ride.board_position;
    step.alight = ride.alight_position;
    step.trip = ride.trip;
    step.from_stop = stops[ride.board_position];
    step.to_stop = alight_stop;
    // Puts the trip's own clock back on the search's clock: a previous-day departure at 90000 with
    // offset 86400 becomes 3600.
    step.departure = floored_difference(times[ride.board_position].departure, ride.day_offset);
    step.arrival = floored_difference(times[ride.alight_position].arrival, ride.day_offset);
    return step;
}

CarriageStep point_step(CarriageStep::Kind kind, StopIdx stop, std::uint32_t time, PlaneIndex plane) {
    CarriageStep step;
    step.kind = kind;
    step.plane = plane;
    step.from_stop = stop;
    step.to_stop = stop;
    step.departure = time;
    step.arrival = time;
    return step;
}

}  // namespace

// Follows labels from the given cell back to an Access seed, collecting steps last to first and
// reversing them on return. The cursor is (plane, round, stop), and the starting cell must have
// been written in exactly that round; achieving_round finds such a round for a best arrival.
std::vector<CarriageStep> CarriageSearch::reconstruct(const Timetable& timetable, PlaneIndex which,
                                                      std::uint32_t round, StopIdx stop) const {
    std::vector<CarriageStep> steps;
    // Every step lowers the round or leaves Free for Carrying, except a
    // transfer without a prior ride, which lands on a ride, park or seed.
    const std::size_t step_limit = 4 * (std::size_t{last_round()} + 2);
    // Guards against a chain that never ends: with last round 4 the limit is 24 steps.
    while (steps.size() <= step_limit) {
        const Plane& p = plane(which);
        const CarriageLabel& label = p.label_at(round, stop);
        const std::uint32_t time = p.arrival(round, stop);
        const bool carrying = which == PlaneIndex::Carrying;
        switch (label.kind) {
        case CarriageLabel::Kind::Unreached:
            unreachable("carriage reconstruction hit an unreached label");
        case CarriageLabel::Kind::Access:
            steps.push_back(point_step(CarriageStep::Kind::Access, stop, time, which));
            std::reverse(steps.begin(), steps.end());
            return steps;
        case CarriageLabel::Kind::Ride: {
            const CarriageStep step = ride_step(timetable, label.ride, stop, carrying);
            steps.push_back(step);
            require(round > 0, "carriage ride in round 0");
            stop = step.from_stop;
            // Boarding read the arrival of the round before in the same plane, so the chain goes
            // on there.
            --round;
            break;
        }
        case CarriageLabel::Kind::Park:
            steps.push_back(point_step(CarriageStep::Kind::Park, stop, time, which));
            // Parking takes no time and stays in the same round and stop; only the plane changes.
            which = PlaneIndex::Carrying;
            break;
        case CarriageLabel::Kind::Transfer: {
            CarriageStep walk;
            walk.kind = CarriageStep::Kind::Transfer;
            walk.ride = label.ridden;
            walk.from_stop = label.from;
            walk.to_stop = stop;
            walk.departure = time - label.seconds;
            walk.arrival = time;
            steps.push_back(walk);
            // The park step is recorded with the plane it led into, so it is pushed before the
            // switch to Carrying.
            if (label.parked) {
                steps.push_back(point_step(CarriageStep::Kind::Park, label.from, walk.departure, which));
                which = PlaneIndex::Carrying;
            }
            // The ride is taken from the label, not from the cell at the from stop: transfers
            // start from the round's earliest ride there even when it did not improve the plane,
            // so that cell may hold something else.
            if (label.has_ride) {
                const CarriageStep step =
                    ride_step(timetable, label.ride, label.from, which == PlaneIndex::Carrying);
                steps.push_back(step);
                require(round > 0, "carriage ride in round 0");
                stop = step.from_stop;
                --round;
            } else {
                // Without a ride the movement began at a cell of this same round, so the round
                // stays.
                stop = label.from;
            }
            break;
        }
        }
    }
    throw InternalError("carriage reconstruction did not reach a seed");
}

}  // namespace tarnio::carriage
