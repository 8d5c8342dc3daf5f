/*
 * Answers reads on a timetable kept as flat lists, writes it as a record and reads it back. Offset
 * lists cut the flat lists: the stops of pattern p run from its offset up to that of p + 1, and
 * trips are numbered pattern after pattern, so a trip's row of times is found by arithmetic alone.
 * Reads check only the index they are given and rely on the lists agreeing with each other. For a
 * decoded record that agreement is established by the structural check, which runs before the
 * timetable is handed out.
 */
#include "timetable/timetable.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "codec/offsets.h"
#include "support/errors.h"

namespace tarnio {

// ----------------------------------------------------------------------------
// Reads

void Timetable::throw_pattern_out_of_range(PatternIdx pattern) const {
    throw InternalError(
        fmt::format("internal error: pattern index {} out of range ({} patterns)", pattern, pattern_count()));
}

// The index is unsigned, so the upper bound is the only one to test.
void Timetable::check_trip(TripIdx trip) const {
    if (trip.index() >= trip_count()) [[unlikely]]
        throw InternalError(
            fmt::format("internal error: trip index {} out of range ({} trips)", trip, trip_count()));
}

std::span<const StopIdx> Timetable::stops_of(PatternIdx pattern) const {
    check_pattern(pattern);
    const std::uint32_t begin = pattern_stop_offsets_[pattern.index()];
    // The offset list has one entry more than there are patterns, so the last pattern has an end
    // too. With offsets 0, 3, 5, pattern 1 has the two stops at 3 and 4.
    const std::uint32_t end = pattern_stop_offsets_[pattern.index() + 1];
    return std::span(pattern_stops_).subspan(begin, end - begin);
}

TripRange Timetable::trips_of(PatternIdx pattern) const {
    check_pattern(pattern);
    // The end is exclusive, and it is also the first trip of the next pattern.
    return {pattern_trip_offsets_[pattern.index()], pattern_trip_offsets_[pattern.index() + 1]};
}

std::uint32_t Timetable::route_of(PatternIdx pattern) const {
    check_pattern(pattern);
    return pattern_route_[pattern.index()];
}

// One row per trip, one time per stop. Stop-time offsets have no closing entry, so the length is
// computed: 3 stops and 4 trips give 12 times. The pattern is range-checked by stops_of before it
// is used as a subscript here.
std::span<const StopTime> Timetable::stop_times_of(PatternIdx pattern) const {
    const std::size_t stops = stops_of(pattern).size();
    const std::size_t trips = trips_of(pattern).size();
    return std::span(stop_times_).subspan(pattern_stop_time_offsets_[pattern.index()], stops * trips);
}

PatternIdx Timetable::pattern_of(TripIdx trip) const {
    check_trip(trip);
    return trip_pattern_[trip.index()];
}

std::uint32_t Timetable::source_of(TripIdx trip) const {
    check_trip(trip);
    return trip_source_[trip.index()];
}

std::uint32_t Timetable::service_of(TripIdx trip) const {
    check_trip(trip);
    return trip_service_[trip.index()];
}

std::span<const StopTime> Timetable::trip_stop_times(TripIdx trip) const {
    const PatternIdx pattern = pattern_of(trip);
    const std::size_t stops = stops_of(pattern).size();
    // The trip's rank within its pattern. If the pattern starts at trip 10 and at stop time 30
    // with 3 stops, trip 12 is row 2 and its times start at 36. The subtraction cannot wrap as
    // long as the trip lies in the range of the pattern it names.
    const std::size_t row = trip.value() - pattern_trip_offsets_[pattern.index()];
    return std::span(stop_times_).subspan(pattern_stop_time_offsets_[pattern.index()] + row * stops, stops);
}

// A pattern that visits the stop twice can appear twice, once per position; a stop that no pattern
// visits gives an empty span.
std::span<const PatternStop> Timetable::occurrences_of(StopIdx stop) const {
    if (stop.value() >= stop_count_) [[unlikely]]
        throw InternalError(
            fmt::format("internal error: stop index {} out of range ({} stops)", stop, stop_count_));
    const std::uint32_t begin = stop_pattern_offsets_[stop.index()];
    const std::uint32_t end = stop_pattern_offsets_[stop.index() + 1];
    return std::span(stop_patterns_).subspan(begin, end - begin);
}

// ----------------------------------------------------------------------------
// Record

namespace {

constexpr auto index_value = [](auto index) { return index.value(); };

}  // namespace

// The order of the writes is the record's layout. decode reads the same lists in the same order,
// so a change here needs the matching change there.
void Timetable::encode(codec::Encoder& out) const {
    out.write_u32(stop_count_);
    out.write_values(pattern_stop_offsets_);
    out.write_values(pattern_stops_, index_value);
    out.write_values(pattern_trip_offsets_);
    out.write_values(pattern_stop_time_offsets_);
    // Eight bytes per stop time: two 32-bit values, arrival first.
    out.write_records<8>(stop_times_, [](codec::RecordWriter& w, const StopTime& time) {
        w.put(time.arrival);
        w.put(time.departure);
    });
    out.write_values(trip_pattern_, index_value);
    out.write_values(trip_source_);
    out.write_values(trip_service_);
    out.write_values(pattern_route_);
    out.write_values(stop_pattern_offsets_);
    // Six bytes per occurrence: a 32-bit pattern and a 16-bit position.
    out.write_records<6>(stop_patterns_, [](codec::RecordWriter& w, const PatternStop& occurrence) {
        w.put(occurrence.pattern.value());
        w.put(occurrence.position);
    });
}

Timetable Timetable::decode(codec::Decoder& in) {
    Timetable t;
    t.stop_count_ = in.read_u32();
    t.pattern_stop_offsets_ = in.read_values<std::uint32_t>();
    t.pattern_stops_ = in.read_values_as<std::uint32_t>([](std::uint32_t v) { return StopIdx(v); });
    t.pattern_trip_offsets_ = in.read_values<std::uint32_t>();
    t.pattern_stop_time_offsets_ = in.read_values<std::uint32_t>();
    t.stop_times_ = in.read_records<8>([](codec::RecordReader& r) {
        StopTime time;
        time.arrival = r.get<std::uint32_t>();
        time.departure = r.get<std::uint32_t>();
        return time;
    });
    t.trip_pattern_ = in.read_values_as<std::uint32_t>([](std::uint32_t v) { return PatternIdx(v); });
    t.trip_source_ = in.read_values<std::uint32_t>();
    t.trip_service_ = in.read_values<std::uint32_t>();
    t.pattern_route_ = in.read_values<std::uint32_t>();
    t.stop_pattern_offsets_ = in.read_values<std::uint32_t>();
    t.stop_patterns_ = in.read_records<6>([](codec::RecordReader& r) {
        PatternStop occurrence;
        occurrence.pattern = PatternIdx(r.get<std::uint32_t>());
        occurrence.position = r.get<std::uint16_t>();
        return occurrence;
    });
    // Must come before the timetable is returned, since the reads follow stored offsets without
    // checking them again.
    t.check_structure();
    return t;
}

// ----------------------------------------------------------------------------
// Structural check of a decoded record. Linear in the record's size; it
// guards memory safety of later reads, not the timetable's ordering rules.

namespace {

// Reports bad input as a DecodeError, unlike the InternalError of the reads. It never returns, so
// the cases of the switch below do not fall through.
[[noreturn]] void broken(const std::string& what) {
    throw codec::DecodeError::invalid_data("timetable record is inconsistent: " + what);
}

// Offsets of `entries` values that start at 0, never decrease and end at the
// length of the list they cut.
void check_offsets(std::span<const std::uint32_t> offsets, std::uint64_t entries, std::size_t list_length,
                   const char* name) {
    if (offsets.size() != entries)
        broken(fmt::format("{} has {} entries, expected {}", name, offsets.size(), entries));
    const std::optional<codec::OffsetFault> fault = codec::offset_fault(offsets, list_length);
    if (!fault) return;
    switch (fault->kind) {
        // Each caller expects a count plus one, and the size has already been matched, so the list
        // has at least one entry.
        case codec::OffsetFault::Kind::empty: unreachable("an offset list of at least one entry is empty");
        case codec::OffsetFault::Kind::nonzero_start: broken(fmt::format("{} does not start at 0", name));
        case codec::OffsetFault::Kind::decreasing: broken(fmt::format("{} decreases at entry {}", name, fault->at));
        case codec::OffsetFault::Kind::wrong_end:
            broken(fmt::format("{} ends at {}, expected {}", name, offsets.back(), list_length));
    }
}

}  // namespace

// The order of the checks matters: list sizes and offsets come first, because the loops after them
// subscript through those offsets.
void Timetable::check_structure() const {
    const std::size_t patterns = pattern_route_.size();
    const std::size_t trips = trip_pattern_.size();

    check_offsets(pattern_stop_offsets_, std::uint64_t{patterns} + 1, pattern_stops_.size(), "pattern_stop_offsets");
    check_offsets(pattern_trip_offsets_, std::uint64_t{patterns} + 1, trips, "pattern_trip_offsets");
    // Widened before adding one, since a stop count of 4294967295 would otherwise wrap to 0.
    check_offsets(stop_pattern_offsets_, std::uint64_t{stop_count_} + 1, stop_patterns_.size(),
                  "stop_pattern_offsets");
    if (trip_source_.size() != trips || trip_service_.size() != trips)
        broken("trip_source and trip_service must have one entry per trip");
    if (pattern_stop_time_offsets_.size() != patterns)
        broken("pattern_stop_time_offsets must have one entry per pattern");
    if (stop_patterns_.size() != pattern_stops_.size())
        broken("stop_patterns must list every pattern stop once");

    for (StopIdx stop : pattern_stops_)
        if (stop.value() >= stop_count_) broken(fmt::format("stop index {} is not below {}", stop, stop_count_));

    // Cannot wrap in 64 bits: the stops per pattern are capped before they are multiplied, and
    // trip offsets are 32-bit values.
    std::uint64_t stop_time_total = 0;
    for (std::size_t p = 0; p < patterns; ++p) {
        const std::uint64_t stops = pattern_stop_offsets_[p + 1] - pattern_stop_offsets_[p];
        const std::uint64_t first_trip = pattern_trip_offsets_[p], end_trip = pattern_trip_offsets_[p + 1];
        // The upper limit keeps every position below NO_POSITION: 65535 stops use positions 0 to
        // 65534.
        if (stops == 0 || stops > MAX_PATTERN_STOPS)
            broken(fmt::format("pattern {} has {} stops", p, stops));
        if (first_trip == end_trip) broken(fmt::format("pattern {} has no trips", p));
        // The trip ranges cover all trips without gaps, so this visits each trip once and proves
        // both directions of the trip-to-pattern link agree.
        for (std::uint64_t t = first_trip; t < end_trip; ++t)
            if (trip_pattern_[t].index() != p) broken(fmt::format("trip {} is not listed under its pattern", t));
        // Rows must be packed without gaps: if pattern 0 has 3 stops and 4 trips, pattern 1 must
        // start at 12.
        if (pattern_stop_time_offsets_[p] != stop_time_total)
            broken(fmt::format("stop times of pattern {} do not follow those of the pattern before", p));
        stop_time_total += stops * (end_trip - first_trip);
    }
    // Closes the last pattern's block, which no following offset bounds.
    if (stop_time_total != stop_times_.size())
        broken(fmt::format("{} stop times stored, patterns need {}", stop_times_.size(), stop_time_total));

    for (std::uint32_t stop = 0; stop < stop_count_; ++stop) {
        for (std::uint32_t i = stop_pattern_offsets_[stop]; i < stop_pattern_offsets_[stop + 1]; ++i) {
            const PatternStop occurrence = stop_patterns_[i];
            const std::size_t p = occurrence.pattern.index();
            // The tests run left to right and each guards the next: the pattern must exist before
            // its offsets are read, and the position must lie within it before the stop there is
            // looked up.
            if (p >= patterns || occurrence.position >= pattern_stop_offsets_[p + 1] - pattern_stop_offsets_[p] ||
                pattern_stops_[pattern_stop_offsets_[p] + occurrence.position].value() != stop)
                broken(fmt::format("occurrence {} of stop {} does not point at that stop", i, stop));
        }
    }
}

}  // namespace tarnio
