#pragma once
// The immutable, pattern-based timetable every router reads.
//
// A pattern is an ordered stop list served by a group of trips that never
// overtake one another; its trips are a contiguous TripIdx range ordered by
// departure, and their stop times form one row-major block (trip after trip,
// each row in stop order) inside a single flat array, so the searches can
// bisect a pattern's trips at any position. Built once by TimetableBuilder
// (timetable/builder.h) or decoded from a record; read by any number of
// threads without locks.
//
// Per-item reads check their index and throw InternalError on a bad one;
// the raw field arrays are there for hot loops that index them directly.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/codec.h"
#include "timetable/ids.h"

namespace tarnio {

// Seconds after midnight of the trip's service day; past-midnight times are
// 86400 and more.
struct StopTime {
    std::uint32_t arrival = 0;
    std::uint32_t departure = 0;
    friend bool operator==(const StopTime&, const StopTime&) = default;
};

// One occurrence of a stop in a pattern.
struct PatternStop {
    PatternIdx pattern;
    StopPosition position = 0;
    friend bool operator==(const PatternStop&, const PatternStop&) = default;
};

// The trips of one pattern: TripIdx values first .. end (excluded).
struct TripRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;

    std::uint32_t size() const noexcept { return end - first; }
    bool empty() const noexcept { return first == end; }
    TripIdx operator[](std::uint32_t offset) const noexcept { return TripIdx(first + offset); }
    friend bool operator==(const TripRange&, const TripRange&) = default;
};

class Timetable {
public:
    Timetable() = default;

    std::uint32_t stop_count() const noexcept { return stop_count_; }
    std::size_t pattern_count() const noexcept { return pattern_route_.size(); }
    std::size_t trip_count() const noexcept { return trip_pattern_.size(); }

    // Per pattern.
    std::span<const StopIdx> stops_of(PatternIdx pattern) const;
    TripRange trips_of(PatternIdx pattern) const;
    std::uint32_t route_of(PatternIdx pattern) const;
    // The pattern's whole block: trips_of(p).size() rows of stops_of(p).size().
    std::span<const StopTime> stop_times_of(PatternIdx pattern) const;

    // Per trip.
    PatternIdx pattern_of(TripIdx trip) const;
    std::uint32_t source_of(TripIdx trip) const;
    std::uint32_t service_of(TripIdx trip) const;
    // The trip's row: one StopTime per position of its pattern.
    std::span<const StopTime> trip_stop_times(TripIdx trip) const;

    // Per stop: every (pattern, position) where it occurs, by pattern then
    // position; a stop a pattern visits twice is listed twice.
    std::span<const PatternStop> occurrences_of(StopIdx stop) const;

    // The stored fields, for loops that index them directly.
    std::span<const std::uint32_t> pattern_stop_offsets() const noexcept { return pattern_stop_offsets_; }
    std::span<const StopIdx> pattern_stops() const noexcept { return pattern_stops_; }
    std::span<const std::uint32_t> pattern_trip_offsets() const noexcept { return pattern_trip_offsets_; }
    std::span<const std::uint32_t> pattern_stop_time_offsets() const noexcept { return pattern_stop_time_offsets_; }
    std::span<const StopTime> stop_times() const noexcept { return stop_times_; }
    std::span<const PatternIdx> trip_pattern() const noexcept { return trip_pattern_; }
    std::span<const std::uint32_t> trip_source() const noexcept { return trip_source_; }
    std::span<const std::uint32_t> trip_service() const noexcept { return trip_service_; }
    std::span<const std::uint32_t> pattern_route() const noexcept { return pattern_route_; }
    std::span<const std::uint32_t> stop_pattern_offsets() const noexcept { return stop_pattern_offsets_; }
    std::span<const PatternStop> stop_patterns() const noexcept { return stop_patterns_; }

    // The record: stop_count, then the eleven lists in field order.
    void encode(codec::Encoder& out) const;
    // Reads a record and checks its structure (offsets, lengths, every index
    // below its bound), so that no later read can leave the arrays; throws
    // codec::DecodeError on a record that ends early or does not hold together.
    static Timetable decode(codec::Decoder& in);

    friend bool operator==(const Timetable&, const Timetable&) = default;

private:
    friend class TimetableBuilder;

    // A range test cheap enough to inline into every per-pattern read; the
    // message is built out of line, where it is thrown.
    void check_pattern(PatternIdx pattern) const {
        if (pattern.index() >= pattern_count()) [[unlikely]]
            throw_pattern_out_of_range(pattern);
    }
    [[noreturn]] void throw_pattern_out_of_range(PatternIdx pattern) const;
    void check_trip(TripIdx trip) const;
    void check_structure() const;

    std::uint32_t stop_count_ = 0;
    std::vector<std::uint32_t> pattern_stop_offsets_{0};
    std::vector<StopIdx> pattern_stops_;
    std::vector<std::uint32_t> pattern_trip_offsets_{0};
    std::vector<std::uint32_t> pattern_stop_time_offsets_;
    std::vector<StopTime> stop_times_;
    std::vector<PatternIdx> trip_pattern_;
    std::vector<std::uint32_t> trip_source_;
    std::vector<std::uint32_t> trip_service_;
    std::vector<std::uint32_t> pattern_route_;
    std::vector<std::uint32_t> stop_pattern_offsets_{0};
    std::vector<PatternStop> stop_patterns_;
};

}  // namespace tarnio
