#pragma once
// Turns the merged Feed into the routing Timetable and the ServiceCalendar.
// Trips with blank interior stop times are repaired by interpolation; trips
// routing cannot use are set aside with their reason instead of failing the
// build.
#include <cstdint>
#include <vector>

#include "errors/error.h"
#include "model/feed.h"
#include "service/service_calendar.h"
#include "timetable/timetable.h"

namespace tarnio::gtfs {

// A feed trip kept out of the timetable.
struct QuarantinedTrip {
    // TooFewStopTimes, MissingStopTime, or Timetable carrying the builder's
    // NonIncreasingStopTimes.
    Error reason;
    // Index into Feed::trips.
    std::uint32_t trip = 0;
};

struct TimetableBuild {
    Timetable timetable;
    ServiceCalendar calendar;
    // In the order of the Feed's trips.
    std::vector<QuarantinedTrip> quarantined;
    // Indices into Feed::trips whose blank stop times were filled in,
    // ascending (including trips quarantined afterwards).
    std::vector<std::uint32_t> interpolated;
};

// Timetable stops are the Feed's stops (StopIdx = position in Feed::stops),
// a timetable trip's source is its position in Feed::trips, its service its
// calendar row, a pattern's route the trip's route index. Trips share a
// builder pattern when they have the same route and stop list.
//
// Throws Error (Timetable variant) when the builder refuses a pattern or a
// trip for any reason other than stop times going backwards; a Feed read
// from GTFS files never causes this.
TimetableBuild build_timetable(const Feed& feed);

}  // namespace tarnio::gtfs
