#include "routers/drivers/cost_matrices.h"

#include "support/errors.h"

namespace tarnio::drivers {

void check_targets(std::uint32_t stop_count, std::span<const StopIdx> targets) {
    for (const StopIdx target : targets)
        require(target.value() < stop_count, "internal error: target stop outside the timetable");
}

void check_access_metres(std::size_t access_metres, std::size_t requests) {
    require(access_metres == requests, "internal error: access metres and requests of unequal length");
}

void check_reverse_states(std::size_t reverse_states, std::size_t requests) {
    require(reverse_states == requests, "internal error: reverse states and requests of unequal length");
}

void check_reverse_targets(std::size_t states, std::size_t targets) {
    require(states == targets, "internal error: reverse states and targets of unequal length");
}

void check_reverse_points(std::size_t states, std::size_t points) {
    require(states == points, "internal error: reverse states and points of unequal length");
}

}  // namespace tarnio::drivers
