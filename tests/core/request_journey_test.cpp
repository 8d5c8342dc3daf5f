/*
 * Checks the helpers of requests and journeys and the router interface on values built by hand.
 * The request tests set exclusion masks and service lists, then ask about indexes inside and past
 * them; the journey tests shift previous-day times and count and name legs; the last test calls a
 * router that finds nothing through a reference to its base.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "journey/journey.h"
#include "routers/router/request.h"
#include "routers/router/router.h"

namespace tarnio {
namespace {

TEST(Request, MissingExclusionsAndAllFalseMasksExcludeNothing) {
    Request without;
    Request all_false;
    // Each mask has four entries while the loop below asks up to index 5, so 4 and 5 also cover
    // reads past the end, which must exclude nothing.
    all_false.exclusions = std::make_shared<const Exclusions>(
        Exclusions{std::vector<bool>(4, false), std::vector<bool>(4, false), std::vector<bool>(4, false)});
    for (const Request* request : {&without, &all_false}) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            EXPECT_FALSE(request->excludes_stop(StopIdx(i)));
            EXPECT_FALSE(request->excludes_trip(TripIdx(i)));
            EXPECT_FALSE(request->excludes_route(i));
        }
    }
}

TEST(Request, MasksAndServiceListsEndWhereTheyEnd) {
    Request request;
    // Stop 1 excluded; a mask two entries long says nothing about stop 2 on.
    request.exclusions = std::make_shared<const Exclusions>(Exclusions{{false, true}, {true}, {false, false, true}});
    request.services_today = {true, false};
    request.services_previous_day = {false, true};

    EXPECT_FALSE(request.excludes_stop(StopIdx(0)));
    EXPECT_TRUE(request.excludes_stop(StopIdx(1)));
    EXPECT_FALSE(request.excludes_stop(StopIdx(2)));
    EXPECT_TRUE(request.excludes_trip(TripIdx(0)));
    EXPECT_FALSE(request.excludes_trip(TripIdx(1)));
    EXPECT_TRUE(request.excludes_route(2));
    EXPECT_FALSE(request.excludes_route(3));

    EXPECT_TRUE(request.runs_today(0));
    // Index 2 lies past the two entries of today's list, and a service that is not listed does not
    // run.
    EXPECT_FALSE(request.runs_today(2));
    EXPECT_TRUE(request.runs_previous_day(1));
    EXPECT_FALSE(request.runs_previous_day(9));
    EXPECT_TRUE(request.any_previous_day_service());
    // A list that is there but holds only false counts as no service, so its length alone does not
    // decide.
    request.services_previous_day = {false, false};
    EXPECT_FALSE(request.any_previous_day_service());
}

TEST(Request, MaxRidesIsComputedWide) {
    Request request;
    EXPECT_EQ(request.max_rides(), 1u);
    // 255 transfers make 256 rides, a sum that eight bits would wrap to 0.
    request.max_transfers = 255;
    EXPECT_EQ(request.max_rides(), 256u);
}

TEST(Journey, PreviousDayTimesMoveIntoTheQueryClock) {
    // 90600 seconds less a day of 86400 leave 4200, which is 01:10 on the query's clock.
    EXPECT_EQ(previous_day_in_query_clock(25 * 3600 + 10 * 60), 4200u);
    EXPECT_EQ(previous_day_in_query_clock(DAY_SECONDS), 0u);
    EXPECT_EQ(previous_day_in_query_clock(3600), 0u);  // never below 0
}

TEST(Journey, RidesAndLegTypes) {
    const Journey journey{
        {leg::Access{StopIdx(0), 100, 160}, leg::Ride{0, 2, TripIdx(4), StopIdx(0), StopIdx(3), 200, 500},
         leg::Transfer{StopIdx(3), StopIdx(5), 500, 560},
         leg::Ride{1, 3, TripIdx(9), StopIdx(5), StopIdx(7), 600, 900}, leg::Egress{StopIdx(7), 900, 960}},
        100,
        960};
    EXPECT_EQ(journey.rides(), 2u);
    std::vector<std::string_view> types;
    for (const Leg& leg : journey.legs) types.push_back(leg_type_name(leg));
    EXPECT_EQ(types, (std::vector<std::string_view>{"access", "transit", "transfer", "transit", "egress"}));
}

// The interface is usable as a base; routers are stateless values.
struct NoJourneys final : TransitRouter {
    std::vector<Journey> route(const Timetable&, const Transfers&, const Request&) const override { return {}; }
};

TEST(TransitRouter, RoutesThroughTheInterface) {
    const NoJourneys router;
    const TransitRouter& base = router;
    EXPECT_TRUE(base.route(Timetable{}, Transfers::empty(0), Request{}).empty());
}

}  // namespace
}  // namespace tarnio
