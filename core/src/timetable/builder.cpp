#include "timetable/builder.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace tarnio {
namespace {

constexpr std::uint64_t MAX_TOTAL = std::numeric_limits<std::uint32_t>::max();

// The first position whose times go backwards: a departure before its own
// arrival, or an arrival before the departure of the position before.
std::optional<std::size_t> first_backwards_position(std::span<const StopTime> row) {
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (row[j].departure < row[j].arrival) return j;
        if (j > 0 && row[j].arrival < row[j - 1].departure) return j;
    }
    return std::nullopt;
}

}  // namespace

std::span<const StopIdx> TimetableBuilder::stops_of(std::size_t pattern) const {
    const std::uint32_t begin = pattern_stop_offsets_[pattern];
    return std::span(pattern_stops_).subspan(begin, pattern_stop_offsets_[pattern + 1] - begin);
}

std::span<const StopTime> TimetableBuilder::row_of(const BuilderTrip& trip) const {
    return std::span(stop_times_).subspan(trip.first, stops_of(trip.pattern.index()).size());
}

// The order of trips within a builder pattern: departure at the first stop,
// then the rows position by position, arrival before departure.
bool TimetableBuilder::departs_before(const BuilderTrip& a, const BuilderTrip& b) const {
    if (a.pattern != b.pattern) return a.pattern < b.pattern;
    const std::span<const StopTime> row_a = row_of(a);
    const std::span<const StopTime> row_b = row_of(b);
    if (row_a[0].departure != row_b[0].departure) return row_a[0].departure < row_b[0].departure;
    const std::size_t shared = std::min(row_a.size(), row_b.size());
    for (std::size_t j = 0; j < shared; ++j) {
        if (row_a[j].arrival != row_b[j].arrival) return row_a[j].arrival < row_b[j].arrival;
        if (row_a[j].departure != row_b[j].departure) return row_a[j].departure < row_b[j].departure;
    }
    return false;
}

// Whether `later` can follow `earlier` in one pattern without overtaking it
// anywhere.
bool TimetableBuilder::never_overtakes(const BuilderTrip& earlier, const BuilderTrip& later) const {
    const std::span<const StopTime> first = row_of(earlier);
    const std::span<const StopTime> second = row_of(later);
    for (std::size_t j = 0; j < second.size(); ++j)
        if (second[j].arrival < first[j].arrival || second[j].departure < first[j].departure) return false;
    return true;
}

// Splits one builder pattern's sorted trips (indices into trips_) into
// non-overtaking groups: each trip joins the first group whose latest trip
// it never overtakes, or opens a new group.
std::vector<std::vector<std::uint32_t>> TimetableBuilder::split_without_overtaking(
    std::span<const std::uint32_t> sorted) const {
    std::vector<std::vector<std::uint32_t>> groups;
    for (const std::uint32_t trip : sorted) {
        auto fits = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::uint32_t>& group) {
            return never_overtakes(trips_[group.back()], trips_[trip]);
        });
        if (fits == groups.end())
            groups.push_back({trip});
        else
            fits->push_back(trip);
    }
    return groups;
}

void TimetableBuilder::reserve(std::size_t trips, std::size_t stop_times) {
    trips_.reserve(trips);
    stop_times_.reserve(stop_times);
}

PatternIdx TimetableBuilder::add_pattern(std::span<const StopIdx> stops, std::uint32_t route) {
    using namespace timetable_error;
    if (stops.empty()) throw TimetableError(EmptyPattern{});
    if (stops.size() > MAX_PATTERN_STOPS) throw TimetableError(PatternTooLong{stops.size(), {}});
    for (StopIdx stop : stops)
        if (stop.value() >= stop_count_) throw TimetableError(StopOutOfRange{stop.value(), stop_count_});
    const std::uint64_t total = std::uint64_t{pattern_stops_.size()} + stops.size();
    if (total > MAX_TOTAL) throw TimetableError(TooManyPatternStops{total});

    // Fewer patterns than pattern stops, so the index fits in u32.
    const PatternIdx index(static_cast<std::uint32_t>(pattern_route_.size()));
    pattern_stops_.insert(pattern_stops_.end(), stops.begin(), stops.end());
    pattern_stop_offsets_.push_back(static_cast<std::uint32_t>(total));
    pattern_route_.push_back(route);
    return index;
}

void TimetableBuilder::add_trip(PatternIdx pattern, const std::vector<StopTime>& stop_times, std::uint32_t source,
                                std::uint32_t service) {
    using namespace timetable_error;
    if (pattern.index() >= pattern_count()) throw TimetableError(UnknownPattern{pattern.value()});
    const std::size_t pattern_stops = stops_of(pattern.index()).size();
    if (stop_times.size() != pattern_stops)
        throw TimetableError(StopTimeCountMismatch{source, stop_times.size(), pattern_stops});
    if (auto position = first_backwards_position(stop_times))
        throw TimetableError(NonIncreasingStopTimes{source, *position});
    const std::uint64_t total = stop_time_total_ + stop_times.size();
    if (total > MAX_TOTAL) throw TimetableError(TooManyStopTimes{total});

    // The total fits in u32, so the row's start does too.
    trips_.push_back(BuilderTrip{static_cast<std::uint32_t>(stop_times_.size()), pattern, source, service});
    stop_times_.insert(stop_times_.end(), stop_times.begin(), stop_times.end());
    stop_time_total_ = total;
}

Timetable TimetableBuilder::finish() && {
    // Every trip has a stop time and their total fits in u32: so do the
    // trip indices.
    std::vector<std::uint32_t> order(trips_.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return departs_before(trips_[a], trips_[b]); });

    Timetable t;
    t.stop_count_ = stop_count_;
    t.stop_times_.reserve(stop_time_total_);
    t.trip_pattern_.reserve(trips_.size());
    t.trip_source_.reserve(trips_.size());
    t.trip_service_.reserve(trips_.size());

    // All totals below are bounded by the stop-time total checked in add_trip.
    std::uint64_t stop_time_offset = 0;
    auto add_group = [&](std::size_t builder_pattern, std::span<const std::uint32_t> group) {
        const auto stops = stops_of(builder_pattern);
        const PatternIdx pattern(static_cast<std::uint32_t>(t.pattern_route_.size()));
        t.pattern_stops_.insert(t.pattern_stops_.end(), stops.begin(), stops.end());
        t.pattern_stop_offsets_.push_back(static_cast<std::uint32_t>(t.pattern_stops_.size()));
        t.pattern_route_.push_back(pattern_route_[builder_pattern]);
        t.pattern_trip_offsets_.push_back(static_cast<std::uint32_t>(t.pattern_trip_offsets_.back() + group.size()));
        t.pattern_stop_time_offsets_.push_back(static_cast<std::uint32_t>(stop_time_offset));
        stop_time_offset += std::uint64_t{stops.size()} * group.size();
        for (const std::uint32_t trip_index : group) {
            const BuilderTrip& trip = trips_[trip_index];
            const std::span<const StopTime> row = row_of(trip);
            t.stop_times_.insert(t.stop_times_.end(), row.begin(), row.end());
            t.trip_pattern_.push_back(pattern);
            t.trip_source_.push_back(trip.source);
            t.trip_service_.push_back(trip.service);
        }
    };

    // The sorted order keeps each builder pattern's trips together.
    for (std::size_t begin = 0; begin < order.size();) {
        const PatternIdx builder_pattern = trips_[order[begin]].pattern;
        std::size_t end = begin;
        while (end < order.size() && trips_[order[end]].pattern == builder_pattern) ++end;
        const auto groups = split_without_overtaking(std::span(order).subspan(begin, end - begin));
        for (const auto& group : groups) add_group(builder_pattern.index(), group);
        begin = end;
    }

    // Occurrence index by counting: prefix sums of per-stop counts, then each
    // (pattern, position) written at its stop's next free slot.
    t.stop_pattern_offsets_.assign(std::size_t{stop_count_} + 1, 0);
    for (StopIdx stop : t.pattern_stops_) ++t.stop_pattern_offsets_[stop.index() + 1];
    std::partial_sum(t.stop_pattern_offsets_.begin(), t.stop_pattern_offsets_.end(), t.stop_pattern_offsets_.begin());
    std::vector<std::uint32_t> next_slot(t.stop_pattern_offsets_.begin(), t.stop_pattern_offsets_.end() - 1);
    t.stop_patterns_.resize(t.pattern_stops_.size());
    for (std::uint32_t p = 0; p < t.pattern_route_.size(); ++p) {
        const auto stops = t.stops_of(PatternIdx(p));
        for (std::size_t position = 0; position < stops.size(); ++position)
            t.stop_patterns_[next_slot[stops[position].index()]++] =
                PatternStop{PatternIdx(p), static_cast<StopPosition>(position)};
    }
    return t;
}

}  // namespace tarnio
