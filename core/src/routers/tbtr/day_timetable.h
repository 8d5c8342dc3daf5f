#pragma once
// The trips that run on one service date, ready for boarding look-ups: a
// DayView of the date's two service masks with its SlotTable. RAPTOR
// boards on it instead of bisecting every trip of a pattern, whatever its
// calendar; a batched call builds it once and its workers share it
// read-only.
//
// Borrows the timetable, which must outlive it. Neither copied nor moved
// (the slot table points into the view), so it lives behind a shared_ptr.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "routers/tbtr/packed_rows.h"
#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "timetable/timetable.h"

namespace tarnio::tbtr {

// Per stop, its occurrences (pattern, position) in timetable order, keeping
// only the patterns with a lane in the view: where a running trip may pass.
// A timetable covering a whole year has many patterns at a stop that do not
// run on a given date, and boarding look-ups skip them all at once.
class StopBoardings {
public:
    StopBoardings(const DayView& view, const Timetable& timetable);

    std::span<const PatternStop> at(StopIdx stop) const noexcept {
        return std::span(boardings_).subspan(offsets_[stop.index()], offsets_[stop.index() + 1] - offsets_[stop.index()]);
    }

    std::size_t bytes() const noexcept;

private:
    std::vector<std::uint32_t> offsets_;  // stop_count + 1
    std::vector<PatternStop> boardings_;
};

// Per stop, every lane that can be boarded there (not at its last stop),
// flat, in the order of the stop's occurrences, a pattern's today lane
// before its overnight one, with what a boarding look-up reads: what a
// search walks when it boards everything running at a stop.
//
// Beside the entries, a copy of their departure rows, stop by stop in entry
// order, each departure stored as 16-bit seconds past its row's first: the
// look-ups at one stop read adjacent memory, half as much of it as the
// slot table's rows. A row spanning more than 65535 seconds is not copied;
// its look-ups read the slot table's row.
class StopLanes {
public:
    // packed_row of an entry whose row is not copied.
    static constexpr std::uint32_t WIDE_ROW = 0xFFFFFFFF;
    // The widest span a packed row holds.
    static constexpr std::uint32_t PACKED_SPAN = 0xFFFF;

    struct Entry {
        std::uint32_t first_slot;  // the lane's
        std::uint32_t row;         // the lane's departures at the stop in SlotTable::departure_rows()
        std::uint32_t size;        // the lane's slot count
        std::uint32_t offset;      // the lane's clock offset
        std::uint32_t packed_row;  // the same departures in packed_rows(), or WIDE_ROW
        std::uint32_t base;        // the row's first departure (own clock)
        StopPosition position;

        // The lane's first slot departing at or after `time` (date clock),
        // lane-relative, or `size` when none does; the same as
        // SlotTable::first_departing. `rows` and `packed` are the slot
        // table's and the stop lanes' rows.
        std::uint32_t first_departing(const std::uint32_t* rows, const std::uint16_t* packed,
                                      std::uint32_t time) const noexcept {
            const std::uint64_t lane_time = std::uint64_t{time} + offset;
            if (packed_row == WIDE_ROW) return SlotTable::first_at_or_after(rows + row, size, lane_time);
            // A packed departure d stands for base + d, so it is at or after
            // lane_time exactly when d >= lane_time - base: every one is
            // when lane_time is at or before base, none when lane_time lies
            // more than PACKED_SPAN past it (the key PACKED_SPAN + 1).
            const std::uint64_t past_base = lane_time > base ? lane_time - base : 0;
            const auto key = static_cast<std::uint32_t>(std::min<std::uint64_t>(past_base, PACKED_SPAN + 1));
            return first_packed_at_or_after(packed + packed_row, size, key);
        }
        // The lane's first slot departing at or after `time` (date clock),
        // or NO_SLOT; the same as SlotTable::earliest_boardable.
        ViewTrip earliest_boardable(const std::uint32_t* rows, const std::uint16_t* packed,
                                    std::uint32_t time) const noexcept {
            const std::uint32_t found = first_departing(rows, packed, time);
            return found == size ? NO_SLOT : ViewTrip(first_slot + found);
        }
    };

    StopLanes(const SlotTable& slots, const StopBoardings& boardings, std::uint32_t stop_count);

    std::span<const Entry> at(StopIdx stop) const noexcept {
        return {entries_.data() + offsets_[stop.index()], entries_.data() + offsets_[stop.index() + 1]};
    }
    const std::uint16_t* packed_rows() const noexcept { return packed_rows_.data(); }

    std::size_t bytes() const noexcept;

private:
    std::vector<std::uint32_t> offsets_;  // stop_count + 1
    std::vector<Entry> entries_;
    std::vector<std::uint16_t> packed_rows_;
};

class DayTimetable {
public:
    DayTimetable(const Timetable& timetable, const std::vector<bool>& services_today,
                 const std::vector<bool>& services_previous_day);
    // The layout of a view built some other way (a universal view, say):
    // it serves no masks, so no cache ever hands it out for a date.
    DayTimetable(const Timetable& timetable, DayView view);
    DayTimetable(const DayTimetable&) = delete;
    DayTimetable& operator=(const DayTimetable&) = delete;

    static std::shared_ptr<const DayTimetable> for_date(const Timetable& timetable,
                                                        const std::vector<bool>& services_today,
                                                        const std::vector<bool>& services_previous_day);

    // True when built over this timetable from these very masks.
    bool serves(const Timetable& timetable, const std::vector<bool>& services_today,
                const std::vector<bool>& services_previous_day) const;

    const Timetable& timetable() const noexcept { return *timetable_; }
    const DayView& view() const noexcept { return view_; }
    const SlotTable& slots() const noexcept { return slots_; }

    const StopBoardings& boardings() const noexcept { return boardings_; }

    // The bytes it holds: its masks, view, slot table and boardings.
    std::size_t bytes() const noexcept;

private:
    const Timetable* timetable_;
    bool from_masks_ = true;
    std::vector<bool> services_today_;
    std::vector<bool> services_previous_day_;
    DayView view_;
    SlotTable slots_;
    StopBoardings boardings_;
};

// The day timetable for the masks: `cached` when it serves them, else a
// new one.
std::shared_ptr<const DayTimetable> day_timetable_for(std::shared_ptr<const DayTimetable> cached,
                                                      const Timetable& timetable,
                                                      const std::vector<bool>& services_today,
                                                      const std::vector<bool>& services_previous_day);

}  // namespace tarnio::tbtr
