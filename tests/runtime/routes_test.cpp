// The pieces of the single-route queries that need no interpreter: the
// walking-only journey's clock, the arrive-by state each stop keeps, and
// where a direct walk stands among a coordinate query's journeys.
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/routes/journey_records.h"
#include "runtime/routes/route_requests.h"
#include "support/errors.h"
#include "walking_network_fixture.h"

namespace tarnio::routes {
namespace {

using reverse::search::StopState;

// The largest clock value means unreachable, so the latest arrival a journey can have is TOP - 1.
constexpr std::uint32_t TOP = std::numeric_limits<std::uint32_t>::max();

RoutePoints same_point() {
    const graph::LatLon at{network::testing::STREET_LATITUDE, network::testing::street_longitude(0.5)};
    return RoutePoints{at, at, {}, {}};
}

TEST(WalkJourneyRecord, ArrivesBeforeTheTopOfTheClock) {
    const network::TransportNetwork net = network::testing::street_network_fixture();
    // TOP - 300 + 299 is TOP - 1, the last arrival allowed. One more second throws, as checked
    // below.
    const JourneyRecord near_top = walk_journey_record(net, TOP - 300, 299, same_point(), false, 600.0);
    EXPECT_EQ(near_top.departure, TOP - 300);
    EXPECT_EQ(near_top.arrival, TOP - 1);
    ASSERT_EQ(near_top.legs.size(), 1u);
    EXPECT_EQ(near_top.legs[0].arrival, TOP - 1);
    EXPECT_EQ(near_top.rides, 0u);
    // The false in the call above asks for no shape, so the leg has no geometry.
    EXPECT_FALSE(near_top.legs[0].geometry);
    EXPECT_EQ(walk_journey_record(net, 100, 600, same_point(), false, 1.0).arrival, 700u);
    // The top reads as unreachable: a walk ending there or past it is no
    // journey, and the callers never make one (walk_departure).
    EXPECT_THROW(walk_journey_record(net, TOP - 300, 300, same_point(), false, 600.0), InternalError);
    // In 32 bits this sum would wrap round to 299 and look like a valid early arrival, so the
    // bound has to be checked without wrapping.
    EXPECT_THROW(walk_journey_record(net, TOP - 300, 600, same_point(), false, 600.0), InternalError);
    // Moving an existing walk in time is held to the same bound.
    EXPECT_THROW(retimed_walk(near_top, TOP, 0), InternalError);
}

TEST(WalkDeparture, NoneWhenTheWalkWouldArriveOnTheTopOfTheClock) {
    struct Case {
        std::uint32_t seconds;
        std::uint32_t clock;
        bool arrive_by;
        std::optional<std::uint32_t> departure;
    };
    // A forward walk keeps its clock as departure if the arrival stays below TOP: 714 s from TOP -
    // 715 arrives at TOP - 1, while from TOP - 714 it would arrive on TOP. Arrive-by subtracts:
    // 714 s before 714 leaves at 0, and before 713 it would have to leave below zero. A clock of
    // TOP gives none in either direction, even for a walk of 0 s.
    const std::vector<Case> cases{
        {714, 28800, false, 28800},         {714, 28800, true, 28800 - 714},
        {714, TOP - 715, false, TOP - 715}, {714, TOP - 714, false, std::nullopt},
        {714, TOP - 1, false, std::nullopt}, {0, TOP - 1, false, TOP - 1},
        {0, TOP, false, std::nullopt},      {714, TOP - 1, true, TOP - 715},
        {714, TOP, true, std::nullopt},     {0, TOP, true, std::nullopt},
        {714, 713, true, std::nullopt},     {714, 714, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s at " << c.clock << (c.arrive_by ? " arrive-by" : ""));
        EXPECT_EQ(walk_departure(c.seconds, c.clock, c.arrive_by), c.departure);
    }
}

TEST(WalkJourneyRecord, SamePointDrawsTwoEqualVerticesAndNoStreetEdges) {
    const network::TransportNetwork net = network::testing::street_network_fixture();
    const JourneyRecord record = walk_journey_record(net, 100, 0, same_point(), true, 0.0);
    const LegRecord& walk = record.legs.at(0);
    // A walk of no length still gets a shape and a street record when they are asked for. They are
    // present with no edges and zero metres, not left unset.
    ASSERT_TRUE(walk.geometry && walk.street);
    EXPECT_EQ(walk.geometry->size(), 41u);
    EXPECT_TRUE(walk.street->edges.empty());
    EXPECT_EQ(walk.street->meters, 0.0);
}

// In an arrive-by request the departure field holds the deadline.
Request deadline_request(std::uint32_t deadline) {
    Request request;
    request.departure = deadline;
    return request;
}

TEST(BestReverseTimes, LaterTimeThenFewerRoundsThenEarlierArrival) {
    // Stop 0: equal times; the two-round state arrives earlier but the
    // one-round state wins. Stop 1: equal times and rounds; the earlier
    // arrival wins. Stop 2: the later time wins whatever its rounds.
    const std::vector<std::vector<StopState>> states{
        {{2, 1000, 1500}, {1, 1000, 1900}, {3, 1000, 1200}},
        {{1, 1000, 1900}, {1, 1000, 1700}},
        {{1, 900, 1000}, {3, 950, 1800}},
        {},
    };
    const std::vector<std::optional<std::uint32_t>> times = best_reverse_times(states, {}, deadline_request(2000));
    // The time is the winning state's arrival less its departure: 1900 - 1000, 1700 - 1000 and
    // 1800 - 950. It is not the shortest on offer, as the three-round state of stop 0 would give
    // 200. A stop without states has no time.
    EXPECT_EQ(times, (std::vector<std::optional<std::uint32_t>>{900, 700, 850, std::nullopt}));
}

TEST(BestReverseTimes, DirectWalksCompeteUnlessTooLongOrExcluded) {
    const std::vector<std::vector<StopState>> states{{{1, 1900, 1950}}, {}, {{1, 1000, 1100}}, {}};
    Request request = deadline_request(2000);
    auto exclusions = std::make_shared<Exclusions>();
    // The flags are indexed by stop, so stop 3 is excluded. Its walk of 0 s would otherwise win.
    exclusions->stops = {false, false, false, true};
    request.exclusions = exclusions;
    const std::vector<StopWalk> walks{{StopIdx(0), 50}, {StopIdx(1), 0}, {StopIdx(2), 2500}, {StopIdx(3), 0},
                                      {StopIdx(2), 900}};
    // Stop 0: the walk leaves at 1950, later than the ride's 1900. Stop 2:
    // 2500 s does not fit before the deadline; 900 s leaves at 1100.
    EXPECT_EQ(best_reverse_times(states, walks, request),
              (std::vector<std::optional<std::uint32_t>>{50, 0, 900, std::nullopt}));
}

Journey journey_of(std::uint32_t departure, std::uint32_t arrival, bool with_ride) {
    Journey j;
    j.departure = departure;
    j.arrival = arrival;
    // The ride is left at its defaults, since these tests need only its presence in the legs.
    if (with_ride) j.legs.push_back(leg::Ride{});
    return j;
}

std::vector<std::uint32_t> departures_of(const std::vector<const Journey*>& kept) {
    std::vector<std::uint32_t> out;
    for (const Journey* j : kept) out.push_back(j->departure);
    return out;
}

TEST(DropWalkDominated, ForwardDropsJourneysAsLongAsTheWalk) {
    // Against a walk of 300 s these journeys last 300, 299 and 390 s, so just the middle one is
    // shorter and stays.
    const std::vector<Journey> journeys{journey_of(100, 400, true), journey_of(100, 399, true),
                                        journey_of(110, 500, true)};
    const DirectWalk walk{300, 250.0};
    EXPECT_EQ(departures_of(drop_walk_dominated(journeys, walk, 100, false, false)),
              (std::vector<std::uint32_t>{100}));
    // The result points into the caller's vector and holds no copies, so that vector has to
    // outlive it.
    EXPECT_EQ(drop_walk_dominated(journeys, walk, 100, false, false).front(), &journeys[1]);
    EXPECT_EQ(drop_walk_dominated(journeys, std::nullopt, std::nullopt, false, false).size(), 3u);
}

TEST(DropWalkDominated, ArriveByDropsJourneysLeavingNoLaterThanTheWalk) {
    // The walk would leave at 700. Leaving at 800 is later and stays, leaving at exactly 700 is a
    // tie and goes, and 699 goes too, although it arrives earlier.
    const std::vector<Journey> journeys{journey_of(800, 1000, true), journey_of(700, 1000, true),
                                        journey_of(699, 950, true)};
    const DirectWalk walk{300, 250.0};
    EXPECT_EQ(departures_of(drop_walk_dominated(journeys, walk, 700, false, true)), (std::vector<std::uint32_t>{800}));
    // Without a departure for the walk there is nothing to compare with, so the journeys stay.
    EXPECT_EQ(drop_walk_dominated(journeys, walk, std::nullopt, false, true).size(), 3u);
    // The first flag marks a window query, in which this step drops nothing.
    EXPECT_EQ(drop_walk_dominated(journeys, walk, 700, true, true).size(), 3u);
}

// Returns the departures in order and sets walks to tell which items are the walking journey. The
// flags are cleared first, so one vector serves several calls.
std::vector<std::uint32_t> item_departures(const std::vector<RouteItem>& items, std::vector<bool>& walks) {
    std::vector<std::uint32_t> out;
    walks.clear();
    for (const RouteItem& item : items) {
        const bool walk = std::holds_alternative<WalkOnly>(item);
        walks.push_back(walk);
        out.push_back(walk ? std::get<WalkOnly>(item).departure : std::get<const Journey*>(item)->departure);
    }
    return out;
}

TEST(RouteItems, TheWalkingJourneyTakesItsPlace) {
    const std::vector<Journey> journeys{journey_of(900, 1000, true), journey_of(800, 990, true)};
    const std::vector<const Journey*> kept{&journeys[0], &journeys[1]};
    const DirectWalk walk{300, 250.0};
    std::vector<bool> walks;
    // Forward: first.
    EXPECT_EQ(item_departures(route_items(kept, {}, walk, 500, false, false), walks),
              (std::vector<std::uint32_t>{500, 900, 800}));
    EXPECT_EQ(walks, (std::vector<bool>{true, false, false}));
    // Arrive-by: before the first journey leaving no later than it.
    EXPECT_EQ(item_departures(route_items(kept, {}, walk, 850, false, true), walks),
              (std::vector<std::uint32_t>{900, 850, 800}));
    // No journey leaves at or before 700, so the walk goes to the end of the list.
    EXPECT_EQ(item_departures(route_items(kept, {}, walk, 700, false, true), walks),
              (std::vector<std::uint32_t>{900, 800, 700}));
    // No walk departure (a deadline below the walk): the journeys alone.
    EXPECT_EQ(route_items(kept, {}, walk, std::nullopt, false, true).size(), 2u);
    // A ride-free journey suppresses the walking one.
    const std::vector<Journey> ride_free{journey_of(500, 700, false)};
    const std::vector<const Journey*> kept_free{&ride_free[0]};
    // The journey from 500 to 700 has no ride leg, so adding the walk would list walking twice.
    EXPECT_EQ(route_items(kept_free, {}, walk, 500, false, false).size(), 1u);
}

TEST(RouteItems, ArriveByWindowMergesTheProfilesWalks) {
    const std::vector<Journey> journeys{journey_of(900, 1000, true), journey_of(800, 990, true)};
    const std::vector<const Journey*> kept{&journeys[0], &journeys[1]};
    // The pairs are departure and arrival, latest departure first, and each lasts the 300 s of the
    // direct walk.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> walk_only{{950, 1250}, {900, 1200}, {700, 1000}};
    std::vector<bool> walks;
    // Both lists run from late to early, and at the tie of 900 the walk comes before the ride. The
    // walk departure of 700 is passed as well but adds no second item beside the pair that leaves
    // then.
    EXPECT_EQ(item_departures(route_items(kept, walk_only, DirectWalk{300, 1.0}, 700, true, true), walks),
              (std::vector<std::uint32_t>{950, 900, 900, 800, 700}));
    EXPECT_EQ(walks, (std::vector<bool>{true, true, false, false, true}));
    const auto both = route_items(kept, walk_only, DirectWalk{300, 1.0}, 700, true, true);
    EXPECT_EQ(std::get<WalkOnly>(both[0]).seconds, 300u);
    // Without a direct walk the pairs are left out and just the two journeys remain.
    EXPECT_EQ(route_items(kept, walk_only, std::nullopt, std::nullopt, true, true).size(), 2u);
}

}  // namespace
}  // namespace tarnio::routes
