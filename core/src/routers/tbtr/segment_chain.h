#pragma once
// The one walk back along a TBTR segment chain, from a segment left at an
// alight position to the access walk at its root. Everything that reads a
// journey off the segments (path keys, cost rows) goes through it, so a
// change to segments or their origins edits one place.
//
// The visitor sees the steps newest first:
//   ride(const SegmentRide&)                        a ride of the chain
//   transfer(StopIdx from, StopIdx to)              from the parent ride's alight stop to this
//                                                   ride's board stop (equal when no walk)
//   access(const SegmentOrigin&, StopIdx board_stop)  the root; its result is walk_segments'
// A segment index outside the segments is an InternalError `fault`.
#include <cstdint>
#include <span>

#include "routers/tbtr/engine.h"
#include "routers/tbtr/slots.h"
#include "support/errors.h"
#include "timetable/ids.h"

namespace tarnio::tbtr {

// One ride of the chain: the segment, its slot and board stop, and the
// position where it is left.
struct SegmentRide {
    const Segment& segment;
    ViewTrip slot;
    StopIdx board_stop;
    StopPosition alight_position = 0;
};

template <class Visitor>
decltype(auto) walk_segments(const SlotTable& slots, std::span<const Segment> segments, SegmentIdx segment,
                             StopPosition alight_position, Visitor&& visitor, const char* fault) {
    while (true) {
        require(segment.index() < segments.size(), fault);
        const Segment& ride = segments[segment.index()];
        const StopIdx board_stop = slots.stop(ride.trip, ride.position);
        visitor.ride(SegmentRide{ride, ride.trip, board_stop, alight_position});
        const SegmentOrigin& origin = ride.origin;
        if (origin.kind() == SegmentOrigin::Kind::Access) return visitor.access(origin, board_stop);
        require(origin.parent().index() < segments.size(), fault);
        const Segment& parent = segments[origin.parent().index()];
        visitor.transfer(slots.stop(parent.trip, origin.alight_position()), board_stop);
        segment = origin.parent();
        alight_position = origin.alight_position();
    }
}

}  // namespace tarnio::tbtr
