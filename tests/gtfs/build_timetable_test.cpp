/*
 * Exercises build_timetable, which turns a Feed into a timetable, a calendar, a list of
 * quarantined trips and a list of trips whose times were interpolated. The helpers assemble small
 * feeds, and row_of finds a trip in the result again. Trips refer to stops and routes by index,
 * and the result refers back to a trip by its index in feed.trips, called its source. Bad times
 * set a single trip aside, while a stop index out of range or an overlong pattern makes the whole
 * build throw Error.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/caused_error.h"
#include "model/feed.h"
#include "timetable/build_timetable.h"

namespace tarnio::gtfs {
namespace {

using Times = std::vector<StopTime>;

// Times are seconds counted from midnight, so clock(8, 5) is 8 * 3600 + 5 * 60 = 29100.
constexpr std::uint32_t clock(std::uint32_t h, std::uint32_t m, std::uint32_t s = 0) { return h * 3600 + m * 60 + s; }

// A stop time at `stop`; nullopt leaves a time blank.
model::StopTime at(std::uint32_t stop, std::optional<std::uint32_t> arrival, std::optional<std::uint32_t> departure) {
    // The stop index doubles as the sequence number. A trip that visits stop 3 and then stop 1
    // therefore has descending sequence numbers, and the build is still expected to keep the order
    // of the list.
    return model::StopTime{.stop = stop, .arrival_time = arrival, .departure_time = departure, .stop_sequence = stop};
}
// Both times have to be missing for a stop time to count as blank. If just one is missing, it is
// filled from the other and the trip is not listed as interpolated.
model::StopTime blank(std::uint32_t stop) { return at(stop, std::nullopt, std::nullopt); }
model::StopTime timed(std::uint32_t stop, std::uint32_t time) { return at(stop, time, time); }

// A feed with `stops` stops, two routes and a calendar for service "WK".
Feed base_feed(std::size_t stops = 6) {
    Feed feed;
    feed.feed_count = 1;
    // Trips name a stop by its position in this vector, not by its id, so the size passed in also
    // sets the range of valid stop indexes.
    for (std::size_t i = 0; i < stops; ++i) feed.stops.push_back(Stop{.feed = 0, .stop_id = "S" + std::to_string(i)});
    feed.routes = {Route{.feed = 0, .route_id = "R0", .route_type = 3}, Route{.feed = 0, .route_id = "R1", .route_type = 3}};
    // "WK" is the one service with a calendar row. A trip given another service id covers the case
    // of a service without one.
    feed.calendars = {Calendar{.feed = 0, .service_id = "WK", .days = {true, true, true, true, true, false, false},
                               .start_date = make_date(2024, 1, 1), .end_date = make_date(2024, 12, 31)}};
    return feed;
}

Trip trip(std::string id, std::vector<model::StopTime> stop_times, std::uint32_t route = 0, std::string service = "WK") {
    return Trip{.feed = 0, .trip_id = SharedText(std::move(id)), .route = route,
                .service_id = SharedText(std::move(service)), .stop_times = std::move(stop_times)};
}

// The timetable row of the trip whose source is `source`.
Times row_of(const Timetable& timetable, std::uint32_t source) {
    // Refused trips leave no row, so a timetable index need not equal the index in the feed and
    // the row has to be searched for by its source.
    for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
        if (timetable.source_of(TripIdx(t)) == source) {
            const auto row = timetable.trip_stop_times(TripIdx(t));
            // Copied into a vector so that a whole row can be compared with EXPECT_EQ.
            return Times(row.begin(), row.end());
        }
    }
    // An empty result means the trip is not in the timetable. It cannot be confused with a built
    // trip, which has at least two stop times.
    return {};
}

TEST(BuildTimetable, InterpolatesBlanksBetweenAnchors) {
    // A run of blanks shares the gap between the departure before it and the arrival after it. In
    // the second case the gap is 10 seconds over three legs, so the blanks land at 10 / 3 = 3 and
    // 20 / 3 = 6 seconds past 8:00, and the arrival at 7:59 plays no part. In the third case 210
    // to 241 is 31 seconds, which gives 210 + 10 = 220 and 210 + 20 = 230.
    const struct {
        const char* name;
        std::vector<model::StopTime> stop_times;
        // Each pair is arrival, then departure. The wide case has a gap whose multiples, such as 3
        // * 4000000000 = 12000000000, do not fit in 32 bits. The last case shows that times go on
        // counting beyond 86400 instead of starting again at zero.
        Times expected;
    } cases[] = {
        {"two blanks spread evenly",
         {timed(0, clock(8, 0)), blank(1), blank(2), timed(3, clock(8, 3))},
         {{clock(8, 0), clock(8, 0)}, {clock(8, 1), clock(8, 1)}, {clock(8, 2), clock(8, 2)}, {clock(8, 3), clock(8, 3)}}},
        {"rounded down, from the departure to the next arrival",
         {at(0, clock(7, 59), clock(8, 0)), blank(1), blank(2), at(3, clock(8, 0, 10), clock(8, 1))},
         {{clock(7, 59), clock(8, 0)},
          {clock(8, 0, 3), clock(8, 0, 3)},
          {clock(8, 0, 6), clock(8, 0, 6)},
          {clock(8, 0, 10), clock(8, 1)}}},
        {"several runs of blanks, each between its own anchors",
         {timed(0, 100), blank(1), at(2, 200, 210), blank(3), blank(4), timed(5, 241)},
         {{100, 100}, {150, 150}, {200, 210}, {220, 220}, {230, 230}, {241, 241}}},
        {"only an arrival or only a departure",
         {at(0, std::nullopt, 50), at(1, 60, std::nullopt), timed(2, 70)},
         {{50, 50}, {60, 60}, {70, 70}}},
        {"wide gaps are spread in 64-bit arithmetic",
         {timed(0, 0), blank(1), blank(2), blank(3), timed(4, 4000000000u)},
         {{0, 0}, {1000000000u, 1000000000u}, {2000000000u, 2000000000u}, {3000000000u, 3000000000u},
          {4000000000u, 4000000000u}}},
        {"times past midnight", {timed(0, 86000), blank(1), timed(2, 87000)}, {{86000, 86000}, {86500, 86500}, {87000, 87000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed = base_feed();
        // The feed holds a single trip, so its source is 0 in the checks below.
        feed.trips = {trip("T", c.stop_times)};
        const TimetableBuild build = build_timetable(feed);
        EXPECT_TRUE(build.quarantined.empty());
        EXPECT_EQ(row_of(build.timetable, 0), c.expected);
        // Mirrors the rule that a stop time is blank when both times are absent, which keeps the
        // arrival-only and departure-only case out of the interpolated list.
        const bool had_blanks = std::any_of(c.stop_times.begin(), c.stop_times.end(),
                                            [](const auto& s) { return !s.arrival_time && !s.departure_time; });
        EXPECT_EQ(build.interpolated, had_blanks ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{});
    }
}

TEST(BuildTimetable, QuarantinesUnusableTripsWithTheirReasons) {
    Feed feed = base_feed();
    // The position in this list is the source index that the expectations below rely on, from 0
    // for "ok1" to 7 for "ok2". Inserting or moving a trip shifts those numbers.
    feed.trips = {
        trip("ok1", {timed(0, 100), timed(1, 200)}),
        trip("none", {}),
        trip("one", {timed(0, 100)}),
        trip("first-blank", {blank(0), timed(1, 100), timed(2, 200)}),
        trip("last-blank", {timed(0, 100), blank(1), blank(2)}),
        // The blank takes 08:05 (gap 0), then 08:04 comes after it.
        trip("backwards", {timed(0, clock(8, 5)), blank(1), timed(2, clock(8, 4))}),
        trip("dwell-backwards", {at(0, 100, 90), timed(1, 200)}),
        trip("ok2", {timed(0, 300), blank(3), timed(4, 400)}),
    };
    const TimetableBuild build = build_timetable(feed);

    // Refusals come from two stages. Trips 1 to 4 are refused for too few stop times or for a
    // blank without a timed stop on both sides. Trips 5 and 6 are refused while the timetable is
    // assembled, so their text has the "could not assemble timetable" prefix and names the source
    // index instead of the trip id. Position 0 for trip 6 means that the stop's own departure, 90,
    // lies before its arrival, 100.
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1, "trip 'none' has 0 stop time(s); a trip needs at least two"},
        {2, "trip 'one' has 1 stop time(s); a trip needs at least two"},
        {3, "trip 'first-blank' has a stop time without arrival and departure"},
        {4, "trip 'last-blank' has a stop time without arrival and departure"},
        {5, "could not assemble timetable: trip (source 5) has stop times going backwards at position 2"},
        {6, "could not assemble timetable: trip (source 6) has stop times going backwards at position 0"},
    };
    // Fatal on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(build.quarantined.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(build.quarantined[i].trip, expected[i].first);
        EXPECT_EQ(error_chain(build.quarantined[i].reason), expected[i].second);
    }
    // These indexes count quarantined entries, not trips: entries 0, 2 and 4 are trips 1, 3 and 5,
    // one for each kind of reason.
    EXPECT_TRUE(build.quarantined[0].reason.is<Error::TooFewStopTimes>());
    EXPECT_TRUE(build.quarantined[2].reason.is<Error::MissingStopTime>());
    EXPECT_TRUE(build.quarantined[4].reason.is<Error::Timetable>());
    // The backwards trip had been interpolated before the builder refused it.
    EXPECT_EQ(build.interpolated, (std::vector<std::uint32_t>{5, 7}));

    // Eight trips less six refused leaves two. They are numbered without gaps in the timetable,
    // while source_of still gives their places in the feed, 0 and 7.
    ASSERT_EQ(build.timetable.trip_count(), 2u);
    EXPECT_EQ(build.timetable.source_of(TripIdx(0)), 0u);
    EXPECT_EQ(build.timetable.source_of(TripIdx(1)), 7u);
    // The refused trips before it do not disturb this one: its blank lies halfway between 300 and
    // 400.
    EXPECT_EQ(row_of(build.timetable, 7), (Times{{300, 300}, {350, 350}, {400, 400}}));
}

TEST(BuildTimetable, PatternsAreKeyedByRouteAndStopList) {
    Feed feed = base_feed();
    feed.trips = {
        trip("a", {timed(0, 100), timed(1, 200)}, 0),
        trip("b", {timed(0, 300), timed(1, 400)}, 0),  // same route and stops as a
        trip("c", {timed(0, 100), timed(1, 200)}, 1),  // same stops, other route
        trip("d", {timed(1, 100), timed(0, 200)}, 0),  // same stops, other order
    };
    const Timetable timetable = build_timetable(feed).timetable;
    // Four trips give three patterns, since only a and b agree in both route and stop order.
    ASSERT_EQ(timetable.pattern_count(), 3u);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> patterns;
    for (std::uint32_t p = 0; p < timetable.pattern_count(); ++p) {
        std::vector<std::uint32_t> sources;
        // trips_of yields timetable indexes, which source_of turns back into feed indexes so that
        // the expectation can be written in terms of the list above.
        for (std::uint32_t i = 0; i < timetable.trips_of(PatternIdx(p)).size(); ++i)
            sources.push_back(timetable.source_of(timetable.trips_of(PatternIdx(p))[i]));
        patterns.emplace_back(timetable.route_of(PatternIdx(p)), sources);
    }
    // Each entry is a route and the sources of its trips. The order matters too: patterns appear
    // in the order in which their first trips, a, c and d, stand in the feed.
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> expected = {
        {0, {0, 1}}, {1, {2}}, {0, {3}}};
    EXPECT_EQ(patterns, expected);
}

TEST(BuildTimetable, TripsCarryTheirCalendarRow) {
    Feed feed = base_feed();
    feed.trips = {
        trip("a", {timed(0, 100), timed(1, 200)}, 0, "NOCAL"),
        trip("b", {timed(0, 100), timed(1, 200)}, 0, "WK"),
    };
    feed.trips.push_back(trip("c", {timed(0, 100), timed(1, 200)}, 0, "WK"));
    feed.trips.back().feed = 1;  // same service id in another feed is another service
    // Feed indexes start at 0, so using feed 1 calls for a count of two.
    feed.feed_count = 2;
    const TimetableBuild build = build_timetable(feed);
    ASSERT_EQ(build.timetable.trip_count(), 3u);
    // The three services are "NOCAL" and "WK" of feed 0 and "WK" of feed 1.
    ASSERT_EQ(build.calendar.service_count(), 3u);
    // Goes through the source index, so the check does not depend on the order in which the
    // timetable stores its trips.
    for (std::uint32_t t = 0; t < 3; ++t) {
        const std::uint32_t source = build.timetable.source_of(TripIdx(t));
        const Trip& feed_trip = feed.trips[source];
        EXPECT_EQ(build.timetable.service_of(TripIdx(t)), build.calendar.index(feed_trip.feed, feed_trip.service_id));
    }
    // The service without calendar rows has a row that never runs.
    const auto no_calendar = build.calendar.index(0, "NOCAL");
    // Has to hold before the value is dereferenced below.
    ASSERT_TRUE(no_calendar.has_value());
    // The date is a weekday inside the period of "WK", so the negative answer is due to the
    // missing calendar row and not to the choice of day.
    EXPECT_FALSE(build.calendar.runs_on(*no_calendar, make_date(2024, 3, 4)));
}

TEST(BuildTimetable, TimetableStopsAreTheFeedStops) {
    Feed feed = base_feed(4);
    // Visits two of the four stops, in descending order. The timetable must still count all four
    // and keep the feed's indexes 3 and 1, without renumbering the stops in use.
    feed.trips = {trip("a", {timed(3, 100), timed(1, 200)})};
    const Timetable timetable = build_timetable(feed).timetable;
    EXPECT_EQ(timetable.stop_count(), 4u);
    const auto stops = timetable.stops_of(PatternIdx(0));
    EXPECT_EQ(std::vector<StopIdx>(stops.begin(), stops.end()), (std::vector<StopIdx>{StopIdx(3), StopIdx(1)}));
}

TEST(BuildTimetable, BuilderRefusalsOtherThanBackwardsTimesFailTheBuild) {
    Feed feed = base_feed(2);
    // With two stops the valid indexes are 0 and 1. Index 5 is treated as a broken feed, not as a
    // bad trip, so nothing is quarantined and the call throws.
    feed.trips = {trip("a", {timed(0, 100), timed(5, 200)})};
    try {
        build_timetable(feed);
        FAIL() << "a stop beyond the feed's stops was accepted";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is<Error::Timetable>());
        EXPECT_EQ(error_chain(error), "could not assemble timetable: stop index 5 is out of range (2 stops)");
    }
}

TEST(BuildTimetable, APatternTooLongNamesTheTripThatOpensIt) {
    // Two stops visited alternately, 65536 times in all: one stop too many
    // for a pattern. "short" shares no pattern with it and builds first.
    Feed feed = base_feed(2);
    // The time rises by one second at each step and the stop index stays at 0 or 1, so no other
    // rule is broken and the length alone can cause the refusal.
    std::vector<model::StopTime> stop_times;
    for (std::uint32_t i = 0; i < 65536; ++i)
        stop_times.push_back(model::StopTime{.stop = i % 2, .arrival_time = i, .departure_time = i, .stop_sequence = i});
    // The long trip is second on purpose: the message has to name the trip that opens the failing
    // pattern, not simply the first trip of the feed.
    feed.trips = {trip("short", {timed(0, 100), timed(1, 200)}), trip("loop", std::move(stop_times))};
    try {
        build_timetable(feed);
        FAIL() << "a pattern of 65536 stops was accepted";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is<Error::Timetable>());
        EXPECT_EQ(error_chain(error),
                  "could not assemble timetable: the pattern of trip 'loop' has 65536 stops; at most 65535 are "
                  "supported");
    }
}

TEST(BuildTimetable, EmptyFeedGivesAnEmptyTimetable) {
    // A feed without any content is valid input and must not throw.
    const TimetableBuild build = build_timetable(Feed{});
    EXPECT_EQ(build.timetable.stop_count(), 0u);
    EXPECT_EQ(build.timetable.trip_count(), 0u);
    EXPECT_EQ(build.calendar.service_count(), 0u);
    EXPECT_TRUE(build.quarantined.empty());
    EXPECT_TRUE(build.interpolated.empty());
}

}  // namespace
}  // namespace tarnio::gtfs
