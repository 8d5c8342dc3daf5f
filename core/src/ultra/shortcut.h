#pragma once
// One intermediate transfer of a shortcut set: the walk a two-trip journey
// takes between leaving its first trip and boarding its second.
#include <cstdint>
#include <span>
#include <vector>

#include "timetable/ids.h"
#include "transfers/transfers.h"

namespace tarnio {

struct Shortcut {
    StopIdx from;              // where the first trip is left and the walk begins
    StopIdx to;                // where the walk ends and the second trip is boarded; never `from`
    std::uint32_t seconds = 0; // walking seconds
    double meters = 0.0;       // metres of the footpaths the walk chains
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The shortcuts as footpath edges, in order.
std::vector<TransferEdge> shortcut_edges(std::span<const Shortcut> shortcuts);

}  // namespace tarnio
