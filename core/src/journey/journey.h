#pragma once
// A routed itinerary and its legs, as the single-route searches return it.
// All times are seconds after midnight of the query date.
//
// A RAPTOR journey reads: Access, Ride, then further rides each optionally
// preceded by one Transfer, then optionally one Transfer, then Egress; a
// Transfer never follows Access directly.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "timetable/ids.h"

namespace tarnio {

inline constexpr std::uint32_t DAY_SECONDS = 86400;

// A time of a previous-service-day trip in the query date's clock: one day
// earlier, never below 0 (25:10:00 becomes 01:10:00).
constexpr std::uint32_t previous_day_in_query_clock(std::uint32_t own_clock) noexcept {
    return own_clock >= DAY_SECONDS ? own_clock - DAY_SECONDS : 0;
}

namespace leg {

// The walk from the origin to the first stop.
struct Access {
    StopIdx stop;
    std::uint32_t departure = 0;  // the journey's departure
    std::uint32_t arrival = 0;    // at the stop
    friend bool operator==(const Access&, const Access&) = default;
};

// One trip ridden from a board position to an alight position of its
// pattern; a previous-day trip's times already shifted into the query clock.
struct Ride {
    StopPosition board_position = 0;
    StopPosition alight_position = 0;
    TripIdx trip;
    StopIdx board_stop;
    StopIdx alight_stop;
    std::uint32_t departure = 0;  // from the board stop
    std::uint32_t arrival = 0;    // at the alight stop
    friend bool operator==(const Ride&, const Ride&) = default;
};

// A footpath between two stops.
struct Transfer {
    StopIdx from;
    StopIdx to;
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    friend bool operator==(const Transfer&, const Transfer&) = default;
};

// The walk from the last stop to the destination.
struct Egress {
    StopIdx stop;
    std::uint32_t stop_arrival = 0;  // at the stop
    std::uint32_t arrival = 0;       // at the destination
    friend bool operator==(const Egress&, const Egress&) = default;
};

}  // namespace leg

// Variant order is the tag order: Access 0, Ride 1, Transfer 2, Egress 3.
using Leg = std::variant<leg::Access, leg::Ride, leg::Transfer, leg::Egress>;

// The leg type shown to callers: "access", "transit", "transfer", "egress".
std::string_view leg_type_name(const Leg& leg) noexcept;

struct Journey {
    std::vector<Leg> legs;
    std::uint32_t departure = 0;  // start of the access walk
    std::uint32_t arrival = 0;    // at the destination, egress included

    // The number of Ride legs.
    std::size_t rides() const noexcept;

    friend bool operator==(const Journey&, const Journey&) = default;
};

}  // namespace tarnio
