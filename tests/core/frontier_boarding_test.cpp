/*
 * Compares the boardings that for_each_boarding reports with a list worked out trip by trip in
 * plain loops, over thousands of random timetables and requests. random_case draws the input from
 * a seed, reference builds the expected list, and the test collects what the callback is handed,
 * once with a callback that returns nothing and once with one that can end a day slot. The lists
 * are compared in order, so the sequence of slots and trips counts too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "routers/fare_frontier/boarding.h"
#include "routers/raptor/search.h"
#include "timetable/builder.h"

namespace tarnio {
namespace {

// trip, day offset, boarding time, first of its slot
using Boarding = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, bool>;

struct Case {
    Timetable timetable;
    Request request;
    PatternIdx pattern;
    StopPosition position = 0;
    std::uint32_t arrival = 0;
    std::uint32_t max_arrival = 0;
    bool every_later = false;
    std::uint32_t last_trip = 0;  // a visit that can stop ends its slot after this trip
};

// The length is drawn as well, from zero up to size, so a mask can end before the last service or
// trip. Entries that exist are true about two times in three.
std::vector<bool> random_mask(std::mt19937& rng, std::size_t size) {
    std::vector<bool> mask(std::uniform_int_distribution<std::size_t>(0, size)(rng));
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = rng() % 3 != 0;
    return mask;
}

// Two patterns of three stops on routes 0 and 1, their trips in
// departure order with many equal departures, on three services; times
// around midnight so that both day slots board.
Case random_case(std::uint32_t seed) {
    // The order of the draws fixes which case a seed gives, so a draw added in the middle changes
    // what follows it.
    std::mt19937 rng(seed);
    TimetableBuilder builder(4);
    const std::uint32_t service_count = 3;
    std::uint32_t source = 0;
    for (std::uint32_t route = 0; route < 2; ++route) {
        const std::vector<StopIdx> stops{StopIdx(route), StopIdx(2), StopIdx(3)};
        const PatternIdx pattern = builder.add_pattern(stops, route);
        std::vector<std::uint32_t> starts(std::uniform_int_distribution<std::size_t>(1, 12)(rng));
        // Multiples of 60 from 78,000 to 102,000, on both sides of 86,400.
        for (std::uint32_t& start : starts) start = 60 * std::uniform_int_distribution<std::uint32_t>(1300, 1700)(rng);
        std::sort(starts.begin(), starts.end());
        for (const std::uint32_t start : starts) {
            const std::vector<StopTime> times{{start, start}, {start + 300, start + 360}, {start + 900, start + 900}};
            builder.add_trip(pattern, times, source++, rng() % service_count);
        }
    }
    Case c{std::move(builder).finish(), {}, PatternIdx(rng() % 2)};
    c.request.services_today = random_mask(rng, service_count);
    c.request.services_previous_day = random_mask(rng, service_count);
    if (rng() % 2 == 0) {
        Exclusions exclusions;
        exclusions.trips = random_mask(rng, c.timetable.trip_count());
        // Only the length of the first mask is kept; redrawing the entries excludes about one trip
        // in four.
        for (std::size_t i = 0; i < exclusions.trips.size(); ++i) exclusions.trips[i] = rng() % 4 == 0;
        exclusions.routes = {false, rng() % 4 == 0};
        c.request.exclusions = std::make_shared<const Exclusions>(std::move(exclusions));
    }
    // Position 2 is left out because it is the last stop, with nothing left to ride.
    c.position = static_cast<StopPosition>(rng() % 2);
    const std::uint32_t times[] = {0, 10'000, 78'000, 86'400, 90'000, 100'000, UNREACHED - 50'000, UNREACHED};
    c.arrival = rng() % 4 == 0 ? times[rng() % 8] : 60 * std::uniform_int_distribution<std::uint32_t>(0, 1800)(rng);
    c.max_arrival = rng() % 4 == 0 ? UNREACHED : c.arrival + std::uniform_int_distribution<std::uint32_t>(0, 40'000)(rng);
    c.every_later = rng() % 3 != 0;
    // Can equal the trip count, which no trip index reaches; such a visit could stop but never
    // does.
    c.last_trip = static_cast<std::uint32_t>(rng() % (c.timetable.trip_count() + 1));
    return c;
}

// Per day slot, RAPTOR's earliest active trip, then the later trips in
// order, each checked on its own.
std::vector<Boarding> reference(const Case& c, bool can_stop) {
    std::vector<Boarding> seen;
    const fare_frontier::RunningDays days(c.request);
    const TripRange trips = c.timetable.trips_of(c.pattern);
    for (const std::uint32_t offset : {0u, PREVIOUS_DAY_OFFSET}) {
        const bool today = offset == 0;
        if (!(today ? days.today : days.previous_day)) continue;
        // The offset is added to search on the slot's own clock and taken off the departure again
        // below. A slot whose sum has no value is skipped.
        const std::optional<std::uint32_t> earliest = arrival_sum(c.arrival, offset);
        if (!earliest) continue;
        const auto& mask = today ? c.request.services_today : c.request.services_previous_day;
        const std::optional<TripIdx> first = raptor::search::earliest_active_trip(
            c.timetable, mask, c.request.exclusions.get(), c.pattern, c.position, *earliest);
        if (!first) continue;
        for (std::uint32_t t = first->value(); t < (c.every_later ? trips.end : first->value() + 1); ++t) {
            const std::uint32_t boarding =
                floored_difference(c.timetable.trip_stop_times(TripIdx(t))[c.position].departure, offset);
            // Trips are in departure order, so the first one too late ends the slot, even if it
            // does not run.
            if (boarding > c.max_arrival) break;
            const std::uint32_t service = c.timetable.service_of(TripIdx(t));
            if (!(today ? c.request.runs_today(service) : c.request.runs_previous_day(service))) continue;
            if (c.request.excludes_trip(TripIdx(t))) continue;
            seen.emplace_back(t, offset, boarding, t == first->value());
            // Tested after recording, so the trip that ends the slot is itself in the list. Only
            // the inner loop is left; the other day slot is still visited.
            if (can_stop && t >= c.last_trip) break;
        }
    }
    return seen;
}

TEST(FrontierBoarding, TriesTheTripsTheEarliestActiveTripAndItsSuccessorsGive) {
    std::size_t boarded = 0;
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        const Case c = random_case(seed);
        const fare_frontier::RunningDays days(c.request);
        for (const bool can_stop : {false, true}) {
            std::vector<Boarding> seen;
            const auto record = [&](TripIdx trip, std::uint32_t offset, std::uint32_t boarding, bool first) {
                seen.emplace_back(trip.value(), offset, boarding, first);
            };
            if (can_stop)
                fare_frontier::for_each_boarding(c.timetable, c.request, days, c.pattern, c.position, c.arrival,
                                                 c.max_arrival, c.every_later,
                                                 [&](TripIdx trip, std::uint32_t offset, std::uint32_t boarding,
                                                     bool first) {
                                                     record(trip, offset, boarding, first);
                                                     // Mirrors the stop in reference: with last_trip 3,
                                                     // trip 2 returns true and the slot goes on, trip 3
                                                     // returns false and ends it.
                                                     return trip.value() < c.last_trip;
                                                 });
            else
                fare_frontier::for_each_boarding(c.timetable, c.request, days, c.pattern, c.position, c.arrival,
                                                 c.max_arrival, c.every_later, record);
            ASSERT_EQ(seen, reference(c, can_stop)) << "seed " << seed << (can_stop ? " stopping" : "");
            boarded += seen.size();
        }
    }
    // Two empty lists are equal too, so this makes sure the random cases really board trips.
    EXPECT_GT(boarded, 2000u);
}

TEST(FrontierBoarding, APositionOutsideThePatternIsAnInternalError) {
    const Case c = random_case(1);
    const fare_frontier::RunningDays days(c.request);
    // The patterns built here have positions 0 to 2, so 3 is the first one past the end, whatever
    // the seed draws.
    EXPECT_THROW(fare_frontier::for_each_boarding(c.timetable, c.request, days, c.pattern, 3, 0, UNREACHED, true,
                                                  [](TripIdx, std::uint32_t, std::uint32_t, bool) {}),
                 InternalError);
}

}  // namespace
}  // namespace tarnio
