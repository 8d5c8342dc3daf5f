#pragma once
// The trips a frontier label boards at one stop of a pattern: per day slot
// (the date's services, then the previous day's on a clock 86400 seconds
// ahead), the earliest active trip it catches and, when asked, every later
// active trip of the pattern, until one leaves after the pass's latest
// arrival.
#include <cstdint>
#include <span>
#include <type_traits>

#include "routers/raptor/search.h"
#include "routers/router/request.h"
#include "routers/time_sums.h"
#include "timetable/timetable.h"

namespace tarnio::fare_frontier {

// Which day slots have any running service at all.
struct RunningDays {
    bool today = false;
    bool previous_day = false;
    explicit RunningDays(const Request& request);
};

// The stops and stop times of one pattern as a scan along it reads them.
class PatternScan {
public:
    PatternScan(const Timetable& timetable, PatternIdx pattern)
        : stops_(timetable.stops_of(pattern)),
          block_(timetable.stop_times_of(pattern)),
          first_trip_(timetable.trips_of(pattern).first) {}

    std::size_t width() const noexcept { return stops_.size(); }
    StopIdx stop(std::size_t position) const noexcept { return stops_[position]; }
    // The trip's arrival at the position on the date's clock (0 rather
    // than before midnight).
    std::uint32_t arrival(TripIdx trip, std::size_t position, std::uint32_t day_offset) const noexcept {
        return floored_difference(block_[(trip.value() - first_trip_) * width() + position].arrival, day_offset);
    }

private:
    std::span<const StopIdx> stops_;
    std::span<const StopTime> block_;
    std::uint32_t first_trip_;
};

// visit(trip, day_offset, boarding_time, first) for each trip tried, in
// order; `first` marks the earliest one of its slot. A trip that the
// exclusions list or whose service does not run in the slot is skipped.
// A visit that returns a bool ends the slot's trips by returning false.
template <class Visit>
void for_each_boarding(const Timetable& timetable, const Request& request, const RunningDays& days,
                       PatternIdx pattern, StopPosition position, std::uint32_t arrival, std::uint32_t max_arrival,
                       bool every_later, Visit&& visit) {
    const TripRange trips = timetable.trips_of(pattern);
    const std::size_t width = timetable.stops_of(pattern).size();
    const auto block = timetable.stop_times_of(pattern);
    const auto services = timetable.trip_service();
    for (const std::uint32_t offset : {0u, PREVIOUS_DAY_OFFSET}) {
        const bool today = offset == 0;
        if (!(today ? days.today : days.previous_day)) continue;
        const std::optional<std::uint32_t> earliest = arrival_sum(arrival, offset);
        if (!earliest) continue;
        const auto& mask = today ? request.services_today : request.services_previous_day;
        const std::optional<TripIdx> first = raptor::search::earliest_active_trip(
            timetable, mask, request.exclusions.get(), pattern, position, *earliest);
        if (!first) continue;
        const std::uint32_t end = every_later ? trips.end : first->value() + 1;
        for (std::uint32_t t = first->value(); t < end; ++t) {
            const std::uint32_t departure = block[(t - trips.first) * width + position].departure;
            const std::uint32_t boarding = floored_difference(departure, offset);
            if (boarding > max_arrival) break;
            const std::uint32_t service = services[t];
            const bool runs = today ? request.runs_today(service) : request.runs_previous_day(service);
            if (!runs || request.excludes_trip(TripIdx(t))) continue;
            if constexpr (std::is_same_v<decltype(visit(TripIdx(t), offset, boarding, true)), bool>) {
                if (!visit(TripIdx(t), offset, boarding, t == first->value())) break;
            } else {
                visit(TripIdx(t), offset, boarding, t == first->value());
            }
        }
    }
}

}  // namespace tarnio::fare_frontier
