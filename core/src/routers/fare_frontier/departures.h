#pragma once
// The departures a frontier search runs its passes at, latest first: a
// fixed grid when the caller gives a step, otherwise the instants of the
// window at which the answer can change.
#include <cstdint>
#include <optional>
#include <vector>

#include "routers/router/request.h"
#include "timetable/timetable.h"

namespace tarnio::fare_frontier {

// departure + i × step for the first (window − 1) / step + 1 values of i
// that do not pass 4294967294, latest first; a step of 0 counts as 1 and a
// window of 0 gives none. Computed in 64 bits.
std::vector<std::uint32_t> departure_grid(std::uint32_t departure, std::uint32_t window, std::uint32_t step);

// The grid with a step, else the request's departure candidates.
std::vector<std::uint32_t> frontier_departures(const Timetable& timetable, const Request& request,
                                               std::uint32_t window, std::optional<std::uint32_t> step);

}  // namespace tarnio::fare_frontier
