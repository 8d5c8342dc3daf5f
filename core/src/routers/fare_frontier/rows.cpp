/*
 * Fills the result cells of a frontier and keeps the stop lists that drive its rounds. A journey's
 * arrival becomes a travel time, which is then offered to the cells of its destination. Between
 * rounds, the marked stops are taken out and turned into a sorted list of patterns to scan. The
 * marking and scheduling arrays are reset entry by entry, so a round costs no sweep over all stops
 * or patterns.
 */
#include "routers/fare_frontier/rows.h"

#include <algorithm>

#include "routers/time_sums.h"

namespace tarnio::fare_frontier {

void offer_to_cutoffs(std::span<std::optional<FrontierRow>> cells, std::span<const double> cutoffs, double fare,
                      std::uint32_t travel_time, std::uint8_t rides) {
    for (std::size_t k = 0; k < cutoffs.size(); ++k) {
        // Written as a negation so that a NaN fare meets no cutoff. The loop goes on after a miss,
        // so this function needs no order among the cutoffs.
        if (!(fare <= cutoffs[k] + 1e-9)) continue;
        std::optional<FrontierRow>& cell = cells[k];
        // A full tie keeps the journey already in the cell.
        const bool better = !cell || travel_time < cell->travel_time ||
                            (travel_time == cell->travel_time &&
                             (fare < cell->fare || (fare == cell->fare && rides < cell->rides)));
        if (better) cell = FrontierRow{cutoffs[k], fare, travel_time, rides};
    }
}

std::optional<std::uint32_t> travel_time(std::uint32_t arrival, std::uint32_t egress, std::uint32_t departure,
                                         std::optional<std::uint32_t> max_duration) {
    const std::optional<std::uint32_t> at = arrival_sum(arrival, egress);
    if (!at) return std::nullopt;
    const std::uint32_t duration = floored_difference(*at, departure);
    if (max_duration && duration > *max_duration) return std::nullopt;
    return duration;
}

EgressByStop::EgressByStop(std::uint32_t stop_count, std::span<const StopWalk> destinations,
                           std::span<const std::uint32_t> owners)
    : by_stop_(stop_count) {
    // `d` also counts the pairs skipped for a stop out of range, so it stays in step with
    // `owners`.
    for (std::uint32_t d = 0; d < destinations.size(); ++d)
        if (destinations[d].stop.value() < stop_count)
            by_stop_[destinations[d].stop.index()].emplace_back(owners.empty() ? d : owners[d],
                                                                destinations[d].seconds);
}

void MarkedStops::take(std::vector<StopIdx>& into) {
    into.clear();
    // Swapping hands the old buffer of `into` back for the next round's marks, which saves an
    // allocation.
    std::swap(into, stops_);
    for (const StopIdx stop : into) flags_[stop.index()] = 0;
}

void PatternSchedule::schedule(const Timetable& timetable, std::span<const StopIdx> stops,
                               std::vector<std::pair<PatternIdx, StopPosition>>& into) {
    into.clear();
    for (const StopIdx stop : stops)
        for (const PatternStop& occurrence : timetable.occurrences_of(stop)) {
            StopPosition& start = start_[occurrence.pattern.index()];
            if (start == NOT_SCHEDULED) scheduled_.push_back(occurrence.pattern);
            // A pattern serving marked stops at positions 5 and 2 is listed once and starts at 2,
            // whichever is met first.
            start = std::min(start, occurrence.position);
        }
    for (const PatternIdx pattern : scheduled_) {
        into.emplace_back(pattern, start_[pattern.index()]);
        start_[pattern.index()] = NOT_SCHEDULED;
    }
    scheduled_.clear();
    // Makes the scan order independent of the order in which stops were marked.
    std::sort(into.begin(), into.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
}

}  // namespace tarnio::fare_frontier
