/*
 * Decides which trips run on a date and numbers them as slots, pattern by pattern in index order.
 * Within a pattern the today lane is opened before the overnight one, and slots follow trip order,
 * so equal inputs give equal numbers. Both builders size the per-pattern table first and then add
 * lanes through open_lane(), which keeps the slot and lane arrays in step.
 */
#include "routers/tbtr/view.h"

#include <algorithm>

#include "support/memory.h"

namespace tarnio::tbtr {
namespace {

// A service row beyond the mask counts as not running, so a short mask is valid input.
bool runs(const std::vector<bool>& services, std::uint32_t service) noexcept {
    return service < services.size() && services[service];
}

// How many leading stops of the row depart before midnight of the next
// day; departures never decrease along a trip.
StopPosition positions_before_midnight(std::span<const StopTime> row) {
    // The bisection needs departures that do not decrease. Departures of 86000, 86399, 86400 and
    // 86900 give 2: a departure at exactly 86400 already belongs to the next day.
    const auto first_after = std::partition_point(
        row.begin(), row.end(), [](const StopTime& time) { return time.departure < OVERNIGHT_OFFSET; });
    return static_cast<StopPosition>(first_after - row.begin());
}

}  // namespace

// Appends one lane and its slots. Both spans must have the same length, and pattern_lanes_ must
// already cover the pattern.
void DayView::open_lane(PatternIdx pattern, std::uint32_t offset, std::span<const TripIdx> trips,
                        std::span<const StopPosition> first_positions) {
    const auto lane = static_cast<std::uint32_t>(lane_pattern_.size());
    lane_pattern_.push_back(pattern);
    lane_offset_.push_back(offset);
    for (std::size_t i = 0; i < trips.size(); ++i) {
        slot_trip_.push_back(trips[i]);
        slot_lane_.push_back(lane);
        slot_first_position_.push_back(first_positions[i]);
    }
    // The closing entry is also the next lane's start, which works because the array begins with a
    // single 0. With 5 slots present, a lane of 3 pushes 8 and holds slots 5 to 7.
    lane_slot_offsets_.push_back(static_cast<std::uint32_t>(slot_trip_.size()));
    PatternLanes& lanes = pattern_lanes_[pattern.index()];
    (offset == 0 ? lanes.today : lanes.overnight) = lane;
}

DayView DayView::for_date(const Timetable& timetable, const std::vector<bool>& services_today,
                          const std::vector<bool>& services_previous_day) {
    DayView view;
    const std::size_t pattern_count = timetable.pattern_count();
    view.pattern_lanes_.assign(pattern_count, PatternLanes{});
    const auto trip_service = timetable.trip_service();

    // Both buffers are reused for every lane; open_lane() copies their contents, so clearing them
    // afterwards is harmless.
    std::vector<TripIdx> trips;
    std::vector<StopPosition> first_positions;
    for (std::uint32_t p = 0; p < pattern_count; ++p) {
        const PatternIdx pattern(p);
        const std::size_t stop_count = timetable.stops_of(pattern).size();
        const TripRange range = timetable.trips_of(pattern);

        trips.clear();
        // Trips are taken in ascending order and become slots in that order, which SlotTable
        // relies on when it bisects a lane's departures.
        for (std::uint32_t trip = range.first; trip < range.end; ++trip)
            if (runs(services_today, trip_service[trip])) trips.emplace_back(trip);
        // An empty lane is never opened, so the pattern's entry stays nullopt.
        if (!trips.empty()) {
            first_positions.assign(trips.size(), 0);
            view.open_lane(pattern, 0, trips, first_positions);
        }

        trips.clear();
        first_positions.clear();
        for (std::uint32_t trip = range.first; trip < range.end; ++trip) {
            if (!runs(services_previous_day, trip_service[trip])) continue;
            // The count of stops before midnight doubles as the first position open for boarding.
            // In a pattern of 4 stops, a count of 2 keeps the run, boarded from position 2. A
            // count of 3 drops it, since only the last stop departs after midnight.
            const StopPosition before = positions_before_midnight(timetable.trip_stop_times(TripIdx(trip)));
            // A run is boarded only where a later stop follows.
            if (std::size_t{before} + 1 >= stop_count) continue;
            trips.emplace_back(trip);
            first_positions.push_back(before);
        }
        if (!trips.empty()) view.open_lane(pattern, OVERNIGHT_OFFSET, trips, first_positions);
    }
    return view;
}

DayView DayView::universal(const Timetable& timetable) {
    DayView view;
    const std::size_t pattern_count = timetable.pattern_count();
    view.pattern_lanes_.assign(pattern_count, PatternLanes{});
    std::vector<TripIdx> trips;
    std::vector<StopPosition> first_positions;
    for (std::uint32_t p = 0; p < pattern_count; ++p) {
        const TripRange range = timetable.trips_of(PatternIdx(p));
        // A pattern without trips gets no lane, yet keeps its entry in the per-pattern table.
        if (range.empty()) continue;
        trips.clear();
        for (std::uint32_t trip = range.first; trip < range.end; ++trip) trips.emplace_back(trip);
        first_positions.assign(trips.size(), 0);
        view.open_lane(PatternIdx(p), 0, trips, first_positions);
    }
    return view;
}

std::size_t DayView::bytes() const noexcept {
    return held_bytes(slot_trip_) + held_bytes(slot_lane_) + held_bytes(slot_first_position_) +
           held_bytes(lane_pattern_) + held_bytes(lane_offset_) + held_bytes(lane_slot_offsets_) +
           held_bytes(pattern_lanes_);
}

}  // namespace tarnio::tbtr
