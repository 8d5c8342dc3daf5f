#pragma once
// The legs between a stop and a place walked to or from it: the seconds
// alone where a search reads them (a request's access and egress lists),
// or the seconds with the walked metres where a row reports the distance.
#include <cstdint>

#include "timetable/ids.h"

namespace tarnio {

// A stop with the walking seconds between it and the origin or destination.
struct StopWalk {
    StopIdx stop;
    std::uint32_t seconds = 0;
    friend bool operator==(const StopWalk&, const StopWalk&) = default;
};

}  // namespace tarnio

namespace tarnio::streets {

// A stop reached on foot from a coordinate point over the street graph.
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
