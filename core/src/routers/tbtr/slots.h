#pragma once
// Flat per-slot reads of a DayView over its timetable, for the hot loops of
// transfer generation and of the searches: a slot's stops and stop times
// are reached by one table read and an offset, without the checked
// per-trip look-ups of the timetable.
//
// Borrows the view and the timetable; both must outlive it.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/time_sums.h"
#include "routers/tbtr/view.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::tbtr {

// No slot: the result of a boarding look-up that finds nothing.
inline constexpr ViewTrip NO_SLOT{0xFFFFFFFF};

class SlotTable {
public:
    SlotTable(const DayView& view, const Timetable& timetable);

    const DayView& view() const noexcept { return *view_; }
    const Timetable& timetable() const noexcept { return *timetable_; }
    std::uint32_t slot_count() const noexcept { return static_cast<std::uint32_t>(slots_.size()); }

    std::uint32_t stop_count(ViewTrip slot) const noexcept { return slots_[slot.index()].stop_count; }
    StopPosition first_position(ViewTrip slot) const noexcept { return slots_[slot.index()].first_position; }
    std::uint32_t lane(ViewTrip slot) const noexcept { return slots_[slot.index()].lane; }
    std::uint32_t offset(ViewTrip slot) const noexcept { return slots_[slot.index()].offset; }
    // One past the last slot of the slot's lane.
    ViewTrip lane_end(ViewTrip slot) const noexcept {
        return ViewTrip(lane_slot_offsets_[slots_[slot.index()].lane + 1]);
    }

    StopIdx stop(ViewTrip slot, StopPosition position) const noexcept {
        return stops_[slots_[slot.index()].stop_begin + position];
    }
    // One slot's stops and stop times, read without going through the
    // table again: what a scan along the slot holds on to.
    struct Run {
        const StopTime* times;
        const StopIdx* stops;
        std::uint32_t offset;
        std::uint32_t stop_count;

        std::uint32_t arrival(StopPosition position) const noexcept {
            return floored_difference(times[position].arrival, offset);
        }
        StopIdx stop(StopPosition position) const noexcept { return stops[position]; }
    };
    Run run(ViewTrip slot) const noexcept {
        const Slot& s = slots_[slot.index()];
        return Run{times_ + s.time_begin, stops_ + s.stop_begin, s.offset, s.stop_count};
    }

    // Stop times on the date's clock. The previous day's times before
    // midnight are never read by the rules that use these; should bad data
    // put one there, it reads as 0 rather than wrapping.
    std::uint32_t arrival(ViewTrip slot, StopPosition position) const noexcept {
        const Slot& s = slots_[slot.index()];
        return floored_difference(times_[s.time_begin + position].arrival, s.offset);
    }
    // Signed, for comparisons where a previous-day time before midnight
    // must stay below the date's midnight.
    std::int64_t signed_arrival(ViewTrip slot, StopPosition position) const noexcept {
        const Slot& s = slots_[slot.index()];
        return std::int64_t{times_[s.time_begin + position].arrival} - s.offset;
    }
    std::int64_t signed_departure(ViewTrip slot, StopPosition position) const noexcept {
        const Slot& s = slots_[slot.index()];
        return std::int64_t{times_[s.time_begin + position].departure} - s.offset;
    }

    // The first slot of the lane that departs at `position` at or after
    // `time` (date clock), or NO_SLOT; none at the pattern's last stop.
    // Departures never decrease along a lane, and an overnight slot departs
    // before 86400 (so below any target of its lane) at the positions where
    // it may not be boarded, so a plain lower bound suffices.
    ViewTrip earliest_boardable(std::uint32_t lane, StopPosition position, std::uint32_t time) const noexcept {
        if (std::uint32_t{position} + 1 >= lane_stop_counts_[lane]) return NO_SLOT;
        const std::uint32_t size = lane_size(lane);
        const std::uint32_t found = first_departing(lane, position, std::uint64_t{time} + lane_offsets_[lane], size);
        return found == size ? NO_SLOT : ViewTrip(lane_slot_offsets_[lane] + found);
    }

    // A lane's first slot and its number of slots.
    ViewTrip lane_first_slot(std::uint32_t lane) const noexcept { return ViewTrip(lane_slot_offsets_[lane]); }
    std::uint32_t lane_size(std::uint32_t lane) const noexcept {
        return lane_slot_offsets_[lane + 1] - lane_slot_offsets_[lane];
    }
    // The departures of the lane's slots at `position`, in slot order, on
    // the slots' own clock (not shifted by the lane offset); ascending.
    const std::uint32_t* lane_departures(std::uint32_t lane, StopPosition position) const noexcept {
        return lane_departures_.data() + lane_departure_begin_[lane] + std::size_t{position} * lane_size(lane);
    }
    // The first of the lane's first `end` slots, lane-relative, departing
    // at `position` at or after `time` (own clock); `end` when none does.
    // Inline: every boarding look-up of the searches runs it.
    std::uint32_t first_departing(std::uint32_t lane, StopPosition position, std::uint64_t time,
                                  std::uint32_t end) const noexcept {
        return first_at_or_after(lane_departures(lane, position), end, time);
    }
    // The first of `count` ascending departures at or after `time`;
    // `count` when none is. The searches call it for lanes in no
    // predictable order, so each step's comparison is a coin toss: the
    // steps only narrow a window [base, base + count] by a select, which
    // the compiler keeps a conditional move (a form that also moves the
    // window's length by the comparison compiled into a branch,
    // mispredicted about every other step).
    // The same over any unsigned row (the packed 16-bit rows of StopLanes).
    template <class Departure>
    static std::uint32_t first_at_or_after(const Departure* row, std::uint32_t count, std::uint64_t time) noexcept {
        if (count == 0) return 0;
        const Departure* base = row;
        while (count > 1) {
            const std::uint32_t half = count / 2;
            base = base[half] < time ? base + half : base;
            count -= half;
        }
        return static_cast<std::uint32_t>(base - row) + (*base < time ? 1U : 0U);
    }
    // Where the row of lane_departures(lane, position) starts in
    // departure_rows(), and the rows themselves.
    std::uint32_t departure_row(std::uint32_t lane, StopPosition position) const noexcept {
        return lane_departure_begin_[lane] + std::uint32_t{position} * lane_size(lane);
    }
    const std::uint32_t* departure_rows() const noexcept { return lane_departures_.data(); }
    std::uint32_t lane_offset(std::uint32_t lane) const noexcept { return lane_offsets_[lane]; }
    std::uint32_t lane_stop_count(std::uint32_t lane) const noexcept { return lane_stop_counts_[lane]; }

    // The bytes its slot, lane and departure arrays hold (the view and the
    // timetable it reads are not counted).
    std::size_t bytes() const noexcept;

private:
    struct Slot {
        std::uint32_t time_begin = 0;  // index of the slot's row in the timetable's stop times
        std::uint32_t stop_begin = 0;  // index of its pattern's stops
        std::uint32_t lane = 0;
        std::uint32_t offset = 0;
        std::uint16_t stop_count = 0;
        StopPosition first_position = 0;
    };

    const DayView* view_;
    const Timetable* timetable_;
    const StopTime* times_;
    const StopIdx* stops_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> lane_slot_offsets_;
    std::vector<std::uint32_t> lane_offsets_;
    std::vector<std::uint16_t> lane_stop_counts_;
    // Per lane, position by position, the departures of its slots (own
    // clock): the rows a boarding look-up bisects, each contiguous.
    std::vector<std::uint32_t> lane_departure_begin_;
    std::vector<std::uint32_t> lane_departures_;
};

}  // namespace tarnio::tbtr
