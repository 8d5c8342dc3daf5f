/*
 * Holds the parts of the chain walk that need no template: raising its faults and checking a ride
 * before its board stop is read.
 */
#include "routers/raptor/chain.h"

#include <string>

#include "support/errors.h"

namespace tarnio::raptor::search {

void chain_fault(std::string_view subject, std::string_view what) {
    std::string message(subject);
    message += ' ';
    message += what;
    unreachable(message);
}

StopIdx ride_board_stop(const Timetable& timetable, const RideStep& ride, std::uint32_t round) {
    require(round > 0, "ride label in the access round");
    const auto stops = timetable.stops_of(timetable.pattern_of(ride.trip));
    // Both comparisons together also bound the board position for the index below.
    require(ride.board_position < ride.alight_position && ride.alight_position < stops.size(),
            "ride label outside its pattern");
    return stops[ride.board_position];
}

}  // namespace tarnio::raptor::search
