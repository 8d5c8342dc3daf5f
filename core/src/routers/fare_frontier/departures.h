#pragma once
// The departures a frontier search runs its passes at, latest first: a
// fixed grid when the caller gives a step, otherwise the instants of the
// window at which the answer can change.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/router/request.h"
#include "streets/walked_stop.h"
#include "timetable/timetable.h"

namespace tarnio::fare_frontier {

// departure + i × step for the first (window − 1) / step + 1 values of i
// that do not pass 4294967294, latest first; a step of 0 counts as 1 and a
// window of 0 gives none. Computed in 64 bits.
std::vector<std::uint32_t> departure_grid(std::uint32_t departure, std::uint32_t window, std::uint32_t step);

// The grid with a step, else the request's departure candidates.
std::vector<std::uint32_t> frontier_departures(const Timetable& timetable, const Request& request,
                                               std::uint32_t window, std::optional<std::uint32_t> step);

// Whether no stop appears twice in the access list.
bool distinct_stops(std::span<const StopWalk> access);

// The instants at which the stops of an access list can be boarded: per
// entry, the departure of every trip of every pattern from its stop on the
// date's clock, in both day slots (the previous day's 86400 seconds
// earlier), whether or not the trip runs. A label that reaches the stop
// earlier than another catches the same trips unless one of these instants
// lies in between.
class AccessBoardings {
public:
    AccessBoardings(const Timetable& timetable, std::span<const StopWalk> access);
    // The latest boarding instant of entry `entry` before `until`, if any:
    // a label reaching the stop at `from` has one in [from, until) exactly
    // when that instant is at or after `from`.
    std::optional<std::uint32_t> latest_before(std::size_t entry, std::uint32_t until) const;

private:
    std::vector<std::uint32_t> offsets_;   // per entry, into instants_
    std::vector<std::uint32_t> instants_;  // ascending within an entry
};

}  // namespace tarnio::fare_frontier
