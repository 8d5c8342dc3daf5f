#pragma once
// The McULTRA shortcut set: the walks between rides that journeys with two
// trips need when they are compared on arrival and emissions. Valid only
// for the factor vector it was built with.
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/trip_geometry.h"
#include "routers/tbtr/view.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"
#include "ultra/shortcut.h"

namespace tarnio::mcultra {

// One search per station representative in parallel on the caller's task
// arena, the busiest stations first; sorted by (from, to), one shortcut per pair with its smallest
// seconds, the same list for any number of workers.
std::vector<Shortcut> compute_mcultra_shortcuts(const tbtr::DayView& view, const Timetable& timetable,
                                                const Transfers& footpaths, const geometry::TripGeometry& distances,
                                                std::span<const double> factors, std::uint32_t min_departure,
                                                std::uint32_t max_departure);

}  // namespace tarnio::mcultra
