#pragma once
// What a TBTR engine reads of one service date besides its transfer set and
// footpaths: the day timetable (view, slot table, boardings), per stop the
// lanes that can be boarded there, and every slot's arrivals in scan order.
// It depends on the timetable and the two service masks alone, so one
// layout serves every engine of the date, whatever footpaths and transfer
// set each one runs with: a network keeps it per date and its queries share
// it read-only instead of laying the date out per call.
//
// Immutable once built; borrows the timetable (through the day timetable),
// which must outlive it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "routers/tbtr/day_timetable.h"

namespace tarnio::tbtr {

class EngineLayout {
public:
    explicit EngineLayout(std::shared_ptr<const DayTimetable> day);
    EngineLayout(const EngineLayout&) = delete;
    EngineLayout& operator=(const EngineLayout&) = delete;

    static std::shared_ptr<const EngineLayout> for_day(std::shared_ptr<const DayTimetable> day);

    const DayTimetable& day() const noexcept { return *day_; }
    const StopLanes& stop_lanes() const noexcept { return stop_lanes_; }
    // Slot s's arrivals by stop position start at slot_arrivals()[slot_arrival_begin()[s]].
    const std::vector<std::uint32_t>& slot_arrival_begin() const noexcept { return slot_arrival_begin_; }
    const std::vector<std::uint32_t>& slot_arrivals() const noexcept { return slot_arrivals_; }

    // The bytes of its own tables (the day timetable's not included).
    std::size_t bytes() const noexcept;

private:
    std::shared_ptr<const DayTimetable> day_;
    StopLanes stop_lanes_;
    std::vector<std::uint32_t> slot_arrival_begin_;
    std::vector<std::uint32_t> slot_arrivals_;
};

}  // namespace tarnio::tbtr
