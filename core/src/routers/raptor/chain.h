#pragma once
// The one walk back along a search's label chain, from a reached (stop,
// round) to the access label at its root. Everything that reads a journey
// off the labels (path keys, journey legs, cost rows) goes through it, so a
// change to the labels or to footpaths edits one place.
//
// The visitor sees the steps newest first:
//   walk(const ChainWalk&)          a footpath, inside a round or after a ride
//   ride(const ChainRide&)          a ride, after the walk that followed it
//   access(StopIdx, const Label&)   the root; its result is walk_chain's
// A chain holds one ride per round and fewer walks in a round than there
// are stops; a longer chain means the labels loop. That, an unreached label
// on the way and a ride outside its pattern are InternalErrors, their
// messages starting with `subject`.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "routers/raptor/search.h"
#include "timetable/timetable.h"

namespace tarnio::raptor::search {

// A footpath of the chain, walked from `from` to `to`, reaching `to` in
// `round`. after_ride: the walk of a RideThenWalk label.
struct ChainWalk {
    StopIdx from;
    StopIdx to;
    std::uint32_t seconds = 0;
    std::uint32_t round = 0;
    bool after_ride = false;
};

// A ride of the chain: boarded at board_stop, left at alight_stop, reaching
// its label's stop in `round` after walk_after seconds of footpath (0 when
// the ride itself reached it).
struct ChainRide {
    const RideStep& ride;
    StopIdx board_stop;
    StopIdx alight_stop;
    std::uint32_t round = 0;
    std::uint32_t walk_after = 0;
};

// InternalError "<subject> <what>" through unreachable().
[[noreturn]] void chain_fault(std::string_view subject, std::string_view what);

// The board stop of a ride label found in `round`; InternalError for a ride
// in round 0 or outside its pattern.
StopIdx ride_board_stop(const Timetable& timetable, const RideStep& ride, std::uint32_t round);

// `labels`: LabelRows or PackedLabelRows.
template <class Rows, class Visitor>
decltype(auto) walk_chain(const Rows& labels, const Timetable& timetable, StopIdx stop, std::uint32_t round,
                          Visitor&& visitor, std::string_view subject) {
    std::size_t walks_in_round = 0;
    while (true) {
        const Label& label = labels.at(stop, round);
        switch (label.kind) {
            case Label::Kind::Access:
                return visitor.access(stop, label);
            case Label::Kind::Transfer:
                if (++walks_in_round > labels.stop_count) chain_fault(subject, "walked a footpath cycle");
                visitor.walk(ChainWalk{label.from, stop, label.seconds, round, false});
                stop = label.from;
                break;
            case Label::Kind::Ride:
            case Label::Kind::RideThenWalk: {
                StopIdx alight_stop = stop;
                std::uint32_t walk_after = 0;
                if (label.kind == Label::Kind::RideThenWalk) {
                    visitor.walk(ChainWalk{label.from, stop, label.seconds, round, true});
                    alight_stop = label.from;
                    walk_after = label.seconds;
                }
                const StopIdx board_stop = ride_board_stop(timetable, label.ride, round);
                visitor.ride(ChainRide{label.ride, board_stop, alight_stop, round, walk_after});
                stop = board_stop;
                --round;
                walks_in_round = 0;
                break;
            }
            case Label::Kind::Unreached:
                chain_fault(subject, "hit an unreached label");
        }
    }
}

}  // namespace tarnio::raptor::search
