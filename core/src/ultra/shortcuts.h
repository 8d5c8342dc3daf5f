#pragma once
// The ULTRA shortcut set of a network: the walks between rides that
// earliest-arrival journeys with two trips need, computed over the
// calendar-free view so that one set serves every service date.
#include <cstdint>
#include <vector>

#include "routers/tbtr/view.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"
#include "ultra/shortcut.h"

namespace tarnio::ultra {

// One search per station representative whose departures lie in
// [min_departure, max_departure] (the caller guarantees min <= max), in
// parallel on the caller's task arena, the busiest stations first. Sorted by (from, to), one shortcut
// per pair, the same list for any number of workers.
std::vector<Shortcut> compute_shortcuts(const tbtr::DayView& view, const Timetable& timetable,
                                        const Transfers& footpaths, std::uint32_t min_departure,
                                        std::uint32_t max_departure);

// Per-source lists concatenated in source order, then stably sorted by
// (from, to), or (from, to, seconds) when `by_seconds`; the first of each
// run of equal (from, to) is kept.
std::vector<Shortcut> merge_shortcut_lists(std::vector<std::vector<Shortcut>> per_source, bool by_seconds);

}  // namespace tarnio::ultra
