/*
 * Chooses the departure times a frontier search runs its passes at, and finds when the stops of an
 * access list can be boarded. A given step leads to the fixed grid; without one the candidates
 * come from the raptor code. The boarding instants lie in one flat array, cut into a sorted slice
 * per access entry, so a query is a binary search in its entry's slice.
 */
#include "routers/fare_frontier/departures.h"

#include <algorithm>

#include "routers/raptor/matrices.h"
#include "routers/time_sums.h"

namespace tarnio::fare_frontier {

std::vector<std::uint32_t> departure_grid(std::uint32_t departure, std::uint32_t window, std::uint32_t step) {
    std::vector<std::uint32_t> departures;
    if (window == 0) return departures;
    const std::uint64_t stride = std::max<std::uint32_t>(step, 1);
    // Rounds up without overflow: window 10 and stride 4 give 9 / 4 + 1 = 3 departures, at offsets
    // 0, 4 and 8.
    const std::uint64_t count = (std::uint64_t{window} - 1) / stride + 1;
    constexpr std::uint64_t LAST = 4294967294u;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t value = departure + i * stride;
        // Values only grow with i, so the first one past the limit ends the grid.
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

bool distinct_stops(std::span<const StopWalk> access) {
    std::vector<StopIdx> stops;
    stops.reserve(access.size());
    for (const StopWalk& entry : access) stops.push_back(entry.stop);
    std::sort(stops.begin(), stops.end());
    return std::adjacent_find(stops.begin(), stops.end()) == stops.end();
}

AccessBoardings::AccessBoardings(const Timetable& timetable, std::span<const StopWalk> access) {
    offsets_.reserve(access.size() + 1);
    offsets_.push_back(0);
    for (const StopWalk& entry : access) {
        // Kept as an index, not an iterator, because the pushes below may reallocate the array.
        const auto begin = static_cast<std::ptrdiff_t>(instants_.size());
        for (const PatternStop& occurrence : timetable.occurrences_of(entry.stop)) {
            const std::size_t width = timetable.stops_of(occurrence.pattern).size();
            const auto block = timetable.stop_times_of(occurrence.pattern);
            // Trips lie one after another, `width` stop times each: position 2 of a 5-stop pattern
            // reads rows 2, 7, 12 and so on.
            for (std::size_t row = occurrence.position; row < block.size(); row += width) {
                const std::uint32_t departure = block[row].departure;
                instants_.push_back(departure);
                instants_.push_back(floored_difference(departure, PREVIOUS_DAY_OFFSET));
            }
        }
        std::sort(instants_.begin() + begin, instants_.end());
        offsets_.push_back(static_cast<std::uint32_t>(instants_.size()));
    }
}

std::optional<std::uint32_t> AccessBoardings::latest_before(std::size_t entry, std::uint32_t until) const {
    const auto first = instants_.begin() + offsets_[entry];
    const auto last = instants_.begin() + offsets_[entry + 1];
    // Finds the first instant not before `until`, so its predecessor is strictly earlier: among
    // 100, 200 and 300, an `until` of 200 yields 100.
    const auto at = std::lower_bound(first, last, until);
    if (at == first) return std::nullopt;
    return *std::prev(at);
}

}  // namespace tarnio::fare_frontier
