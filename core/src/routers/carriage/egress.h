#pragma once
// Carriage search rows read against egress offsets (stop, seconds): the
// earliest arrival through them, plane by plane.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/carriage/search.h"
#include "streets/walked_stop.h"

namespace tarnio::carriage {

// The earliest egress so far: its arrival (4294967295 for none), the plane
// and egress row it came through.
struct EgressCandidate {
    std::uint32_t arrival = UNREACHED_TIME;
    PlaneIndex plane = PlaneIndex::Carrying;
    StopIdx stop;
    std::uint32_t seconds = 0;
};

// Lowers `best` by each egress row (stop, seconds) whose stop `reached`
// (one plane's best row) reaches; only a strictly earlier arrival replaces,
// and a sum past 32 bits or equal to 4294967295 is no arrival.
void fold_egress(std::span<const std::uint32_t> reached, std::span<const StopWalk> egress, PlaneIndex plane,
                 EgressCandidate& best);

}  // namespace tarnio::carriage
