#pragma once
// How the arrivals of one search reach coordinate points: each point is
// joined through its links (stop, walking seconds from the stop to the
// point), so no search runs per point.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/router/request.h"

namespace tarnio::drivers {

// Per point, the least arrival[stop] + seconds over its links whose stop is
// reached, minus `departure`; 4294967295 for a point without such a link.
// A sum past 4294967294 is never a candidate. Writes one value per point
// into `out`.
void fold_point_arrivals(std::span<const std::uint32_t> arrivals, std::uint32_t departure,
                         std::span<const std::vector<StopWalk>> points, std::span<std::uint32_t> out);

}  // namespace tarnio::drivers
