#pragma once
// The departures a request's searches run at: those of a departure window at
// which the answer can change, and those an arrive-by row must replay. Every
// router family's window and arrive-by drivers search the same instants.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/router/request.h"
#include "timetable/timetable.h"

namespace tarnio::drivers {

// The departures in [request.departure, request.departure + window) at
// which a profile can change, distinct and descending: every departure of
// a running trip from an access stop minus the walk there (previous-day
// trips shifted back a day), plus the window's last second. Empty for a
// window of 0. Exclusions are left to the search.
std::vector<std::uint32_t> departure_candidates(const Timetable& timetable, const Request& request,
                                                std::uint32_t window);

// Every state's departure, distinct and descending.
std::vector<std::uint32_t> candidate_departures(std::span<const std::vector<costs::ArriveByState>> states);

}  // namespace tarnio::drivers
