/*
 * Checks the journeys a routing search returns, leg by leg on small hand-built networks and in
 * summary on random ones. A fixture or network spec gives the timetable and footpaths and a
 * request spec gives the request; one call then answers for a single departure, another for a
 * whole departure window, and a third for earliest arrivals at the stops. The small helpers build
 * expected legs from clock strings. The last test routes the window's candidate departures one at
 * a time, latest first, and requires the merged result to equal the window search.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/matrices.h"
#include "routers/raptor/search.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using raptor::matrices::departure_candidates;
using raptor::search::Search;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::RequestSpec;
namespace fixtures = routing_kit::fixtures;

// Stands for "no arrival yet" in the brute force, so a first real arrival compares as smaller, and
// is the saturated departure in the candidates test.
constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

leg::Access access(std::uint32_t stop, const char* departure, const char* arrival) {
    return {StopIdx(stop), clock(departure), clock(arrival)};
}
// The source is the trip's number in declaration order, and network.trip turns it into the
// timetable's index, so expectations need not assume the two agree. Board and alight are positions
// along the trip, not stops: the second ride of the crossing test runs from position 0 to 2, which
// are stops 3 and 5.
leg::Ride ride(const Network& network, std::uint32_t source, StopPosition board, StopPosition alight,
               std::uint32_t board_stop, std::uint32_t alight_stop, const char* departure, const char* arrival) {
    return {board, alight, network.trip(source), StopIdx(board_stop), StopIdx(alight_stop), clock(departure),
            clock(arrival)};
}
leg::Transfer walk(std::uint32_t from, std::uint32_t to, const char* departure, const char* arrival) {
    return {StopIdx(from), StopIdx(to), clock(departure), clock(arrival)};
}
leg::Egress egress(std::uint32_t stop, const char* at_stop, const char* arrival) {
    return {StopIdx(stop), clock(at_stop), clock(arrival)};
}

// The request leaves at 07:55 and walks 120 s, so the passenger is at stop 0 at 07:57; the last
// ride ends at 08:35 and 60 s of egress give 08:36. The journey's departure is the start of the
// access walk, not the first boarding at 08:00.
TEST(RaptorProfile, CrossingLinesGiveOneJourneyWithItsLegs) {
    const Network network = fixtures::crossing();
    const Request request = RequestSpec().from(0, 120).to(5, 60).at("07:55").build();
    const auto journeys = Raptor().route(network.timetable, network.transfers, request);
    // A fatal assertion, because the next line indexes the first journey.
    ASSERT_EQ(journeys.size(), 1u);
    const Journey& j = journeys[0];
    EXPECT_EQ(j.departure, clock("07:55"));
    EXPECT_EQ(j.arrival, clock("08:36"));
    // Waiting has no leg of its own: it shows as the gap between 07:57 and 08:00, and again
    // between 08:12 and 08:15.
    const std::vector<Leg> expected = {
        access(0, "07:55", "07:57"),
        ride(network, 0, 0, 1, 0, 1, "08:00", "08:10"),
        walk(1, 3, "08:10", "08:12"),
        ride(network, 1, 0, 2, 3, 5, "08:15", "08:35"),
        egress(5, "08:35", "08:36"),
    };
    EXPECT_EQ(j.legs, expected);
}

TEST(RaptorProfile, TiesKeepTheLaterDepartureThenTheSmallerTokens) {
    const Network network = fixtures::tie_at_stop();
    const Request request = RequestSpec().from(0).from(1).to(3).at("08:00").transfers(0).build();

    // One departure: both routes leave the origin at 08:00 and reach stop 3
    // at 09:00; the ride on trip 0 is the smaller token.
    const auto single = Raptor().route(network.timetable, network.transfers, request);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].legs, (std::vector<Leg>{access(0, "08:00", "08:00"),
                                                ride(network, 0, 0, 2, 0, 3, "08:00", "09:00"),
                                                egress(3, "09:00", "09:00")}));

    // A window: route B can be caught leaving at 08:10, which beats the
    // 08:00 journey arriving at the same time.
    const auto window = Raptor::route_range(network.timetable, network.transfers, request, 15 * 60);
    // The 15-minute window reaches past 08:10. The 08:00 journey has the same arrival and number
    // of rides but leaves earlier, so it is dropped and one journey remains.
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].departure, clock("08:10"));
    EXPECT_EQ(window[0].legs, (std::vector<Leg>{access(1, "08:10", "08:10"),
                                                ride(network, 1, 0, 1, 1, 3, "08:10", "09:00"),
                                                egress(3, "09:00", "09:00")}));
}

TEST(RaptorProfile, ARideBeatsAnEqualRideThenWalk) {
    // Stop 2 is reached at 08:20 by riding straight there and by riding to
    // 1 and walking: the plain ride token sorts first.
    for (const bool transitive : {true, false}) {
        routing_kit::NetworkSpec net(3);
        net.line({0, 1, 2}, {"08:00", "08:15", "08:20"});
        // Riding to stop 1 by 08:15 and walking 300 s also gives 08:20, an exact tie with staying
        // on board.
        net.footpath(1, 2, 300);
        const Network network = net.build(transitive);
        const Request request = RequestSpec().from(0).to(2).at("08:00").build();
        const auto journeys = Raptor().route(network.timetable, network.transfers, request);
        ASSERT_EQ(journeys.size(), 1u) << transitive;
        // Three legs are access, ride and egress; the variant with the walk would have four, so
        // the count tells the two apart.
        EXPECT_EQ(journeys[0].legs.size(), 3u) << transitive;
    }
}

TEST(RaptorProfile, AFootpathSourceImprovedByAWalkStillWalksOnFromItsRide) {
    // Line B reaches 2 at 08:20, line A reaches 1 at 08:10 and the walk 1->2
    // reaches 2 at 08:11; 3 is one walk from 2 but not from 1. One footpath
    // per round: 3 is reached at 08:21 by riding B and walking, in whichever
    // order the two sources are relaxed, and never by two walks in a row.
    for (const bool b_first : {true, false}) {
        routing_kit::NetworkSpec net(4);
        const auto declare_a = [&] { return net.line({0, 1}, {"08:00", "08:10"}); };
        const auto declare_b = [&] { return net.line({0, 2}, {"08:00", "08:20"}); };
        // The comma expression declares line A first and yields line B's number, so b names line B
        // in both orders.
        const std::uint32_t b = b_first ? declare_b() : (declare_a(), declare_b());
        if (b_first) declare_a();
        net.footpath(1, 2, 60);
        net.footpath(2, 3, 60);
        // The set is flagged transitive although it has no direct footpath from 1 to 3. Chaining
        // both walks after line A would show up as an arrival at 08:12 instead of 08:21.
        const Network network = net.build(true);
        const Request request = RequestSpec().from(0).to(3).at("08:00").transfers(0).build();
        const auto journeys = Raptor().route(network.timetable, network.transfers, request);
        ASSERT_EQ(journeys.size(), 1u) << b_first;
        EXPECT_EQ(routing_kit::journey_problem(network, journeys[0]), "") << b_first;
        EXPECT_EQ(journeys[0].legs, (std::vector<Leg>{access(0, "08:00", "08:00"),
                                                      ride(network, b, 0, 1, 0, 2, "08:00", "08:20"),
                                                      walk(2, 3, "08:20", "08:21"), egress(3, "08:21", "08:21")}))
            << b_first;
    }
}

TEST(RaptorProfile, ParetoOverRidesAndDepartures) {
    // Stop 0 -> 3: a direct slow trip (09:00) and a faster two-ride path
    // (08:55) from the same departure, plus a later direct trip.
    routing_kit::NetworkSpec net(4);
    net.line({0, 3}, {"08:05", "09:00"});
    net.line({0, 1}, {"08:05", "08:20"});
    net.line({1, 3}, {"08:25", "08:55"});
    net.line({0, 2, 3}, {"08:10", "08:30", "09:00"});  // ties with 1 ride, later
    const Network network = net.build();
    const Request request = RequestSpec().from(0).to(3).at("08:00").build();
    // The window covers departures at 08:05 and 08:10. Leaving at 08:10 gives 09:00 with one ride;
    // leaving at 08:05 is worth keeping only for 08:55, which costs a second ride.
    const auto journeys = Raptor::route_range(network.timetable, network.transfers, request, 20 * 60);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>> got;
    for (const Journey& j : journeys) got.emplace_back(j.departure, j.arrival, j.rides());
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>> expected = {
        {clock("08:05"), clock("08:55"), 2},  // one ride at 09:00 is beaten by the 08:10 departure
        {clock("08:10"), clock("09:00"), 1},
    };
    EXPECT_EQ(got, expected);
}

TEST(RaptorProfile, EgressChoiceAndUnreportedRoundZero) {
    // Stop 3 is reached at 08:30 and stop 2 at 08:20, so walks of 5 and 15 minutes both end at
    // 08:35.
    const Network network = fixtures::line();
    // Two egress entries giving 08:35: the first in the list supplies the leg.
    const Request two_egress = RequestSpec().from(0).to(3, 5 * 60).to(2, 15 * 60).at("08:00").build();
    const auto journeys = Raptor().route(network.timetable, network.transfers, two_egress);
    ASSERT_EQ(journeys.size(), 1u);
    EXPECT_EQ(std::get<leg::Egress>(journeys[0].legs.back()).stop, StopIdx(3));

    // Without a destination the egress list is empty, and the result is an empty list of journeys
    // rather than an error.
    const Request no_egress = RequestSpec().from(0).at("08:00").build();
    EXPECT_TRUE(Raptor().route(network.timetable, network.transfers, no_egress).empty());
    // Reaching the destination by the access walk alone is not a journey.
    const Request walk_only = RequestSpec().from(3).to(3).at("08:00").build();
    EXPECT_TRUE(Raptor().route(network.timetable, network.transfers, walk_only).empty());
}

TEST(RaptorProfile, PreviousDayRideShowsTheQueryDayClock) {
    routing_kit::NetworkSpec net(3);
    net.line({0, 1, 2}, {"23:50", "24:20", "25:10"}, 1);
    const Network network = net.build();
    // Today runs service 0 only and yesterday runs service 1, so the trip can be boarded only as a
    // previous-day ride.
    const Request request = RequestSpec().from(1).to(2).at("00:10").today({true}).yesterday({false, true}).build();
    const auto journeys = Raptor().route(network.timetable, network.transfers, request);
    ASSERT_EQ(journeys.size(), 1u);
    const auto& r = std::get<leg::Ride>(journeys[0].legs[1]);
    // Times past midnight lose 24 hours: 24:20 becomes 00:20, or 1200 s, and 25:10 becomes 01:10,
    // or 4200 s.
    EXPECT_EQ(r.departure, 1200u);
    EXPECT_EQ(r.arrival, 4200u);
}

TEST(RaptorProfile, OneToAllReportsBestsIncludingTheAccessWalk) {
    const Network network = fixtures::crossing();
    // The 60 s walk reaches stop 0 at 08:01, a minute too late for its trip, so stops 1 to 3 stay
    // without a value.
    const Request request = RequestSpec().from(0, 60).from(4, 0).at("08:00").transfers(0).build();
    const auto row = Raptor::one_to_all(network.timetable, network.transfers, request);
    // Stop 0 is reached by its walk only (the 08:00 trip has left); stop 4
    // is an access stop whose line leaves at 08:25 toward 5.
    const std::vector<std::optional<std::uint32_t>> expected = {
        clock("08:01"), std::nullopt, std::nullopt, std::nullopt, clock("08:00"), clock("08:35")};
    EXPECT_EQ(row, expected);
}

TEST(DepartureCandidates, WindowBoundsServicesAndLastPositions) {
    routing_kit::NetworkSpec net(3);
    net.line({0, 1}, {"08:10", "08:20"}, 0);      // today only
    net.line({0, 2}, {"32:05", "32:30"}, 1);      // both days: 32:05 and 08:05
    // If the last stop counted as a boarding, 08:12 less the 60 s walk would add an 08:11
    // candidate.
    net.line({2, 0}, {"08:07", "08:12"}, 0);      // serves 0 only at its last stop
    const Network network = net.build();
    Request request = RequestSpec().from(0, 60).at("08:00").today({true, true}).yesterday({false, true}).build();

    EXPECT_TRUE(departure_candidates(network.timetable, request, 0).empty());
    // Candidates come latest first: the window's last second, then boardings at 08:10 and 08:05
    // less the 60 s access walk. The 08:05 is yesterday's 32:05 trip less 24 hours.
    const std::vector<std::uint32_t> expected = {clock("08:29:59"), clock("08:09"), clock("08:04")};
    EXPECT_EQ(departure_candidates(network.timetable, request, 30 * 60), expected);

    // The window's end no longer fits 32 bits. Wrapped around, MAX - 10 + 3600 would be 3589; the
    // expected list holds the saturated value instead.
    request.departure = MAX - 10;
    EXPECT_EQ(departure_candidates(network.timetable, request, 3600), std::vector<std::uint32_t>{MAX});
}

// ---------------------------------------------------------------------------
// Profiles on random networks against brute force.

using Triple = std::tuple<std::uint32_t, std::uint32_t, std::size_t>;

// Departures must come latest first. A journey is kept only if it arrives strictly earlier than
// those already kept with as many rides or fewer, so on a tie the later departure stays.
std::vector<Triple> brute_force_profile(const Network& network, const Request& request,
                                        const std::vector<std::uint32_t>& departures) {
    // Entry h is the earliest arrival kept so far with at most h rides; the extra entry lets the
    // maximum number of rides be an index.
    std::vector<std::uint32_t> best(request.max_rides() + 1, MAX);
    std::vector<Triple> kept;
    for (const std::uint32_t d : departures) {
        Request at = request;
        at.departure = d;
        for (const Journey& j : Raptor().route(network.timetable, network.transfers, at)) {
            const std::size_t rides = j.rides();
            if (j.arrival >= best[rides]) continue;
            // An arrival with few rides also bounds the larger counts. After 09:00 with one ride,
            // a two-ride journey must arrive before 09:00 to be kept.
            for (std::size_t h = rides; h < best.size(); ++h) best[h] = std::min(best[h], j.arrival);
            kept.emplace_back(j.departure, j.arrival, rides);
        }
    }
    // Journeys were gathered latest departure first, while the window search returns them by
    // ascending departure, then rides; the vectors are compared in order.
    std::stable_sort(kept.begin(), kept.end(), [](const Triple& a, const Triple& b) {
        return std::tie(std::get<0>(a), std::get<2>(a)) < std::tie(std::get<0>(b), std::get<2>(b));
    });
    return kept;
}

TEST(RaptorProfile, WindowProfileEqualsBruteForceOverCandidates) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        routing_kit::RandomOptions options;
        // Even seeds use closed, transitive footpaths and multiples of three add exclusions, so
        // any six consecutive seeds cover all four combinations.
        options.transitive = seed % 2 == 0;
        options.closed_footpaths = options.transitive;
        options.exclusions = seed % 3 == 0;
        auto c = routing_kit::random_case(seed, options);
        const std::uint32_t stops = c.network.timetable.stop_count();
        // Both entries can name the same stop, namely when six times the seed is a multiple of the
        // stop count; that stop is then listed with walks of 60 s and 0 s.
        c.request.egress = {{StopIdx(static_cast<std::uint32_t>(seed % stops)), 60},
                            {StopIdx(static_cast<std::uint32_t>((seed * 7) % stops)), 0}};
        const std::uint32_t window = 45 * 60;
        // Taken after the egress is replaced and with the same window as the range search, so both
        // sides answer the same request.
        const auto candidates = departure_candidates(c.network.timetable, c.request, window);
        const auto journeys = Raptor::route_range(c.network.timetable, c.network.transfers, c.request, window);

        std::vector<Triple> got;
        for (const Journey& j : journeys) {
            got.emplace_back(j.departure, j.arrival, j.rides());
            // The triples compared below carry no legs, so each journey's legs are checked here.
            ASSERT_EQ(routing_kit::journey_problem(c.network, j), "") << "seed " << seed;
        }
        ASSERT_EQ(got, brute_force_profile(c.network, c.request, candidates)) << "seed " << seed;
        ASSERT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Triple& a, const Triple& b) {
            return std::tie(std::get<0>(a), std::get<2>(a)) < std::tie(std::get<0>(b), std::get<2>(b));
        })) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tarnio
