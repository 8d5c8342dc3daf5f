#pragma once
// The timetable as the trip-based routers see it on one service date.
//
// Every run of a trip that can be ridden on the date gets a dense index of
// its own (a slot, ViewTrip). Slots are grouped by pattern into lanes; a
// lane's offset (0 or 86400) puts its stop times on the date's clock:
// runs that start on the date sit in a pattern's "today" lane, runs of the
// day before that are still under way after midnight in its "overnight"
// lane. One trip may therefore occupy two slots.
//
// The numbering is a pure function of the timetable and the two service
// masks, so a transfer set computed once for a date stays valid for every
// later view rebuilt from the same inputs. Immutable once built; shared
// read-only by the workers of a call.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "timetable/ids.h"
#include "timetable/timetable.h"

namespace tarnio::tbtr {

using ViewTrip = StrongIndex<struct ViewTripTag>;

// The offset of a lane holding the previous service day's runs.
inline constexpr std::uint32_t OVERNIGHT_OFFSET = 86400;

// The lanes of one pattern: the one with offset 0 and the one with offset
// 86400, each present only when it holds at least one slot.
struct PatternLanes {
    std::optional<std::uint32_t> today;
    std::optional<std::uint32_t> overnight;
    friend bool operator==(const PatternLanes&, const PatternLanes&) = default;
};

class DayView {
public:
    // The runs of `services_today` and the after-midnight part of the runs
    // of `services_previous_day` (both indexed by service row; a row beyond
    // a mask does not run). A previous-day run is kept only when some stop
    // other than its last departs at or after 86400.
    static DayView for_date(const Timetable& timetable, const std::vector<bool>& services_today,
                            const std::vector<bool>& services_previous_day);

    // Every trip of every pattern in one lane with offset 0, whatever the
    // calendar.
    static DayView universal(const Timetable& timetable);

    std::uint32_t slot_count() const noexcept { return static_cast<std::uint32_t>(slot_trip_.size()); }
    std::uint32_t lane_count() const noexcept { return static_cast<std::uint32_t>(lane_pattern_.size()); }

    // Per slot.
    std::span<const TripIdx> slot_trip() const noexcept { return slot_trip_; }
    std::span<const std::uint32_t> slot_lane() const noexcept { return slot_lane_; }
    // The first position at which the slot may be boarded.
    std::span<const StopPosition> slot_first_position() const noexcept { return slot_first_position_; }

    // Per lane.
    std::span<const PatternIdx> lane_pattern() const noexcept { return lane_pattern_; }
    std::span<const std::uint32_t> lane_offset() const noexcept { return lane_offset_; }
    // lane_count + 1 entries: lane L holds slots [entry L, entry L + 1).
    std::span<const std::uint32_t> lane_slot_offsets() const noexcept { return lane_slot_offsets_; }

    // Per pattern of the timetable, by PatternIdx.
    std::span<const PatternLanes> pattern_lanes() const noexcept { return pattern_lanes_; }

    // The bytes its per-slot, per-lane and per-pattern arrays hold.
    std::size_t bytes() const noexcept;

    friend bool operator==(const DayView&, const DayView&) = default;

private:
    void open_lane(PatternIdx pattern, std::uint32_t offset, std::span<const TripIdx> trips,
                   std::span<const StopPosition> first_positions);

    std::vector<TripIdx> slot_trip_;
    std::vector<std::uint32_t> slot_lane_;
    std::vector<StopPosition> slot_first_position_;
    std::vector<PatternIdx> lane_pattern_;
    std::vector<std::uint32_t> lane_offset_;
    std::vector<std::uint32_t> lane_slot_offsets_{0};
    std::vector<PatternLanes> pattern_lanes_;
};

}  // namespace tarnio::tbtr
