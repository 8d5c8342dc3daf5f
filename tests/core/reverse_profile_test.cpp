#include <algorithm>
#include <atomic>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <tuple>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "routers/raptor/matrices.h"
#include "routers/reverse/mark_sweep.h"
#include "routers/reverse/profile.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using reverse::search::AccessProfile;
using reverse::search::Candidate;
using reverse::search::StopState;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::RequestSpec;
namespace fixtures = routing_kit::fixtures;
namespace rs = reverse::search;

TEST(ArriveByProfile, MarkCandidatesKeepsDeparturesNoLaterOneBeatsWithAsFewRides) {
    const struct {
        const char* name;
        std::vector<Candidate> in;
        std::vector<Candidate> out;
    } cases[] = {
        {"same departure and rides: the earlier arrival stays", {{500, 1, 900}, {500, 1, 800}}, {{500, 1, 800}}},
        {"one more ride departing later is kept", {{500, 1, 900}, {600, 2, 950}}, {{600, 2, 950}, {500, 1, 900}}},
        {"more rides departing no later are dropped", {{500, 1, 900}, {500, 2, 850}, {400, 3, 800}},
         {{500, 1, 900}}},
        {"fewer rides departing earlier are kept, whatever the arrival", {{600, 2, 700}, {500, 1, 990}},
         {{600, 2, 700}, {500, 1, 990}}},
        {"a walk-only candidate is beaten by nothing later with rides", {{300, 0, 1000}, {600, 1, 700}},
         {{600, 1, 700}, {300, 0, 1000}}},
        {"nothing in, nothing out", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rs::mark_candidates(c.in), c.out) << c.name;
}

// The filter by its definition: sorted in candidate order, a candidate
// stays unless one kept before it has no more rides.
std::vector<Candidate> naive_mark_candidates(std::vector<Candidate> candidates) {
    std::sort(candidates.begin(), candidates.end(), rs::candidate_before);
    std::vector<Candidate> kept;
    for (const Candidate& candidate : candidates) {
        const bool beaten = std::any_of(kept.begin(), kept.end(),
                                        [&](const Candidate& k) { return k.rounds <= candidate.rounds; });
        if (!beaten) kept.push_back(candidate);
    }
    return kept;
}

TEST(ArriveByProfile, MarkCandidatesMatchTheFilterByDefinitionOnRandomLists) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 500; ++trial) {
        // Few distinct values, so ties of departure, rides and arrival abound.
        std::uniform_int_distribution<std::uint32_t> departure(0, 6), rounds(0, 4), arrival(0, 5), length(0, 12);
        std::vector<Candidate> candidates(length(random));
        for (Candidate& c : candidates) c = {departure(random), rounds(random), 100 + arrival(random)};
        ASSERT_EQ(rs::mark_candidates(candidates), naive_mark_candidates(candidates)) << "trial " << trial;
    }
}

TEST(ArriveByProfile, ProfileStatesSweepAscendingMarks) {
    const std::vector<StopState> states = {{1, 100, 500}, {1, 90, 400}, {1, 100, 480}, {2, 120, 450}};
    const std::vector<std::uint32_t> marks = {399, 400, 450, 479, 480, 500};
    const std::vector<std::vector<StopState>> expected = {
        {},                                // nothing arrives by 399
        {{1, 90, 400}},                    // arriving exactly at the mark counts
        {{1, 90, 400}, {2, 120, 450}},     // one group per round, rounds ascending
        {{1, 90, 400}, {2, 120, 450}},     // 480 is a second late for 479
        {{1, 100, 480}, {2, 120, 450}},    // a later time wins
        {{1, 100, 480}, {2, 120, 450}},    // an equal time keeps the earlier arrival
    };
    EXPECT_EQ(rs::reverse_profile_states(states, marks), expected);
    const std::vector<std::uint32_t> descending = {500, 400};
    EXPECT_THROW(rs::reverse_profile_states(states, descending), InternalError);
}

TEST(ArriveByProfile, UnionListsEachCandidateOnceWithWalkOnlyOnes) {
    const std::vector<std::uint32_t> marks = {600, 660};
    const std::vector<AccessProfile> accesses = {
        {10, {{{1, 300, 590}}, {{1, 300, 590}, {2, 400, 650}}}},
        {500, {{{1, 300, 590}}, {}}},  // time below the walk: no candidate
    };
    const std::vector<Candidate> expected = {{390, 2, 650}, {290, 1, 590}, {160, 0, 660}, {100, 0, 600}};
    EXPECT_EQ(rs::profile_union(accesses, marks, true, 500), expected);
    const std::vector<Candidate> without_walk = {{390, 2, 650}, {290, 1, 590}};
    EXPECT_EQ(rs::profile_union(accesses, marks, false, 500), without_walk);
    EXPECT_EQ(rs::profile_union(accesses, marks, true, 700), without_walk) << "the walk fits before no mark";
    const std::vector<AccessProfile> short_profile = {{10, {{}}}};
    EXPECT_THROW(rs::profile_union(short_profile, marks, false, 0), InternalError);
}

// Swept mark by mark, random access entries (few distinct values, so ties
// of time, rounds and arrival abound; times below a walk now and then)
// give the union of their listed profile states, with and without a
// direct walk; the sweeps are reused from trial to trial, more entries
// than before and fewer.
TEST(ArriveByProfile, SweptUnionIsTheUnionOfTheListedStates) {
    std::mt19937 random(23);
    std::vector<rs::MarkSweep> sweeps;
    for (int trial = 0; trial < 500; ++trial) {
        std::uniform_int_distribution<std::uint32_t> time(0, 8), rounds(1, 4), arrival(0, 9), length(0, 8),
            entries(0, 4), walk(0, 3);
        std::vector<std::uint32_t> marks;
        for (std::uint32_t mark = 100; mark < 110; ++mark)
            if (random() % 3 != 0) marks.push_back(mark);
        std::vector<std::vector<StopState>> states(entries(random));
        std::vector<rs::AccessStates> swept;
        std::vector<AccessProfile> listed;
        for (auto& entry : states) {
            entry.resize(length(random));
            for (StopState& state : entry)
                state = {static_cast<std::uint16_t>(rounds(random)), 20 + time(random), 100 + arrival(random)};
            const std::uint32_t seconds = walk(random) * 7;
            swept.push_back({seconds, entry});
            listed.push_back({seconds, rs::reverse_profile_states(entry, marks)});
        }
        for (const bool direct : {false, true})
            ASSERT_EQ(rs::swept_profile_union(swept, marks, direct, 90, sweeps),
                      rs::profile_union(listed, marks, direct, 90))
                << "trial " << trial;
    }
}

TEST(ArriveByProfile, ReverseRouteReplaysTheLatestDepartures) {
    const Network crossing = fixtures::crossing();
    const ReversedTransfers reversed = ReversedTransfers::build(crossing.transfers);
    const Request request = RequestSpec().from(0, 120).to(5, 60).at("09:00").build();
    const auto journeys = rs::reverse_route(crossing.timetable, crossing.transfers, reversed, request);
    ASSERT_EQ(journeys.size(), 1u);
    EXPECT_EQ(journeys[0].departure, clock("07:58"));
    EXPECT_EQ(journeys[0].arrival, clock("08:36"));
    EXPECT_EQ(journeys[0].rides(), 2u);
    EXPECT_EQ(routing_kit::journey_problem(crossing, journeys[0]), "");

    // Line 0 -> 1 -> 2 -> 3 at 08:00 and 08:30: an access walk longer than
    // the time at the stop gives no candidate.
    const Network line = fixtures::line();
    const ReversedTransfers line_reversed = ReversedTransfers::build(line.transfers);
    const auto walk_of = [&](std::uint32_t walk) {
        return rs::reverse_route(line.timetable, line.transfers, line_reversed,
                                 RequestSpec().from(0, walk).to(3).at("09:30").build());
    };
    const auto exact = walk_of(clock("08:30"));
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].departure, 0u);
    EXPECT_EQ(exact[0].arrival, clock("09:00"));
    EXPECT_TRUE(walk_of(clock("08:30") + 1).empty());
}

TEST(ArriveByProfile, ReplayKeepsOnlyTheMatchingJourney) {
    const Network line = fixtures::line();
    const Request request = RequestSpec().from(0).to(3).at("09:30").build();
    const struct {
        const char* name;
        Candidate candidate;
        bool replayed;
    } cases[] = {
        {"matching arrival and rides", {clock("08:00"), 1, clock("08:30")}, true},
        {"the forward journey arrives earlier", {clock("08:00"), 1, clock("09:00")}, false},
        {"the forward journey has other rides", {clock("08:00"), 2, clock("08:30")}, false},
    };
    for (const auto& c : cases) {
        const auto journeys = rs::replay(line.timetable, line.transfers, request, std::vector{c.candidate});
        ASSERT_EQ(journeys.size(), c.replayed ? 1u : 0u) << c.name;
        if (c.replayed) {
            EXPECT_EQ(journeys[0].departure, c.candidate.departure) << c.name;
        }
    }
}

TEST(ArriveByProfile, RouteProfileOverMarksReplaysRidesAndListsWalks) {
    const Network line = fixtures::line();
    const ReversedTransfers reversed = ReversedTransfers::build(line.transfers);
    std::vector<std::uint32_t> marks;
    for (std::uint32_t m = clock("08:30"); m <= clock("09:00"); m += 60) marks.push_back(m);
    const Request request = RequestSpec().from(0).to(3).at(marks.back()).build();
    const auto profile = rs::reverse_route_profile(line.timetable, line.transfers, reversed, request, marks, true, 3600);
    ASSERT_EQ(profile.journeys.size(), 2u);
    EXPECT_EQ(profile.journeys[0].departure, clock("08:30"));
    EXPECT_EQ(profile.journeys[0].arrival, clock("09:00"));
    EXPECT_EQ(profile.journeys[1].departure, clock("08:00"));
    EXPECT_EQ(profile.journeys[1].arrival, clock("08:30"));
    ASSERT_EQ(profile.walk_only.size(), marks.size());
    EXPECT_EQ(profile.walk_only.front(), std::make_pair(clock("08:00"), clock("09:00")));
    EXPECT_EQ(profile.walk_only.back(), std::make_pair(clock("07:30"), clock("08:30")));
}

TEST(ArriveByProfile, TaggedOneToAllKeepsEachTargetsStates) {
    const Network line = fixtures::line();
    const ReversedTransfers reversed = ReversedTransfers::build(line.transfers);
    const Request request = RequestSpec().to(2).to(3).at("09:30").build();
    const std::vector<std::uint32_t> tags = {7, 9};
    const auto per_stop = rs::reverse_one_to_all_tagged(line.timetable, reversed, request, tags);
    ASSERT_EQ(per_stop.size(), 4u);
    const std::vector<rs::TaggedStopState> at_zero = {
        {1, clock("08:30"), clock("09:00"), 9}, {1, clock("08:00"), clock("08:30"), 9},
        {1, clock("08:30"), clock("08:50"), 7}, {1, clock("08:00"), clock("08:20"), 7}};
    std::vector<rs::TaggedStopState> sorted;  // one ride; later rounds re-board the same trips
    std::copy_if(per_stop[0].begin(), per_stop[0].end(), std::back_inserter(sorted),
                 [](const rs::TaggedStopState& state) { return state.round == 1; });
    auto expected = at_zero;
    const auto by_value = [](const rs::TaggedStopState& a, const rs::TaggedStopState& b) {
        return std::tie(a.tag, a.time, a.arrival) < std::tie(b.tag, b.time, b.arrival);
    };
    std::sort(sorted.begin(), sorted.end(), by_value);
    std::sort(expected.begin(), expected.end(), by_value);
    EXPECT_EQ(sorted, expected);
}

// Candidates as reverse_route forms them, from the states of a finished run.
std::vector<Candidate> access_candidates(const Request& request, const std::vector<std::vector<StopState>>& states) {
    std::vector<Candidate> candidates;
    for (const StopWalk& access : request.access)
        for (const StopState& state : states[access.stop.index()])
            if (state.arrival <= request.departure && state.time >= access.seconds)
                candidates.push_back({state.time - access.seconds, state.round, state.arrival});
    return rs::mark_candidates(candidates);
}

// The one place where the two directions part: the forward search never
// reports a ride into an egress stop that the access walk alone reaches
// sooner (the walk-only journey is better), while the backward search,
// which keeps rounds apart, offers it. Line 0 -> 1 (08:00, 08:10), a
// footpath 1 -> 2 of 60 s; access 0 and 2 (600 s); target 2.
TEST(ArriveByProfile, ReplayDropsARideThatWalkingToItsEgressStopBeats) {
    routing_kit::NetworkSpec net(3);
    net.line({0, 1}, {"08:00", "08:10"});
    net.footpath(1, 2, 60);
    const Network network = net.build(false);
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    const Request request = RequestSpec().from(0).from(2, 600).to(2).at("09:00").build();
    const std::vector<Candidate> candidate = {{clock("08:00"), 1, clock("08:11")}};
    EXPECT_TRUE(rs::replay(network.timetable, network.transfers, request, candidate).empty());
    EXPECT_TRUE(rs::reverse_route(network.timetable, network.transfers, reversed, request).empty());
    Request farther = request;
    farther.access[1].seconds = 661;  // now the ride arrives first
    EXPECT_EQ(rs::reverse_route(network.timetable, network.transfers, reversed, farther).size(), 1u);
}

// A stop in both the access and the egress lists: X (access 0 s, egress
// 0 s). Line X -> Y 08:00 -> 08:05 and a footpath Y -> X of 120 s make a
// loop the backward search offers (board at X 08:00, ride out, walk back,
// leave from X: 08:07), which the forward search never reports (it waits
// at X instead). It beats the journey that does arrive by the 08:15
// deadline, X -> E 07:50 -> 08:06; once its replay fails, that one is
// tried and kept, by the single deadline and over a window of them.
TEST(ArriveByProfile, AFailedReplayGivesWayToTheCandidatesItBeat) {
    enum : std::uint32_t { X, Y, E };
    routing_kit::NetworkSpec net(3);
    net.line({X, Y}, {"08:00", "08:05"});
    net.line({X, E}, {"07:50", "08:06"});
    net.footpath(Y, X, 120);
    const Network network = net.build(false);
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    const Request request = RequestSpec().from(X).to(X).to(E).at("08:15").build();
    const std::vector<Candidate> loop = {{clock("08:00"), 1, clock("08:07")}};
    EXPECT_TRUE(rs::replay(network.timetable, network.transfers, request, loop).empty()) << "the loop";

    const auto journeys = rs::reverse_route(network.timetable, network.transfers, reversed, request);
    ASSERT_EQ(journeys.size(), 1u);
    EXPECT_EQ(journeys[0].departure, clock("07:50"));
    EXPECT_EQ(journeys[0].arrival, clock("08:06"));
    EXPECT_EQ(journeys[0].rides(), 1u);
    EXPECT_EQ(routing_kit::journey_problem(network, journeys[0]), "");

    std::vector<std::uint32_t> marks;
    for (std::uint32_t m = clock("08:05"); m <= clock("08:15"); m += 60) marks.push_back(m);
    const auto profile = rs::reverse_route_profile(network.timetable, network.transfers, reversed, request, marks,
                                                   false, 0);
    ASSERT_EQ(profile.journeys.size(), 1u);
    EXPECT_EQ(profile.journeys[0], journeys[0]);
    EXPECT_TRUE(profile.walk_only.empty());
}

// A small random network whose access stops and targets crowd together,
// as the walking tables at both ends of a short trip do: six stops, five
// lines of two to four stops with three to five trips each on a minute
// grid, four footpaths, two or three access stops that are targets too
// (each with its own walk) and one or two other targets. Over a transitive
// set the footpaths and the access list are closed first (see
// reverse_kit::close_footpaths).
routing_kit::RandomCase crowded_ends(std::uint64_t seed, bool transitive) {
    constexpr std::uint32_t STOPS = 6;
    std::mt19937_64 rng(seed);
    const auto draw = [&](std::uint32_t below) { return static_cast<std::uint32_t>(rng() % below); };
    routing_kit::NetworkSpec net(STOPS);
    for (std::uint32_t line = 0; line < 5; ++line) {
        std::vector<std::uint32_t> stops(STOPS);
        std::iota(stops.begin(), stops.end(), 0u);
        std::shuffle(stops.begin(), stops.end(), rng);
        stops.resize(2 + draw(3));
        const PatternIdx pattern = net.pattern(stops);
        const std::uint32_t hop = 60 * (2 + draw(5));
        for (std::uint32_t trip = 0, trips = 3 + draw(3); trip < trips; ++trip) {
            const std::uint32_t start = clock("07:00") + 60 * draw(60);
            std::vector<StopTime> times;
            for (std::uint32_t k = 0; k < stops.size(); ++k) times.push_back({start + k * hop, start + k * hop});
            net.trip(pattern, times);
        }
    }
    for (std::uint32_t path = 0; path < 4; ++path) {
        const std::uint32_t from = draw(STOPS);
        const std::uint32_t to = (from + 1 + draw(STOPS - 1)) % STOPS;
        net.footpath(from, to, 60 * (1 + draw(5)));
    }
    routing_kit::RequestSpec spec;
    std::vector<std::uint32_t> stops(STOPS);
    std::iota(stops.begin(), stops.end(), 0u);
    std::shuffle(stops.begin(), stops.end(), rng);
    const std::uint32_t access_count = 2 + draw(2);
    for (std::uint32_t k = 0; k < access_count; ++k) spec.from(stops[k], 30 * draw(20));
    for (std::uint32_t k = 0; k < access_count; ++k) spec.to(stops[k], 30 * draw(10));
    for (std::uint32_t k = access_count, others = 1 + draw(2); k < access_count + others; ++k)
        spec.to(stops[k], 60 * draw(15));
    spec.at(clock("08:00") + 60 * draw(60)).transfers(static_cast<std::uint8_t>(draw(4)));
    routing_kit::RandomCase random{net.build(transitive), spec.build()};
    if (transitive) reverse_kit::close_footpaths(random);
    return random;
}

// The latest departure before the deadline at which a forward route from
// the request's access list reports a journey arriving by it, if any. The
// forward answer changes only where an access walk meets a boarding (or at
// the deadline itself), so only those departures are tried.
std::optional<std::uint32_t> latest_forward_departure(const Network& network, Request forward,
                                                      std::uint32_t deadline) {
    forward.departure = 0;
    for (const std::uint32_t departure :
         raptor::matrices::departure_candidates(network.timetable, forward, deadline + 1)) {
        forward.departure = departure;
        const auto found = Raptor().route(network.timetable, network.transfers, forward);
        if (std::any_of(found.begin(), found.end(),
                        [&](const Journey& journey) { return journey.arrival <= deadline; }))
            return departure;
    }
    return std::nullopt;
}

// Access stops A (60 s away, and 60 s from the destination) and B (300 s),
// target E (600 s from the destination). Line B -> A 08:10 -> 08:15 gives
// the backward search a journey leaving at 08:05 and arriving at 08:16,
// which the forward search never reports: leaving at 08:05 it is at A at
// 08:06 on foot. In the backward search's lists at B that ride hides line
// B -> E 08:00 -> 08:10 (arriving at 08:20), which the forward search does
// report leaving at 07:55. Once the first fails its replay, the second is
// the answer, by the single deadline and over a window of them.
TEST(ArriveByProfile, ARideIntoAnAccessStopTheWalkReachesSoonerHidesNoJourney) {
    enum : std::uint32_t { A, B, E };
    routing_kit::NetworkSpec net(3);
    net.line({B, A}, {"08:10", "08:15"});
    net.line({B, E}, {"08:00", "08:10"});
    const Network network = net.build(false);
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    const Request request = RequestSpec().from(A, 60).from(B, 300).to(A, 60).to(E, 600).at("08:30").build();
    const std::vector<Candidate> hiding = {{clock("08:05"), 1, clock("08:16")}};
    EXPECT_TRUE(rs::replay(network.timetable, network.transfers, request, hiding).empty());

    const auto journeys = rs::reverse_route(network.timetable, network.transfers, reversed, request);
    ASSERT_EQ(journeys.size(), 1u);
    EXPECT_EQ(journeys[0].departure, clock("07:55"));
    EXPECT_EQ(journeys[0].arrival, clock("08:20"));
    EXPECT_EQ(routing_kit::journey_problem(network, journeys[0]), "");

    const std::vector<std::uint32_t> marks = {clock("08:20"), clock("08:25"), clock("08:30")};
    const auto profile = rs::reverse_route_profile(network.timetable, network.transfers, reversed, request, marks,
                                                   false, 0);
    ASSERT_EQ(profile.journeys.size(), 1u);
    EXPECT_EQ(profile.journeys[0], journeys[0]);
}

// Whatever the targets (access stops among them), an arrive-by route is
// empty exactly when no forward route from a departure before the deadline
// reports a journey arriving by it; every journey it gives is sound and
// arrives by the deadline, and its first leaves at the latest such
// departure.
TEST(ArriveByProfile, RoutesAnswerWheneverAForwardRouteArrivesByTheDeadlineOnRandomNetworks) {
    int answered = 0;
    int at_the_latest = 0;
    for (const bool transitive : {false, true}) {
        for (std::uint64_t seed = 1; seed <= 400; ++seed) {
            auto random = reverse_kit::random_arrive_by(seed, transitive, seed % 3 == 0);
            Request& request = random.request;
            // One access stop among the targets, or all of them, now and then.
            if (seed % 4 == 2) request.egress.push_back({request.access.front().stop, 60 * (seed % 3)});
            if (seed % 4 == 1)
                for (const StopWalk& access : random.request.access) request.egress.push_back({access.stop, 30});
            const Network& network = random.network;
            const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
            const std::uint32_t deadline = request.departure;
            const std::optional<std::uint32_t> latest = latest_forward_departure(network, request, deadline);
            const auto journeys = rs::reverse_route(network.timetable, network.transfers, reversed, request);
            const std::string where = "seed " + std::to_string(seed) + " transitive " + std::to_string(transitive);
            ASSERT_EQ(journeys.empty(), !latest) << where;
            if (!latest) continue;
            EXPECT_LE(journeys.front().departure, *latest) << where;
            for (const Journey& journey : journeys) {
                EXPECT_LE(journey.arrival, deadline) << where;
                EXPECT_EQ(routing_kit::journey_problem(network, journey), "") << where;
            }
            ++answered;
            at_the_latest += static_cast<int>(journeys.front().departure == *latest);
        }
    }
    EXPECT_GT(answered, 300);
    EXPECT_EQ(at_the_latest, answered);
}

// The forward search never reports a ride into a target that the access
// walk reaches sooner (nor one into a stop a footpath then leaves for a
// target); the backward search offers it, and in its lists it may hide the
// journey the forward search reports at a later departure than any other.
// Still an arrive-by route leaves first at the latest departure at which a
// forward route arrives by the deadline, and over a window of deadlines
// its journeys arriving by each mark leave, at the latest, at that mark's
// latest departure.
TEST(ArriveByProfile, RoutesLeaveAtTheLatestDepartureWhenAccessStopsAreTargetsOnRandomNetworks) {
    int answered = 0;
    int marks_answered = 0;
    for (const bool transitive : {false, true}) {
        for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
            const routing_kit::RandomCase random = crowded_ends(seed, transitive);
            const Request& request = random.request;
            const Network& network = random.network;
            const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
            const std::uint32_t deadline = request.departure;
            const std::string where = "seed " + std::to_string(seed) + " transitive " + std::to_string(transitive);

            const std::optional<std::uint32_t> latest = latest_forward_departure(network, request, deadline);
            const auto journeys = rs::reverse_route(network.timetable, network.transfers, reversed, request);
            ASSERT_EQ(journeys.empty(), !latest) << where;
            if (latest) {
                EXPECT_EQ(journeys.front().departure, *latest) << where;
                ++answered;
            }

            std::vector<std::uint32_t> marks;
            for (std::uint32_t m = deadline - 1200; m <= deadline; m += 120) marks.push_back(m);
            const auto profile = rs::reverse_route_profile(network.timetable, network.transfers, reversed, request,
                                                           marks, false, 0);
            for (const std::uint32_t mark : marks) {
                std::optional<std::uint32_t> latest_by_mark;
                for (const Journey& journey : profile.journeys)
                    if (journey.arrival <= mark && (!latest_by_mark || journey.departure > *latest_by_mark))
                        latest_by_mark = journey.departure;
                EXPECT_EQ(latest_by_mark, latest_forward_departure(network, request, mark))
                    << where << " mark " << mark;
                marks_answered += static_cast<int>(latest_by_mark.has_value());
            }
        }
    }
    EXPECT_GT(answered, 1500);
    EXPECT_GT(marks_answered, 10000);
}

TEST(ArriveByProfile, ReplayDropsNoCandidateOnRandomNetworks) {
    int replayed = 0;
    for (const bool transitive : {false, true}) {
        for (const bool exclusions : {false, true}) {
            for (std::uint64_t seed = 1; seed <= 60; ++seed) {
                auto random = reverse_kit::random_arrive_by(seed, transitive, exclusions);
                // Targets that are also access stops make the case above.
                std::erase_if(random.request.egress, [&](const StopWalk& target) {
                    return std::any_of(random.request.access.begin(), random.request.access.end(),
                                       [&](const StopWalk& access) { return access.stop == target.stop; });
                });
                const Network& network = random.network;
                const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
                rs::ReverseState state;
                rs::ReverseSearch(network.timetable, reversed, random.request).run(state);
                const auto candidates = access_candidates(random.request, rs::collect_states(network.timetable, state));
                const auto journeys = rs::replay(network.timetable, network.transfers, random.request, candidates);
                const std::string where = "seed " + std::to_string(seed) + " transitive " +
                                          std::to_string(transitive) + " exclusions " + std::to_string(exclusions);
                ASSERT_EQ(journeys.size(), candidates.size()) << where;
                for (std::size_t i = 0; i < journeys.size(); ++i) {
                    EXPECT_EQ(journeys[i].departure, candidates[i].departure) << where;
                    EXPECT_EQ(journeys[i].arrival, candidates[i].arrival) << where;
                    EXPECT_EQ(routing_kit::journey_problem(network, journeys[i]), "") << where;
                }
                EXPECT_EQ(rs::reverse_route(network.timetable, network.transfers, reversed, random.request), journeys)
                    << where;
                replayed += static_cast<int>(journeys.size());
            }
        }
    }
    EXPECT_GT(replayed, 100);
}

// Runs the fold driver over random requests on one network and flattens
// every row, with the order the rows came back in.
std::vector<std::uint32_t> folded_rows(const Network& network, const std::vector<Request>& requests, int workers,
                                       std::atomic<int>& ticks) {
    struct Sink final : ProgressSink {
        std::atomic<int>* ticks;
        void tick() override { ++*ticks; }
    } sink;
    sink.ticks = &ticks;
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    tbb::task_arena arena(workers);
    return arena.execute([&] {
        const auto rows = rs::reverse_one_to_all_fold_with_progress(
            network.timetable, reversed, std::span<const Request>(requests),
            [](std::size_t index, std::vector<std::vector<StopState>> states) {
                std::vector<std::uint32_t> row = {static_cast<std::uint32_t>(index)};
                for (std::uint32_t stop = 0; stop < states.size(); ++stop)
                    for (const StopState& state : states[stop])
                        row.insert(row.end(), {stop, state.round, state.time, state.arrival});
                return row;
            },
            &sink);
        std::vector<std::uint32_t> flat;
        for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
        return flat;
    });
}

TEST(ArriveByProfile, FoldDriverGivesTheSameRowsOnOneAndEightWorkers) {
    const auto base = reverse_kit::random_arrive_by(5, false, false);
    std::vector<Request> requests;
    for (std::uint32_t i = 0; i < 64; ++i) {
        Request request = base.request;
        request.egress = {{StopIdx(i % base.network.timetable.stop_count()), (i % 3) * 60}};
        request.departure += (i % 7) * 900;
        request.max_transfers = static_cast<std::uint8_t>(i % 3);  // states of several shapes on one worker
        requests.push_back(request);
    }
    std::atomic<int> one_ticks = 0;
    std::atomic<int> eight_ticks = 0;
    const auto one = folded_rows(base.network, requests, 1, one_ticks);
    const auto eight = folded_rows(base.network, requests, 8, eight_ticks);
    EXPECT_EQ(one, eight);
    EXPECT_EQ(one_ticks.load(), 64);
    EXPECT_EQ(eight_ticks.load(), 64);
    EXPECT_GT(one.size(), 64u * 2) << "some request reaches some stop";
}

}  // namespace
}  // namespace tarnio
