/*
 * Reads a leg's kind from the variant's active alternative, to name it or to count rides.
 */
#include "journey/journey.h"

#include <algorithm>

namespace tarnio {

std::string_view leg_type_name(const Leg& leg) noexcept {
    // Must follow the order of Leg's alternatives.
    constexpr std::string_view names[] = {"access", "transit", "transfer", "egress"};
    return names[leg.index()];
}

std::size_t Journey::rides() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(legs.begin(), legs.end(), [](const Leg& leg) { return std::holds_alternative<leg::Ride>(leg); }));
}

}  // namespace tarnio
