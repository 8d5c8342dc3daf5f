#pragma once
// The trips that run on one service date, ready for boarding look-ups: a
// DayView of the date's two service masks with its SlotTable. RAPTOR
// boards on it instead of bisecting every trip of a pattern, whatever its
// calendar; a batched call builds it once and its workers share it
// read-only.
//
// Borrows the timetable, which must outlive it. Neither copied nor moved
// (the slot table points into the view), so it lives behind a shared_ptr.
#include <memory>
#include <span>
#include <vector>

#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "timetable/timetable.h"

namespace tarnio::tbtr {

class DayTimetable {
public:
    DayTimetable(const Timetable& timetable, const std::vector<bool>& services_today,
                 const std::vector<bool>& services_previous_day);
    DayTimetable(const DayTimetable&) = delete;
    DayTimetable& operator=(const DayTimetable&) = delete;

    static std::shared_ptr<const DayTimetable> for_date(const Timetable& timetable,
                                                        const std::vector<bool>& services_today,
                                                        const std::vector<bool>& services_previous_day);

    // True when built over this timetable from these very masks.
    bool serves(const Timetable& timetable, const std::vector<bool>& services_today,
                const std::vector<bool>& services_previous_day) const;

    const DayView& view() const noexcept { return view_; }
    const SlotTable& slots() const noexcept { return slots_; }

    // Per stop, its occurrences (pattern, position) in timetable order,
    // keeping only the patterns with a lane: where a running trip may pass.
    std::span<const std::uint32_t> boarding_offsets() const noexcept { return boarding_offsets_; }
    std::span<const PatternStop> boardings() const noexcept { return boardings_; }

private:
    const Timetable* timetable_;
    std::vector<bool> services_today_;
    std::vector<bool> services_previous_day_;
    DayView view_;
    SlotTable slots_;
    std::vector<std::uint32_t> boarding_offsets_;  // stop_count + 1
    std::vector<PatternStop> boardings_;
};

// The day timetable for the masks: `cached` when it serves them, else a
// new one.
std::shared_ptr<const DayTimetable> day_timetable_for(std::shared_ptr<const DayTimetable> cached,
                                                      const Timetable& timetable,
                                                      const std::vector<bool>& services_today,
                                                      const std::vector<bool>& services_previous_day);

}  // namespace tarnio::tbtr
