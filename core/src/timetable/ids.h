#pragma once
// Dense 32-bit indices into the timetable. Each kind is its own type, so a
// trip index cannot be passed where a stop index is expected; the raw value
// is reached explicitly through value() (or index() for subscripting).
#include <cstddef>
#include <cstdint>

#include "support/strong_index.h"

namespace tarnio {

using StopIdx = StrongIndex<struct StopIdxTag>;
using PatternIdx = StrongIndex<struct PatternIdxTag>;
using TripIdx = StrongIndex<struct TripIdxTag>;

// A stop's position within its pattern, counted from 0.
using StopPosition = std::uint16_t;
// Marks "no position" in the searches, which is why a pattern holds at most
// MAX_PATTERN_STOPS stops.
inline constexpr StopPosition NO_POSITION = 65535;
inline constexpr std::size_t MAX_PATTERN_STOPS = 65535;

}  // namespace tarnio
