#include "routers/fare_frontier/departures.h"

#include <algorithm>

#include "routers/raptor/matrices.h"

namespace tarnio::fare_frontier {

std::vector<std::uint32_t> departure_grid(std::uint32_t departure, std::uint32_t window, std::uint32_t step) {
    std::vector<std::uint32_t> departures;
    if (window == 0) return departures;
    const std::uint64_t stride = std::max<std::uint32_t>(step, 1);
    const std::uint64_t count = (std::uint64_t{window} - 1) / stride + 1;
    constexpr std::uint64_t LAST = 4294967294u;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t value = departure + i * stride;
        if (value > LAST) break;
        departures.push_back(static_cast<std::uint32_t>(value));
    }
    std::reverse(departures.begin(), departures.end());
    return departures;
}

std::vector<std::uint32_t> frontier_departures(const Timetable& timetable, const Request& request,
                                               std::uint32_t window, std::optional<std::uint32_t> step) {
    if (step) return departure_grid(request.departure, window, *step);
    return raptor::matrices::departure_candidates(timetable, request, window);
}

}  // namespace tarnio::fare_frontier
