#pragma once
// A stop reached on foot from a coordinate point over the street graph.
#include <cstdint>

#include "timetable/ids.h"

namespace tarnio::streets {

struct WalkedStop {
    StopIdx stop;
    // Walking seconds between the point and the stop.
    std::uint32_t seconds = 0;
    // Walked metres: the point's snap connector, the street metres and the
    // stop link's connector, added up.
    double meters = 0.0;

    friend bool operator==(const WalkedStop&, const WalkedStop&) = default;
};

}  // namespace tarnio::streets
