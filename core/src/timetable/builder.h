#pragma once
// Builds a Timetable pattern by pattern and trip by trip.
//
//     TimetableBuilder builder(stop_count);
//     PatternIdx p = builder.add_pattern(stops, route);       // builder numbering
//     builder.add_trip(p, std::move(stop_times), source, service);
//     Timetable timetable = std::move(builder).finish();
//
// Refused calls throw TimetableError and leave the builder unchanged, so a
// caller may skip a bad trip and go on. finish() sorts each pattern's trips,
// splits them into groups that never overtake one another and renumbers the
// patterns: builder PatternIdx values mean nothing in the timetable.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "timetable/ids.h"
#include "timetable/timetable.h"
#include "timetable/timetable_error.h"

namespace tarnio {

// A trip waiting in the builder. Its row is the builder's stop times from
// `first` on, one per stop of its pattern: one list for all trips rather
// than one allocation per trip, which for millions of short trips costs
// more than the times themselves.
struct BuilderTrip {
    std::uint32_t first = 0;
    PatternIdx pattern;
    std::uint32_t source = 0;
    std::uint32_t service = 0;
    friend bool operator==(const BuilderTrip&, const BuilderTrip&) = default;
};

class TimetableBuilder {
public:
    explicit TimetableBuilder(std::uint32_t stop_count) noexcept : stop_count_(stop_count) {}

    // Registers a pattern; returns its builder index (the number of patterns
    // registered before). No deduplication.
    PatternIdx add_pattern(std::span<const StopIdx> stops, std::uint32_t route);

    // Queues a trip of a registered pattern, one stop time per stop.
    void add_trip(PatternIdx pattern, const std::vector<StopTime>& stop_times, std::uint32_t source,
                  std::uint32_t service);

    // Room for this many trips and stop times in all, so that the lists
    // the trips are queued in do not grow by doubling.
    void reserve(std::size_t trips, std::size_t stop_times);

    // Consumes the builder. Cannot fail: every limit was checked on the way in.
    Timetable finish() &&;

    std::uint32_t stop_count() const noexcept { return stop_count_; }
    std::size_t pattern_count() const noexcept { return pattern_route_.size(); }
    std::size_t trip_count() const noexcept { return trips_.size(); }

    friend bool operator==(const TimetableBuilder&, const TimetableBuilder&) = default;

private:
    std::span<const StopIdx> stops_of(std::size_t pattern) const;
    std::span<const StopTime> row_of(const BuilderTrip& trip) const;
    bool departs_before(const BuilderTrip& a, const BuilderTrip& b) const;
    bool never_overtakes(const BuilderTrip& earlier, const BuilderTrip& later) const;
    std::vector<std::vector<std::uint32_t>> split_without_overtaking(std::span<const std::uint32_t> sorted) const;

    std::uint32_t stop_count_;
    std::vector<std::uint32_t> pattern_stop_offsets_{0};
    std::vector<StopIdx> pattern_stops_;
    std::vector<std::uint32_t> pattern_route_;
    std::vector<BuilderTrip> trips_;
    std::vector<StopTime> stop_times_;
    // Every trip's row ends up in the timetable once, so this is its final
    // stop-time count; it bounds every other total too.
    std::uint64_t stop_time_total_ = 0;
};

}  // namespace tarnio
