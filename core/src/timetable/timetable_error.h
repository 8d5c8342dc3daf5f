#pragma once
// Why the timetable builder (or a footpath set) refused its input. The
// message is what the caller is shown; debug() gives the variant with its
// named fields, e.g. `StopOutOfRange { stop: 9, stop_count: 4 }`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "support/errors.h"

namespace tarnio {

namespace timetable_error {

struct EmptyPattern {
    friend bool operator==(const EmptyPattern&, const EmptyPattern&) = default;
};
struct StopOutOfRange {
    std::uint32_t stop;
    std::uint32_t stop_count;
    friend bool operator==(const StopOutOfRange&, const StopOutOfRange&) = default;
};
struct UnknownPattern {
    std::uint32_t pattern;
    friend bool operator==(const UnknownPattern&, const UnknownPattern&) = default;
};
struct StopTimeCountMismatch {
    std::uint32_t source;
    std::size_t stop_times;
    std::size_t pattern_stops;
    friend bool operator==(const StopTimeCountMismatch&, const StopTimeCountMismatch&) = default;
};
struct NonIncreasingStopTimes {
    std::uint32_t source;
    std::size_t position;
    friend bool operator==(const NonIncreasingStopTimes&, const NonIncreasingStopTimes&) = default;
};
// Positions are u16 with 65535 reserved, so longer patterns cannot be held.
// `first_trip` names the trip that opened the pattern when the caller knows
// it (empty otherwise), so that the feed can be mended.
struct PatternTooLong {
    std::size_t stops;
    std::string first_trip;
    friend bool operator==(const PatternTooLong&, const PatternTooLong&) = default;
};
// The timetable's offsets are u32: these totals must stay below 2^32.
struct TooManyPatternStops {
    std::uint64_t total;
    friend bool operator==(const TooManyPatternStops&, const TooManyPatternStops&) = default;
};
struct TooManyStopTimes {
    std::uint64_t total;
    friend bool operator==(const TooManyStopTimes&, const TooManyStopTimes&) = default;
};

}  // namespace timetable_error

class TimetableError : public ValueError {
public:
    using Detail = std::variant<timetable_error::EmptyPattern, timetable_error::StopOutOfRange,
                                timetable_error::UnknownPattern, timetable_error::StopTimeCountMismatch,
                                timetable_error::NonIncreasingStopTimes, timetable_error::PatternTooLong,
                                timetable_error::TooManyPatternStops, timetable_error::TooManyStopTimes>;

    explicit TimetableError(Detail detail);

    const Detail& detail() const noexcept { return detail_; }
    std::string debug() const;

private:
    Detail detail_;
};

}  // namespace tarnio
