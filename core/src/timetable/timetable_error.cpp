/*
 * Puts a refused timetable input into words, twice: a sentence for the caller and a struct-like
 * form for debugging. Two overload sets, display and debug_form, hold one function per alternative
 * of TimetableError::Detail, and std::visit picks the one matching the alternative held. The
 * sentence is made once, at construction, and handed to the base class; the debug form is made
 * anew from the stored detail on each call.
 */
#include "timetable/timetable_error.h"

#include <fmt/format.h>

#include "support/text.h"

namespace tarnio {
namespace {

using namespace timetable_error;

// An alternative added to Detail without an overload here and in debug_form does not compile,
// since std::visit needs both for every alternative.
std::string display(const EmptyPattern&) { return "pattern has no stops"; }
std::string display(const StopOutOfRange& e) {
    return fmt::format("stop index {} is out of range ({} stops)", e.stop, e.stop_count);
}
std::string display(const UnknownPattern& e) { return fmt::format("unknown pattern index {}", e.pattern); }
std::string display(const StopTimeCountMismatch& e) {
    return fmt::format("trip (source {}) has {} stop times but its pattern has {} stops", e.source, e.stop_times,
                       e.pattern_stops);
}
std::string display(const NonIncreasingStopTimes& e) {
    return fmt::format("trip (source {}) has stop times going backwards at position {}", e.source, e.position);
}
// A pattern of 65535 stops still fits, at positions 0 to 65534.
std::string display(const PatternTooLong& e) {
    if (e.first_trip.empty()) return fmt::format("pattern has {} stops; at most 65535 are supported", e.stops);
    return fmt::format("the pattern of trip '{}' has {} stops; at most 65535 are supported", e.first_trip, e.stops);
}
std::string display(const TooManyPatternStops& e) {
    return fmt::format("timetable would hold {} pattern stops; at most 4294967295 are supported", e.total);
}
std::string display(const TooManyStopTimes& e) {
    return fmt::format("timetable would hold {} stop times; at most 4294967295 are supported", e.total);
}

std::string debug_form(const EmptyPattern&) { return "EmptyPattern"; }
// Doubled braces are fmt's escape for literal ones.
std::string debug_form(const StopOutOfRange& e) {
    return fmt::format("StopOutOfRange {{ stop: {}, stop_count: {} }}", e.stop, e.stop_count);
}
std::string debug_form(const UnknownPattern& e) { return fmt::format("UnknownPattern {{ pattern: {} }}", e.pattern); }
std::string debug_form(const StopTimeCountMismatch& e) {
    return fmt::format("StopTimeCountMismatch {{ source: {}, stop_times: {}, pattern_stops: {} }}", e.source,
                       e.stop_times, e.pattern_stops);
}
std::string debug_form(const NonIncreasingStopTimes& e) {
    return fmt::format("NonIncreasingStopTimes {{ source: {}, position: {} }}", e.source, e.position);
}
// An empty first_trip drops the field altogether instead of showing empty quotes.
std::string debug_form(const PatternTooLong& e) {
    if (e.first_trip.empty()) return fmt::format("PatternTooLong {{ stops: {} }}", e.stops);
    return fmt::format("PatternTooLong {{ stops: {}, first_trip: {} }}", e.stops, debug_quote(e.first_trip));
}
std::string debug_form(const TooManyPatternStops& e) {
    return fmt::format("TooManyPatternStops {{ total: {} }}", e.total);
}
std::string debug_form(const TooManyStopTimes& e) { return fmt::format("TooManyStopTimes {{ total: {} }}", e.total); }

}  // namespace

// The base is initialised before detail_, so the message must be read from the parameter: the
// member does not exist yet.
TimetableError::TimetableError(Detail detail)
    : ValueError(std::visit([](const auto& d) { return display(d); }, detail)), detail_(detail) {}

std::string TimetableError::debug() const {
    return std::visit([](const auto& d) { return debug_form(d); }, detail_);
}

}  // namespace tarnio
