#pragma once
// The trips a frontier label boards at one stop of a pattern: per day slot
// (the date's services, then the previous day's on a clock 86400 seconds
// ahead), the earliest active trip it catches and, when asked, every later
// active trip of the pattern, until one leaves after the pass's latest
// arrival.
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "routers/router/request.h"
#include "routers/time_sums.h"
#include "support/errors.h"
#include "timetable/timetable.h"

namespace tarnio::fare_frontier {

// Which day slots have any running service at all.
struct RunningDays {
    bool today = false;
    bool previous_day = false;
    explicit RunningDays(const Request& request);
};

// The stops, trips and stop times of one pattern as a scan along it reads
// them, looked up once per scan rather than once per boarder.
class PatternScan {
public:
    PatternScan(const Timetable& timetable, PatternIdx pattern)
        : stops_(timetable.stops_of(pattern)),
          block_(timetable.stop_times_of(pattern)),
          trip_service_(timetable.trip_service()),
          trips_(timetable.trips_of(pattern)),
          route_(timetable.route_of(pattern)) {}

    std::size_t width() const noexcept { return stops_.size(); }
    StopIdx stop(std::size_t position) const noexcept { return stops_[position]; }
    TripRange trips() const noexcept { return trips_; }
    std::uint32_t route() const noexcept { return route_; }
    std::uint32_t service(std::uint32_t trip) const noexcept { return trip_service_[trip]; }
    const StopTime& stop_time(std::uint32_t trip, std::size_t position) const noexcept {
        return block_[(trip - trips_.first) * width() + position];
    }
    // The trip's arrival at the position on the date's clock (0 rather
    // than before midnight).
    std::uint32_t arrival(TripIdx trip, std::size_t position, std::uint32_t day_offset) const noexcept {
        return floored_difference(stop_time(trip.value(), position).arrival, day_offset);
    }
    // The first trip that departs at the position at or after `time` (the
    // end of the trips when none does); trips keep their order at every
    // stop, so departures ascend. When the last trip leaves before `time`
    // (as most do for the previous day's slot), none does.
    std::uint32_t first_departing(std::size_t position, std::uint32_t time) const noexcept {
        std::uint32_t low = trips_.first;
        std::uint32_t high = trips_.end;
        if (low == high || stop_time(high - 1, position).departure < time) return high;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (stop_time(middle, position).departure < time)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

private:
    std::span<const StopIdx> stops_;
    std::span<const StopTime> block_;
    std::span<const std::uint32_t> trip_service_;
    TripRange trips_;
    std::uint32_t route_;
};

// visit(trip, day_offset, boarding_time, first) for each trip tried, in
// order; `first` marks the earliest one of its slot, the earliest active
// trip that departs no earlier than the label arrives. A trip that the
// exclusions list or whose service does not run in the slot is skipped.
// A visit that returns a bool ends the slot's trips by returning false.
template <class Visit>
void for_each_boarding(const PatternScan& along, const Request& request, const RunningDays& days,
                       StopPosition position, std::uint32_t arrival, std::uint32_t max_arrival, bool every_later,
                       Visit&& visit) {
    require(position < along.width(), "stop position outside its pattern");
    if (request.excludes_route(along.route())) return;
    const std::uint32_t end = along.trips().end;
    for (const std::uint32_t offset : {0u, PREVIOUS_DAY_OFFSET}) {
        const bool today = offset == 0;
        if (!(today ? days.today : days.previous_day)) continue;
        const std::optional<std::uint32_t> earliest = arrival_sum(arrival, offset);
        if (!earliest) continue;
        // Every trip before the first active one is skipped below, and
        // departures only grow, so the slot ends at the same trip as when
        // the search started from the first active one.
        bool first = true;
        for (std::uint32_t t = along.first_departing(position, *earliest); t < end; ++t) {
            const std::uint32_t boarding = floored_difference(along.stop_time(t, position).departure, offset);
            if (boarding > max_arrival) break;
            const std::uint32_t service = along.service(t);
            const bool runs = today ? request.runs_today(service) : request.runs_previous_day(service);
            if (!runs || request.excludes_trip(TripIdx(t))) continue;
            if constexpr (std::is_same_v<decltype(visit(TripIdx(t), offset, boarding, true)), bool>) {
                if (!visit(TripIdx(t), offset, boarding, first)) break;
            } else {
                visit(TripIdx(t), offset, boarding, first);
            }
            if (!every_later) break;
            first = false;
        }
    }
}

template <class Visit>
void for_each_boarding(const Timetable& timetable, const Request& request, const RunningDays& days,
                       PatternIdx pattern, StopPosition position, std::uint32_t arrival, std::uint32_t max_arrival,
                       bool every_later, Visit&& visit) {
    for_each_boarding(PatternScan(timetable, pattern), request, days, position, arrival, max_arrival, every_later,
                      std::forward<Visit>(visit));
}

}  // namespace tarnio::fare_frontier
