#pragma once
// The order in which the shortcut computations hand their sources to the
// workers. A source's search runs once per departure from its station, and
// a city's busiest stations have tens of times the departures of its
// quietest: searched busiest first, the long sources start while the rest
// still has work for every worker, and no worker runs one alone at the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "routers/tbtr/slots.h"
#include "timetable/ids.h"

namespace tarnio::ultra {

// Every station representative of `stations` (entry i names stop i's),
// those whose own stops see the most trips leave within [min_departure,
// max_departure] first, stop order among equals.
std::vector<std::size_t> sources_busiest_first(const tbtr::SlotTable& slots, std::span<const StopIdx> stations,
                                               std::uint32_t min_departure, std::uint32_t max_departure);

}  // namespace tarnio::ultra
