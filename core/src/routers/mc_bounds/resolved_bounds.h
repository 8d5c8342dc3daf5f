#pragma once
// Per-departure arrival bounds for the multicriteria searches.
//
// Before a multicriteria pass at a departure, a single-criterion round-based
// search over the same service day, the same usable trips (a finite
// emission factor, not excluded) and the same exclusions gives the earliest
// arrival at every stop with at most min(max_transfers, 254) + 1 rides. No
// multicriteria label of that departure reaches a stop earlier, so a pass
// may drop the labels that arrive too long after a stop's bound.
//
// The departures are taken in the caller's order, latest first, on one set
// of rows kept from departure to departure: a departure only propagates what
// it improves, and its row is the earliest arrival from it or any later one,
// which a rider who waits reaches from it as well.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::mc_bounds {

// One row per departure, in the order given: per stop the earliest arrival
// (UNREACHED when none). Throws InternalError when the factors do not
// cover every trip or an access stop or footpath target lies outside the
// timetable. `day` must be the day timetable of the request's service masks;
// `tolerance` is that of the relaxed bags the bounds serve (0: exact bags).
//
// Footpaths leave from every ride arrival that is the earliest by a ride,
// not only from the earliest arrival: a multicriteria search keeps a later
// ride that carries fewer grams and walks on from it. Behind an earlier
// access arrival a ride walks on only when its label can survive there:
// with a negative factor among the usable trips, or a tolerance.
std::vector<std::vector<std::uint32_t>> resolved_bounds(const tbtr::DayTimetable& day, const Timetable& timetable,
                                                        const Transfers& transfers, std::span<const double> factors,
                                                        const Request& request,
                                                        std::span<const std::uint32_t> departures,
                                                        std::uint32_t tolerance = 0);

}  // namespace tarnio::mc_bounds
