/*
 * Collects the instants worth searching, either from the trips leaving the access stops or from
 * the departures of given arrive-by states. Both functions gather values with repeats, then sort
 * them descending and drop the duplicates, so callers get each instant once, latest first. No
 * state is kept between calls.
 */
#include "routers/drivers/departures.h"

#include <algorithm>
#include <functional>

#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::drivers {

std::vector<std::uint32_t> departure_candidates(const Timetable& timetable, const Request& request,
                                                std::uint32_t window) {
    std::vector<std::uint32_t> candidates;
    if (window == 0) return candidates;
    const std::uint64_t start = request.departure;
    const std::uint64_t end = start + window;
    // Works in 64 bits so that start + window cannot wrap. With departure 28800, window 600 and a
    // walk of 120, a trip leaving at 29000 gives 28880, while one leaving at 28900 gives 28780,
    // before the window, and is dropped.
    const auto offer = [&](std::uint64_t leaves, std::uint64_t walk) {
        if (leaves < walk) return;
        const std::uint64_t candidate = leaves - walk;
        if (candidate >= start && candidate < end) candidates.push_back(static_cast<std::uint32_t>(candidate));
    };
    const auto trip_service = timetable.trip_service();
    for (const StopWalk& entry : request.access) {
        require(entry.stop.value() < timetable.stop_count(), "access stop outside the timetable");
        for (const PatternStop& occurrence : timetable.occurrences_of(entry.stop)) {
            const auto stops = timetable.stops_of(occurrence.pattern);
            if (std::size_t{occurrence.position} + 1 >= stops.size()) continue;  // nothing to ride to
            const auto block = timetable.stop_times_of(occurrence.pattern);
            const TripRange trips = timetable.trips_of(occurrence.pattern);
            for (std::uint32_t offset = 0; offset < trips.size(); ++offset) {
                const std::uint32_t leaves = block[std::size_t{offset} * stops.size() + occurrence.position].departure;
                const std::uint32_t service = trip_service[trips.first + offset];
                if (request.runs_today(service)) offer(leaves, entry.seconds);
                // A service may run on both days, so one trip can offer two candidates; the
                // comparison keeps the unsigned subtraction from wrapping.
                if (request.runs_previous_day(service) && leaves >= PREVIOUS_DAY_OFFSET)
                    offer(leaves - PREVIOUS_DAY_OFFSET, entry.seconds);
            }
        }
    }
    // Added whether or not a trip was found, so a nonzero window never gives an empty list. The
    // cap keeps the cast lossless when the window reaches past 32 bits.
    candidates.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(end - 1, UNREACHED)));
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

std::vector<std::uint32_t> candidate_departures(std::span<const std::vector<costs::ArriveByState>> states) {
    std::vector<std::uint32_t> departures;
    for (const auto& target : states)
        for (const costs::ArriveByState& state : target) departures.push_back(state.departure);
    std::sort(departures.begin(), departures.end(), std::greater<>());
    departures.erase(std::unique(departures.begin(), departures.end()), departures.end());
    return departures;
}

}  // namespace tarnio::drivers
