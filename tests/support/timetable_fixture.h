#pragma once
// Small helpers for writing timetables in tests.
//
//     const Timetable t = fixture::timetable(4, {
//         {fixture::stops({0, 1, 2}), /*route=*/7, {fixture::row({100, 200, 300})}},
//         {fixture::stops({2, 3}), /*route=*/8, {fixture::row({400, 500}), fixture::row({600, 700})}},
//     });
//
// Trip sources count up from 0 in the order given; services are all 0.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "timetable/builder.h"
#include "timetable/timetable.h"

namespace tarnio::fixture {

inline std::vector<StopIdx> stops(std::initializer_list<std::uint32_t> values) {
    std::vector<StopIdx> result;
    for (std::uint32_t v : values) result.emplace_back(v);
    return result;
}

// A row whose departures equal its arrivals.
inline std::vector<StopTime> row(std::initializer_list<std::uint32_t> times) {
    std::vector<StopTime> result;
    for (std::uint32_t t : times) result.push_back({t, t});
    return result;
}

struct PatternSpec {
    std::vector<StopIdx> stops;
    std::uint32_t route = 0;
    std::vector<std::vector<StopTime>> trips;
};

inline Timetable timetable(std::uint32_t stop_count, const std::vector<PatternSpec>& patterns) {
    TimetableBuilder builder(stop_count);
    std::uint32_t source = 0;
    for (const PatternSpec& spec : patterns) {
        const PatternIdx pattern = builder.add_pattern(spec.stops, spec.route);
        for (const auto& trip : spec.trips) builder.add_trip(pattern, trip, source++, 0);
    }
    return std::move(builder).finish();
}

}  // namespace tarnio::fixture
