/*
 * Flattens a day view over its timetable into arrays indexed by slot and by lane. The constructor
 * first takes stop counts per lane, then builds one record per slot, then copies the departures so
 * that the slots of a lane stand side by side at each position. Each step reads what the step
 * before it filled, so the order is fixed. Stop times and stops stay in the timetable and are
 * reached through raw pointers.
 */
#include "routers/tbtr/slots.h"

#include <limits>

#include "support/errors.h"
#include "support/memory.h"

namespace tarnio::tbtr {

SlotTable::SlotTable(const DayView& view, const Timetable& timetable)
    : view_(&view),
      timetable_(&timetable),
      times_(timetable.stop_times().data()),
      stops_(timetable.pattern_stops().data()),
      lane_slot_offsets_(view.lane_slot_offsets().begin(), view.lane_slot_offsets().end()),
      lane_offsets_(view.lane_offset().begin(), view.lane_offset().end()) {
    require(view.pattern_lanes().size() == timetable.pattern_count(),
            "internal error: day view built for another timetable");
    const auto stop_offsets = timetable.pattern_stop_offsets();
    const auto trip_offsets = timetable.pattern_trip_offsets();
    const auto time_offsets = timetable.pattern_stop_time_offsets();

    lane_stop_counts_.reserve(view.lane_count());
    for (PatternIdx pattern : view.lane_pattern()) {
        require(pattern.index() < timetable.pattern_count(), "internal error: day view built for another timetable");
        lane_stop_counts_.push_back(
            static_cast<std::uint16_t>(stop_offsets[pattern.index() + 1] - stop_offsets[pattern.index()]));
    }

    const auto slot_trip = view.slot_trip();
    slots_.resize(slot_trip.size());
    for (std::size_t s = 0; s < slot_trip.size(); ++s) {
        const TripIdx trip = slot_trip[s];
        require(trip.index() < timetable.trip_count(), "internal error: day view built for another timetable");
        const std::uint32_t lane = view.slot_lane()[s];
        // The lane is tested first, since the two tests after it index arrays by lane.
        require(lane < view.lane_count() && timetable.trip_pattern()[trip.index()] == view.lane_pattern()[lane] &&
                    view.slot_first_position()[s] < lane_stop_counts_[lane],
                "internal error: day view built for another timetable");
        const std::size_t pattern = view.lane_pattern()[lane].index();
        const std::uint32_t stop_count = lane_stop_counts_[lane];
        Slot& slot = slots_[s];
        // A pattern's trips have consecutive numbers and one row of stop_count times each. For a
        // pattern whose first trip is 10 and which has 5 stops, trip 12 starts (12 - 10) * 5 = 10
        // entries after the pattern's first time.
        slot.time_begin = time_offsets[pattern] + (trip.value() - trip_offsets[pattern]) * stop_count;
        slot.stop_begin = stop_offsets[pattern];
        slot.lane = lane;
        slot.offset = lane_offsets_[lane];
        slot.stop_count = static_cast<std::uint16_t>(stop_count);
        slot.first_position = view.slot_first_position()[s];
    }

    lane_departure_begin_.reserve(view.lane_count());
    for (std::uint32_t lane = 0; lane < view.lane_count(); ++lane) {
        lane_departure_begin_.push_back(static_cast<std::uint32_t>(lane_departures_.size()));
        // The position loop is the outer one, so each position gives one contiguous row. With 3
        // slots, the row of position 2 starts 2 * 3 = 6 entries after the lane's begin, which is
        // the sum lane_departures() computes.
        const std::uint32_t first = lane_slot_offsets_[lane];
        const std::uint32_t end = lane_slot_offsets_[lane + 1];
        for (std::uint32_t position = 0; position < lane_stop_counts_[lane]; ++position)
            for (std::uint32_t s = first; s < end; ++s)
                lane_departures_.push_back(times_[slots_[s].time_begin + position].departure);
    }
    // The begins were narrowed to 32 bits before this test. The array only grows, so a final size
    // that fits proves that every begin stored earlier fits too.
    require(lane_departures_.size() < std::numeric_limits<std::uint32_t>::max(),
            "internal error: day view exceeds 32-bit offsets");
}

std::size_t SlotTable::bytes() const noexcept {
    return held_bytes(slots_) + held_bytes(lane_slot_offsets_) + held_bytes(lane_offsets_) +
           held_bytes(lane_stop_counts_) + held_bytes(lane_departure_begin_) + held_bytes(lane_departures_);
}

}  // namespace tarnio::tbtr
