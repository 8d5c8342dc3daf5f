#pragma once
// The stations of the emissions-aware shortcut search: stops that reach
// each other on foot in 0 seconds, whichever 0-second footpaths join them.
//
// The search lets a journey boarded at another station prevail over a tied
// one boarded in the source's, trusting that other station's own search to
// keep the walks it needs. Between two stops that reach each other in 0
// seconds each search would trust the other, and a full tie would then
// lose the walks of both journeys: such stops must be one station.
#include <cstdint>
#include <vector>

#include "timetable/ids.h"
#include "transfers/transfers.h"

namespace tarnio::mcultra {

// Entry i is the representative of stop i's station: the smallest stop of
// its strongly connected group over 0-second footpaths. Two-way 0-second
// footpaths join stops as ultra::stations does; a one-way cycle of them
// joins its stops too; a footpath of a second or more joins nothing.
std::vector<StopIdx> zero_walk_stations(const Transfers& footpaths, std::uint32_t stop_count);

}  // namespace tarnio::mcultra
