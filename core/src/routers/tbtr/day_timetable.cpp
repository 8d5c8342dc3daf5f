/*
 * Turns a date's service masks, or a ready-made view, into flat per-stop arrays for boarding
 * look-ups. The view comes first, the slot table and the boardings are built from it, and the stop
 * lanes are then built from those two. Both per-stop tables share one layout: entries lie stop
 * after stop, and offsets_[s] to offsets_[s + 1] bounds those of stop s. A finished day can be
 * handed out again as long as it still answers for the same timetable and masks.
 */
#include "routers/tbtr/day_timetable.h"

#include <utility>

#include "support/bit_masks.h"
#include "support/errors.h"
#include "support/memory.h"

namespace tarnio::tbtr {

StopBoardings::StopBoardings(const DayView& view, const Timetable& timetable) {
    const auto lanes = view.pattern_lanes();
    offsets_.reserve(std::size_t{timetable.stop_count()} + 1);
    offsets_.push_back(0);
    for (std::uint32_t stop = 0; stop < timetable.stop_count(); ++stop) {
        for (const PatternStop& occurrence : timetable.occurrences_of(StopIdx(stop))) {
            const PatternLanes& pattern_lanes = lanes[occurrence.pattern.index()];
            if (pattern_lanes.today || pattern_lanes.overnight) boardings_.push_back(occurrence);
        }
        // Pushed for every stop, even one that kept nothing, so its range is empty rather than
        // missing. Stops keeping 2, 0 and 3 occurrences give offsets 0, 2, 2, 5.
        offsets_.push_back(static_cast<std::uint32_t>(boardings_.size()));
    }
}

std::size_t StopBoardings::bytes() const noexcept { return held_bytes(offsets_) + held_bytes(boardings_); }

StopLanes::StopLanes(const SlotTable& slots, const StopBoardings& boardings, std::uint32_t stop_count) {
    const auto pattern_lanes = slots.view().pattern_lanes();
    offsets_.reserve(std::size_t{stop_count} + 1);
    offsets_.push_back(0);
    for (std::uint32_t stop = 0; stop < stop_count; ++stop) {
        for (const PatternStop& occurrence : boardings.at(StopIdx(stop))) {
            const PatternLanes& lanes = pattern_lanes[occurrence.pattern.index()];
            for (const auto& lane : {lanes.today, lanes.overnight}) {
                // The position is widened before adding 1 so the sum cannot wrap in the narrower
                // type. In a lane of 5 stops, position 3 is kept and position 4, the last, is
                // skipped.
                if (!lane || std::uint32_t{occurrence.position} + 1 >= slots.lane_stop_count(*lane)) continue;
                const std::uint32_t size = slots.lane_size(*lane);
                const std::uint32_t* departures = slots.lane_departures(*lane, occurrence.position);
                const std::uint32_t base = departures[0];
                // Relies on departures never falling along a row, so last minus first is the
                // widest offset, and on the lane having at least one slot. A row from 28800 to
                // 94335 spans 65535 and packs; one second more makes it wide.
                const bool packs = departures[size - 1] - base <= PACKED_SPAN;
                // The packed start is the array's size before this row is appended, so the entry
                // must be pushed before the copy below.
                entries_.push_back(Entry{slots.lane_first_slot(*lane).value(),
                                         slots.departure_row(*lane, occurrence.position), size,
                                         slots.lane_offset(*lane),
                                         packs ? static_cast<std::uint32_t>(packed_rows_.size()) : WIDE_ROW, base,
                                         occurrence.position});
                if (packs)
                    for (std::uint32_t s = 0; s < size; ++s)
                        packed_rows_.push_back(static_cast<std::uint16_t>(departures[s] - base));
            }
        }
        offsets_.push_back(static_cast<std::uint32_t>(entries_.size()));
    }
    // Look-ups read a little past the last row.
    packed_rows_.resize(packed_rows_.size() + PACKED_READ_AHEAD, 0);
    // Starts were narrowed to 32 bits above. The array only grows, so bounding its final size
    // shows that none was cut short or equals WIDE_ROW.
    require(packed_rows_.size() < WIDE_ROW, "internal error: day view exceeds 32-bit offsets");
}

std::size_t StopLanes::bytes() const noexcept {
    return held_bytes(offsets_) + held_bytes(entries_) + held_bytes(packed_rows_);
}

DayTimetable::DayTimetable(const Timetable& timetable, const std::vector<bool>& services_today,
                           const std::vector<bool>& services_previous_day)
    : timetable_(&timetable),
      services_today_(services_today),
      services_previous_day_(services_previous_day),
      view_(DayView::for_date(timetable, services_today, services_previous_day)),
      slots_(view_, timetable),
      boardings_(view_, timetable) {}

// The masks stay empty here; from_masks_ is what keeps serves() false even when asked about empty
// masks.
DayTimetable::DayTimetable(const Timetable& timetable, DayView view)
    : timetable_(&timetable),
      from_masks_(false),
      view_(std::move(view)),
      slots_(view_, timetable),
      boardings_(view_, timetable) {}

std::shared_ptr<const DayTimetable> DayTimetable::for_date(const Timetable& timetable,
                                                           const std::vector<bool>& services_today,
                                                           const std::vector<bool>& services_previous_day) {
    return std::make_shared<const DayTimetable>(timetable, services_today, services_previous_day);
}

bool DayTimetable::serves(const Timetable& timetable, const std::vector<bool>& services_today,
                          const std::vector<bool>& services_previous_day) const {
    // The timetable is compared by address, so an equal copy elsewhere does not match.
    return from_masks_ && timetable_ == &timetable && same_bits(services_today_, services_today) &&
           same_bits(services_previous_day_, services_previous_day);
}

std::size_t DayTimetable::bytes() const noexcept {
    // A vector<bool> counts its capacity in bits, hence the division: 128 and 64 bits make 24
    // bytes.
    return (services_today_.capacity() + services_previous_day_.capacity()) / 8 + view_.bytes() + slots_.bytes() +
           boardings_.bytes();
}

std::shared_ptr<const DayTimetable> day_timetable_for(std::shared_ptr<const DayTimetable> cached,
                                                      const Timetable& timetable,
                                                      const std::vector<bool>& services_today,
                                                      const std::vector<bool>& services_previous_day) {
    // A null cache falls through to a fresh build.
    if (cached && cached->serves(timetable, services_today, services_previous_day)) return cached;
    return DayTimetable::for_date(timetable, services_today, services_previous_day);
}

}  // namespace tarnio::tbtr
