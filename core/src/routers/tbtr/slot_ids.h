#pragma once
// Indices of the trip-based searches: a slot (one trip on one service day
// in a day view, the unit the slot table reads) and a segment (one recorded
// ride of a search, the link of its chains). Each is its own type, so a slot
// cannot be passed where a segment or a stop is expected. The hot arrays
// (slot table rows, segment vectors, horizon rows) hold raw integers; an
// index is wrapped where it crosses a signature.
#include <cstdint>

#include "support/strong_index.h"

namespace tarnio {

using SlotIdx = StrongIndex<struct SlotIdxTag>;
using SegmentIdx = StrongIndex<struct SegmentIdxTag>;

}  // namespace tarnio
