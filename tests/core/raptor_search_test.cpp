#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/path_key/path_key.h"
#include "routers/raptor/search.h"
#include "routers/time_sums.h"
#include "support/routing_kit.h"
#include "support/errors.h"

namespace tarnio {
namespace {

using raptor::search::Label;
using raptor::search::Search;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::RequestSpec;
namespace fixtures = routing_kit::fixtures;

constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

TEST(TimeSums, DroppedAndSaturatingSumsStayApart) {
    const struct {
        std::uint32_t a, b;
        std::optional<std::uint32_t> arrival;
        std::uint32_t saturated;
    } cases[] = {
        {100, 20, 120, 120},
        {0, 0, 0, 0},
        {MAX - 2, 1, MAX - 1, MAX - 1},
        {MAX - 1, 1, std::nullopt, MAX},  // lands on the unreached marker
        {MAX, 1, std::nullopt, MAX},      // passes 32 bits
        {MAX, MAX, std::nullopt, MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arrival_sum(c.a, c.b), c.arrival) << c.a << " + " << c.b;
        EXPECT_EQ(saturating_sum(c.a, c.b), c.saturated) << c.a << " + " << c.b;
    }
    EXPECT_EQ(floored_difference(88200, 86400), 1800u);
    EXPECT_EQ(floored_difference(600, 86400), 0u);
}

TEST(PathKey, TokensOrderByKindThenFieldsInKeyOrder) {
    // A ride sorts before a walk before an access step, whatever the fields.
    EXPECT_LT(PathToken::ride(MAX, MAX, 65535, 65535), PathToken::walk(StopIdx(0), StopIdx(0), 0));
    EXPECT_LT(PathToken::walk(StopIdx(MAX), StopIdx(MAX), MAX), PathToken::access(StopIdx(0), 0));
    // Rides: trip, then day offset, then board, then alight position.
    EXPECT_LT(PathToken::ride(1, 86400, 9, 9), PathToken::ride(2, 0, 0, 0));
    EXPECT_LT(PathToken::ride(1, 0, 9, 9), PathToken::ride(1, 86400, 0, 0));
    EXPECT_LT(PathToken::ride(1, 0, 2, 9), PathToken::ride(1, 0, 3, 4));
    EXPECT_LT(PathToken::ride(1, 0, 2, 3), PathToken::ride(1, 0, 2, 4));
    // Walks: from, to, seconds; access: stop, walk.
    EXPECT_LT(PathToken::walk(StopIdx(1), StopIdx(9), 9), PathToken::walk(StopIdx(2), StopIdx(0), 0));
    EXPECT_LT(PathToken::walk(StopIdx(1), StopIdx(2), 60), PathToken::walk(StopIdx(1), StopIdx(2), 61));
    EXPECT_LT(PathToken::access(StopIdx(3), 900), PathToken::access(StopIdx(4), 0));
}

TEST(PathKey, ChallengerWinsByLaterOriginThenSmallerTokensThenShorterList) {
    const std::vector<PathToken> ride_a = {PathToken::ride(1, 0, 0, 2), PathToken::access(StopIdx(0), 0)};
    const std::vector<PathToken> ride_b = {PathToken::ride(2, 0, 0, 2), PathToken::access(StopIdx(0), 0)};
    const std::vector<PathToken> shorter = {PathToken::ride(1, 0, 0, 2)};
    const struct {
        const char* name;
        std::uint32_t challenger_key;
        const std::vector<PathToken>* challenger;
        std::uint32_t incumbent_key;
        const std::vector<PathToken>* incumbent;
        bool wins;
    } cases[] = {
        {"later origin wins despite larger tokens", 600, &ride_b, 500, &ride_a, true},
        {"earlier origin loses despite smaller tokens", 500, &ride_a, 600, &ride_b, false},
        {"smaller first difference wins", 500, &ride_a, 500, &ride_b, true},
        {"larger first difference loses", 500, &ride_b, 500, &ride_a, false},
        {"shorter prefix challenger wins", 500, &shorter, 500, &ride_a, true},
        {"longer challenger loses", 500, &ride_a, 500, &shorter, false},
        {"full equality keeps the incumbent", 500, &ride_a, 500, &ride_a, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_key::challenger_wins(c.challenger_key, *c.challenger, c.incumbent_key, *c.incumbent), c.wins)
            << c.name;
}

// Runs one search and keeps it with the data it borrows.
struct Ran {
    Network network;
    Request request;
    std::unique_ptr<Search> search;

    Ran(Network n, Request r, std::uint32_t departure) : network(std::move(n)), request(std::move(r)) {
        search = std::make_unique<Search>(network.timetable, network.transfers, request);
        search->run(departure);
    }
    std::uint32_t best(std::uint32_t stop) const { return search->bests(search->rounds())[stop]; }
    std::uint32_t arrival(std::uint32_t round, std::uint32_t stop) const { return search->arrivals(round)[stop]; }
    const Label& label(std::uint32_t round, std::uint32_t stop) const { return search->labels(round)[stop]; }
};

Ran run_at(Network network, const RequestSpec& spec) {
    Request request = spec.build();
    const std::uint32_t departure = request.departure;
    return Ran(std::move(network), std::move(request), departure);
}

// Previous-day overnight trip of service 1: 0 at 23:50, 1 at 24:20,
// 2 at 24:30, 3 at 25:10.
Network overnight_four_stops() {
    routing_kit::NetworkSpec net(4);
    net.line({0, 1, 2, 3}, {"23:50", "24:20", "24:30", "25:10"}, 1);
    return net.build();
}

// Slot rule fixture: pattern 0 -> 1 -> 2, trip X (source 0) and trip Y
// (source 1). A passenger boards Y at stop 0 and reaches stop 1 again,
// walking, at 08:00.
Network slot_network(const char* x_at_1, const char* x_at_2) {
    routing_kit::NetworkSpec net(3);
    const PatternIdx p = net.pattern({0, 1, 2});
    net.trip(p, std::vector<std::string>{"07:50", x_at_1, x_at_2});
    net.trip(p, std::vector<std::string>{"08:00", "08:10", "08:25"});
    return net.build();
}

TEST(RaptorSearch, EdgeCases) {
    const struct {
        const char* name;
        std::function<void()> check;
    } cases[] = {
        {"an excluded only access stop leaves everything unreached",
         [] {
             const Ran r = run_at(fixtures::line(),
                                  RequestSpec().from(0).at("07:00").excluding(routing_kit::exclude_stops(4, {0})));
             for (std::uint32_t round = 0; round <= r.search->rounds(); ++round)
                 for (const std::uint32_t best : r.search->bests(round)) EXPECT_EQ(best, MAX);
         }},
        {"an empty access list reaches nothing",
         [] {
             const Ran r = run_at(fixtures::line(), RequestSpec().at("07:00"));
             for (std::uint32_t stop = 0; stop < 4; ++stop) EXPECT_EQ(r.best(stop), MAX);
         }},
        {"a trip boarded at position 2 is first alighted at position 3",
         [] {
             const Ran r = run_at(fixtures::line(), RequestSpec().from(2).at("08:20"));
             EXPECT_EQ(r.arrival(1, 2), MAX);
             EXPECT_EQ(r.label(1, 2).kind, Label::Kind::Unreached);
             EXPECT_EQ(r.arrival(1, 3), clock("08:30"));
             EXPECT_EQ(r.label(1, 3).ride.board_position, 2);
             EXPECT_EQ(r.label(1, 3).ride.alight_position, 3);
         }},
        {"an earlier trip departing 08:05 replaces the held 08:10 trip",
         [] {
             const Ran r = run_at(slot_network("08:05", "08:20"), RequestSpec().from(0).from(1, 300).at("07:55"));
             EXPECT_EQ(r.arrival(1, 2), clock("08:20"));
             EXPECT_EQ(r.label(1, 2).ride.trip, r.network.trip(0));
             EXPECT_EQ(r.label(1, 2).ride.board_position, 1);
         }},
        {"an earlier trip departing at the same 08:10 with the same times does not",
         [] {
             const Ran r = run_at(slot_network("08:10", "08:25"), RequestSpec().from(0).from(1, 300).at("07:55"));
             EXPECT_EQ(r.arrival(1, 2), clock("08:25"));
             EXPECT_EQ(r.label(1, 2).ride.trip, r.network.trip(1));
             EXPECT_EQ(r.label(1, 2).ride.board_position, 0);
         }},
        {"an earlier trip departing at the same 08:10 but arriving earlier does",
         [] {
             const Ran r = run_at(slot_network("08:10", "08:20"), RequestSpec().from(0).from(1, 300).at("07:55"));
             EXPECT_EQ(r.arrival(1, 2), clock("08:20"));
             EXPECT_EQ(r.label(1, 2).ride.trip, r.network.trip(0));
             EXPECT_EQ(r.label(1, 2).ride.board_position, 1);
         }},
        {"a previous-day arrival at 24:30:00 is reported as 1800 s",
         [] {
             const Ran r = run_at(overnight_four_stops(),
                                  RequestSpec().from(1).at("00:05").today({true}).yesterday({false, true}));
             EXPECT_EQ(r.arrival(1, 2), 1800u);
             EXPECT_EQ(r.arrival(1, 3), 4200u);
             EXPECT_EQ(r.label(1, 2).ride.day_offset, 86400u);
         }},
        {"previous-day trips are never boarded when no previous-day service runs",
         [] {
             const Ran r = run_at(overnight_four_stops(),
                                  RequestSpec().from(1).at("00:05").today({true}).yesterday({true, false}));
             EXPECT_EQ(r.best(2), MAX);
             EXPECT_EQ(r.best(3), MAX);
         }},
        {"footpaths 1->2->3 reach 2 but not 3 in one round",
         [] {
             const Ran r = run_at(fixtures::footpath_chain(), RequestSpec().from(0).at("08:00"));
             EXPECT_EQ(r.arrival(1, 2), clock("08:11"));
             EXPECT_EQ(r.label(1, 2).kind, Label::Kind::Transfer);
             EXPECT_EQ(r.best(3), MAX);
         }},
        {"transitive sets relax only stops a ride improved",
         [] {
             routing_kit::NetworkSpec net(3);
             net.line({0, 1}, {"08:00", "08:10"});
             net.footpath(1, 2, 60);
             const Ran r = run_at(net.build(true), RequestSpec().from(0).from(1, 0).at("08:00"));
             EXPECT_EQ(r.best(2), MAX);
         }},
        {"non-transitive sets relax a later ride's footpaths with RideThenWalk",
         [] {
             routing_kit::NetworkSpec net(3);
             net.line({0, 1}, {"08:00", "08:10"});
             net.footpath(1, 2, 60);
             const Ran r = run_at(net.build(false), RequestSpec().from(0).from(1, 0).at("08:00"));
             EXPECT_EQ(r.arrival(1, 1), MAX);  // the ride did not improve stop 1
             EXPECT_EQ(r.arrival(1, 2), clock("08:11"));
             const Label& label = r.label(1, 2);
             EXPECT_EQ(label.kind, Label::Kind::RideThenWalk);
             EXPECT_EQ(label.from, StopIdx(1));
             EXPECT_EQ(label.seconds, 60u);
             EXPECT_EQ(label.ride.trip, r.network.trip(0));
         }},
        {"an arrival equal to an earlier round's best leaves the label alone",
         [] {
             const Ran r = run_at(fixtures::line(), RequestSpec().from(0).from(1, 600).at("08:00"));
             EXPECT_EQ(r.arrival(0, 1), clock("08:10"));
             EXPECT_EQ(r.arrival(1, 1), MAX);
             EXPECT_EQ(r.label(1, 1).kind, Label::Kind::Unreached);
             EXPECT_EQ(r.arrival(1, 2), clock("08:20"));
         }},
        {"max_transfers 0 runs exactly one riding round",
         [] {
             const Ran r = run_at(fixtures::crossing(), RequestSpec().from(0).at("08:00").transfers(0));
             EXPECT_EQ(r.search->rounds(), 1u);
             EXPECT_EQ(r.best(3), clock("08:12"));  // the footpath after the first ride
             EXPECT_EQ(r.best(5), MAX);              // would need a second ride
             const Ran two = run_at(fixtures::crossing(), RequestSpec().from(0).at("08:00").transfers(1));
             EXPECT_EQ(two.best(5), clock("08:35"));
         }},
        {"a pattern visiting a stop twice is alighted at its first visit",
         [] {
             const Ran r = run_at(fixtures::loop(), RequestSpec().from(0).at("08:00"));
             EXPECT_EQ(r.arrival(1, 1), clock("08:05"));
             EXPECT_EQ(r.label(1, 1).ride.alight_position, 1);
             EXPECT_EQ(r.arrival(1, 3), clock("08:20"));
         }},
        {"access sums that pass 32 bits are dropped",
         [] {
             const Ran r = run_at(fixtures::line(), RequestSpec().from(0, 2).from(1, 1).at(MAX - 1));
             EXPECT_EQ(r.best(0), MAX);
             EXPECT_EQ(r.best(1), MAX);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(RaptorSearch, CallerIndicesOutsideTheTimetableAreInternalErrors) {
    const Network network = fixtures::line();
    const Request bad_access = RequestSpec().from(4).build();
    EXPECT_THROW(Search(network.timetable, network.transfers, bad_access), InternalError);
    const Request bad_egress = RequestSpec().from(0).to(9).build();
    EXPECT_THROW(Search(network.timetable, network.transfers, bad_egress), InternalError);

    const Request good = RequestSpec().from(0).build();
    Search search(network.timetable, network.transfers, good);
    EXPECT_THROW(search.bests(search.rounds() + 1), InternalError);
    const std::uint32_t increasing[] = {clock("08:00"), clock("08:10")};
    EXPECT_THROW(search.profile(increasing), InternalError);
    const Request other_rounds = RequestSpec().from(0).transfers(5).build();
    EXPECT_THROW(search.reset(other_rounds), InternalError);
    std::vector<PathToken> tokens;
    EXPECT_THROW(raptor::search::chain_tokens_into(search.label_rows(), network.timetable, StopIdx(0), 0, tokens),
                 InternalError);  // unreached label
    EXPECT_THROW(raptor::search::earliest_active_trip(network.timetable, {true}, nullptr, PatternIdx(0), 4, 0),
                 InternalError);  // position beyond the pattern

    // A footpath set over fewer stops than the timetable is read as having
    // no edges beyond them; one whose edges lead outside it is refused when
    // the search is built.
    const Request at_eight = RequestSpec().from(0).at("08:00").build();
    const Transfers smaller = Transfers::empty(2);
    Search short_set(network.timetable, smaller, at_eight);
    short_set.run(at_eight.departure);
    EXPECT_EQ(short_set.bests(short_set.rounds())[3], clock("08:30"));
    const TransferEdge outside[] = {{StopIdx(3), StopIdx(8), 60, 60.0}};
    const Transfers larger = Transfers::from_edges(10, outside);
    EXPECT_THROW(Search(network.timetable, larger, at_eight), InternalError);
}

TEST(RaptorSearch, TripLookupsSkipStoppedAndExcludedTrips) {
    routing_kit::NetworkSpec net(2);
    const PatternIdx p = net.pattern({0, 1});
    for (const char* t : {"08:00", "08:10", "08:20", "08:30"}) net.trip(p, std::vector<std::string>{t, "09:00"}, 0);
    const Network network = net.build();
    // Service runs for every trip; exclude the 08:10 one.
    Exclusions exclusions;
    exclusions.trips = {false, true};
    const PatternIdx pattern(0);
    const auto earliest = [&](std::uint32_t time, const Exclusions* ex) {
        return raptor::search::earliest_active_trip(network.timetable, {true}, ex, pattern, 0, time);
    };
    EXPECT_EQ(earliest(clock("08:05"), nullptr), TripIdx(1));
    EXPECT_EQ(earliest(clock("08:05"), &exclusions), TripIdx(2));
    EXPECT_EQ(earliest(clock("08:31"), nullptr), std::nullopt);
    EXPECT_EQ(raptor::search::earliest_active_trip(network.timetable, {false}, nullptr, pattern, 0, 0), std::nullopt);
    Exclusions route_excluded;
    route_excluded.routes = {true};
    EXPECT_EQ(earliest(0, &route_excluded), std::nullopt);

    // The trips share their arrival at stop 1: the latest one wins there;
    // at stop 0 the last trip arriving by 08:15 is the 08:10 one.
    const auto latest = [&](StopPosition position, std::uint32_t time, const Exclusions* ex) {
        return raptor::search::latest_active_trip(network.timetable, {true}, ex, pattern, position, time);
    };
    EXPECT_EQ(latest(0, clock("08:15"), nullptr), TripIdx(1));
    EXPECT_EQ(latest(0, clock("08:15"), &exclusions), TripIdx(0));
    EXPECT_EQ(latest(0, clock("07:59"), nullptr), std::nullopt);
    EXPECT_EQ(latest(1, clock("09:00"), nullptr), TripIdx(3));
}

// ---------------------------------------------------------------------------
// Random networks against the naive reference.

void expect_matches_reference(const routing_kit::RandomCase& c, std::uint64_t seed) {
    Search search(c.network.timetable, c.network.transfers, c.request);
    search.run(c.request.departure);
    const auto reference = routing_kit::reference_bests(c.network, c.request);
    for (std::uint32_t round = 0; round <= search.rounds(); ++round) {
        const auto bests = search.bests(round);
        ASSERT_EQ(std::vector<std::uint32_t>(bests.begin(), bests.end()), reference[round])
            << "seed " << seed << " round " << round;
    }
}

TEST(RaptorSearch, PerRoundBestsEqualTheNaiveReference) {
    for (const bool transitive : {true, false})
        for (const bool exclusions : {false, true})
            for (const bool previous_day : {false, true}) {
                routing_kit::RandomOptions options;
                options.transitive = transitive;
                options.exclusions = exclusions;
                options.previous_day = previous_day;
                for (std::uint64_t seed = 1; seed <= 150; ++seed) {
                    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
                    expect_matches_reference(routing_kit::random_case(seed, options), seed);
                }
            }
}

TEST(RaptorSearch, EarlierRunsAndResetsAgreeWithFreshSearches) {
    // An earlier departure on a used search gives the same bests as a fresh
    // search; a reset search is as good as new.
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = seed % 2 == 0;
        const auto c = routing_kit::random_case(seed, options);
        Request later = c.request;
        later.departure = c.request.departure + 1800;
        Search reused(c.network.timetable, c.network.transfers, later);
        reused.run(later.departure);
        reused.run(c.request.departure);
        Search fresh(c.network.timetable, c.network.transfers, c.request);
        fresh.run(c.request.departure);
        const auto last = fresh.rounds();
        const auto expected = fresh.bests(last);
        const auto got = reused.bests(last);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end())) << "seed " << seed;

        reused.reset(c.request);
        reused.run(c.request.departure);
        for (std::uint32_t round = 0; round <= last; ++round) {
            const auto a = reused.arrivals(round);
            const auto b = fresh.arrivals(round);
            ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "seed " << seed;
            const auto la = reused.labels(round);
            const auto lb = fresh.labels(round);
            ASSERT_TRUE(std::equal(la.begin(), la.end(), lb.begin(), lb.end())) << "seed " << seed;
        }
    }
}

// Every round's arrivals and labels of two searches, compared whole.
::testing::AssertionResult same_rows(const Search& got, const Search& expected) {
    for (std::uint32_t round = 0; round <= expected.rounds(); ++round) {
        const auto a = got.arrivals(round);
        const auto b = expected.arrivals(round);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
            return ::testing::AssertionFailure() << "arrivals differ in round " << round;
        const auto la = got.labels(round);
        const auto lb = expected.labels(round);
        for (std::size_t stop = 0; stop < lb.size(); ++stop)
            if (!(la[stop] == lb[stop]))
                return ::testing::AssertionFailure() << "label of stop " << stop << " differs in round " << round;
    }
    return ::testing::AssertionSuccess();
}

// Every round's row of bests of `got` equals that of `expected`.
::testing::AssertionResult same_bests(const Search& got, const Search& expected) {
    for (std::uint32_t round = 0; round <= expected.rounds(); ++round) {
        const auto a = got.bests(round);
        const auto b = expected.bests(round);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
            return ::testing::AssertionFailure() << "bests differ in round " << round;
    }
    return ::testing::AssertionSuccess();
}

TEST(RaptorSearch, WalkStepsPassingOverGroupsKeepTheRowsOfWalkingEveryFootpath) {
    // Over a set with walk groups the walk step passes over each run of a
    // source's walks whose fastest arrives no earlier than the latest best
    // of the run's group, and relaxes the walks it keeps in target order.
    // Groups of one to four stops on tie-heavy random networks, closed and
    // open sets, fresh runs, departure windows on the rows runs left and
    // resets: every arrival, best and label equals a search walking every
    // footpath of the same set.
    for (std::uint64_t seed = 1; seed <= 500; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = seed % 3 == 0;
        options.closed_footpaths = seed % 2 == 0 || options.transitive;
        options.twin_lines = seed % 5 < 3;
        options.exclusions = seed % 7 == 0;
        options.previous_day = seed % 4 != 0;
        options.max_transfers = static_cast<std::uint8_t>(1 + seed % 5);
        const auto c = routing_kit::random_case(seed, options);
        ASSERT_EQ(c.network.transfers.walk_groups(), nullptr) << "too few walks a stop to be grouped";
        Transfers grouped = c.network.transfers;
        grouped.group_walks(static_cast<std::uint32_t>(1 + seed % 4));
        ASSERT_NE(grouped.walk_groups(), nullptr);
        Search every_walk(c.network.timetable, c.network.transfers, c.request);
        Search passing_over(c.network.timetable, grouped, c.request);
        Request request = c.request;
        for (int k = 0; k < 2; ++k) {
            if (k > 0) {
                request.access = {{StopIdx(static_cast<std::uint32_t>(seed % c.network.timetable.stop_count())), 60}};
                every_walk.reset(request);
                passing_over.reset(request);
            }
            for (const std::uint32_t back : {0u, 600u, 1500u}) {
                every_walk.run(request.departure + 1500 - back);
                passing_over.run(request.departure + 1500 - back);
                ASSERT_TRUE(same_rows(passing_over, every_walk)) << "seed " << seed << " request " << k;
                ASSERT_TRUE(same_bests(passing_over, every_walk)) << "seed " << seed;
            }
        }
    }
}

TEST(RaptorSearch, TransitiveWalkStepsOverGroupsRelabelLikeWalkingEveryFootpath) {
    // A set flagged transitive that is not closed: a walk may reach a
    // source of the same step earlier than its ride did (or tie with it),
    // after the source walked on; the walks it labelled must then name its
    // ride. Over groups the step looks for them among the walks reaching
    // their targets' bests only, on fresh rows (the first run after a
    // reset): labels, arrivals and bests equal a search walking every
    // footpath.
    for (std::uint64_t seed = 1; seed <= 800; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = true;
        options.closed_footpaths = false;
        options.twin_lines = seed % 3 != 0;
        options.previous_day = seed % 4 != 0;
        options.max_transfers = static_cast<std::uint8_t>(1 + seed % 4);
        const auto c = routing_kit::random_case(seed, options);
        Transfers grouped = c.network.transfers;
        grouped.group_walks(static_cast<std::uint32_t>(1 + seed % 5));
        ASSERT_NE(grouped.walk_groups(), nullptr);
        Search every_walk(c.network.timetable, c.network.transfers, c.request);
        Search passing_over(c.network.timetable, grouped, c.request);
        Request request = c.request;
        for (std::uint32_t k = 0; k < 4; ++k) {
            request.access = {{StopIdx(static_cast<std::uint32_t>((seed + 7 * k) % c.network.timetable.stop_count())),
                               60 * k}};
            every_walk.reset(request);
            passing_over.reset(request);
            every_walk.run(request.departure + 300 * k);
            passing_over.run(request.departure + 300 * k);
            ASSERT_TRUE(same_rows(passing_over, every_walk)) << "seed " << seed << " request " << k;
            ASSERT_TRUE(same_bests(passing_over, every_walk)) << "seed " << seed;
        }
    }
}

TEST(RaptorSearch, ResetsLeaveNoLabelOfEarlierRequestsBehind) {
    // One search serves a chain of requests from other origins and times,
    // reset between them, its labels read only now and then (a reset
    // leaves the labels to be blanked when they are next read): whenever
    // they are read, before or after a run, on fresh rows or on rows a run
    // left, they equal those of a search that served that request alone.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = seed % 2 == 0;
        options.closed_footpaths = seed % 4 == 0;
        options.previous_day = seed % 3 != 0;
        options.exclusions = seed % 5 == 0;
        const auto c = routing_kit::random_case(seed, options);
        const std::uint32_t stops = c.network.timetable.stop_count();
        std::mt19937_64 rng(seed);
        Search reused(c.network.timetable, c.network.transfers, c.request);
        std::vector<Request> requests;
        for (int k = 0; k < 9; ++k) {
            Request request = c.request;
            if (k % 4 != 3) {
                request.access = {{StopIdx(static_cast<std::uint32_t>(rng() % stops)), static_cast<std::uint32_t>(rng() % 3) * 60}};
                request.departure = c.request.departure + static_cast<std::uint32_t>(rng() % 7) * 600;
            }
            requests.push_back(std::move(request));
        }
        for (std::size_t k = 0; k < requests.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " request " << k);
            const Request& request = requests[k];
            reused.reset(request);
            Search fresh(c.network.timetable, c.network.transfers, request);
            if (k % 4 == 1) ASSERT_TRUE(same_rows(reused, fresh));  // nothing run yet
            reused.run(request.departure);
            fresh.run(request.departure);
            if (k % 3 == 2) ASSERT_TRUE(same_rows(reused, fresh));
            if (k % 4 == 2) {
                // An earlier departure on the rows the run left.
                reused.run(request.departure - 900);
                fresh.run(request.departure - 900);
                ASSERT_TRUE(same_rows(reused, fresh));
            }
        }
        Search last(c.network.timetable, c.network.transfers, requests.back());
        last.run(requests.back().departure);
        ASSERT_TRUE(same_rows(reused, last)) << "seed " << seed;
        std::vector<PathToken> tokens;
        for (std::uint32_t stop = 0; stop < stops; ++stop)
            if (last.arrivals(0)[stop] == UNREACHED)
                EXPECT_THROW(raptor::search::chain_tokens_into(reused.label_rows(), c.network.timetable,
                                                               StopIdx(stop), 0, tokens),
                             InternalError);
    }
}

TEST(RaptorSearch, EqualRidesOfOneRoundKeepTheSmallerKeyWhicheverIsScannedFirst) {
    // Two lines reach stop 2 at 08:20 in round 1. The line boarded at the
    // access stop listed first is scanned first; whichever it is, the ride
    // on the smaller trip keeps the stop, on a fresh search and on one that
    // ran a later departure before.
    routing_kit::NetworkSpec net(3);
    const std::uint32_t a = net.line({0, 2}, {"08:00", "08:20"});
    const std::uint32_t b = net.line({1, 2}, {"08:05", "08:20"});
    const Network network = net.build();
    const TripIdx smaller = std::min(network.trip(a), network.trip(b));
    for (const bool zero_first : {true, false}) {
        const Request request = zero_first ? RequestSpec().from(0).from(1).at("07:55").build()
                                           : RequestSpec().from(1).from(0).at("07:55").build();
        Search fresh(network.timetable, network.transfers, request);
        fresh.run(request.departure);
        EXPECT_EQ(fresh.arrivals(1)[2], clock("08:20"));
        EXPECT_EQ(fresh.labels(1)[2].ride.trip, smaller) << "zero first " << zero_first;
        Search reused(network.timetable, network.transfers, request);
        reused.run(clock("07:58"));
        reused.run(request.departure);
        EXPECT_EQ(reused.labels(1)[2].ride.trip, smaller) << "zero first " << zero_first;
    }
}

// Every row a search leaves (arrivals, bests, labels of every round), on
// fresh runs and on runs over rows an earlier run left, digested over many
// tie-heavy random networks: the tie-breaks between equal arrivals, the
// ride a walk names and which round's row keeps what are all in the
// labels, and no naive reference rebuilds them. The digest was recorded
// from the search before its comparisons were moved onto one running best
// row and its ties filtered by the round's marks, and again when the ride
// a walk names and equal walks came to be settled by the canonical key
// instead of the scan order (the rows without their labels kept their
// digest then); any change to a label anywhere changes it.
class RowDigest {
public:
    void add(std::uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            value_ ^= (word >> (8 * i)) & 0xFF;
            value_ *= 1099511628211ull;
        }
    }
    void add_rows(const Search& search) {
        for (std::uint32_t round = 0; round <= search.rounds(); ++round) {
            for (const std::uint32_t arrival : search.arrivals(round)) add(arrival);
            for (const std::uint32_t best : search.bests(round)) add(best);
            for (const Label& label : search.labels(round)) {
                add(static_cast<std::uint32_t>(label.kind));
                add(label.ride.trip.value());
                add(label.ride.board_position);
                add(label.ride.alight_position);
                add(label.ride.day_offset);
                add(label.from.value());
                add(label.seconds);
                add(label.departure);
                add(label.walk);
            }
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 1469598103934665603ull;
};

TEST(RaptorSearch, RowsAndLabelsKeepTheirRecordedDigestOnRandomNetworks) {
    RowDigest digest;
    for (const bool transitive : {false, true})
        for (const bool sparse : {false, true})
            for (std::uint64_t seed = 1; seed <= 250; ++seed) {
                routing_kit::RandomOptions options;
                options.transitive = transitive;
                options.closed_footpaths = transitive && seed % 2 == 0;
                options.sparse_calendar = sparse;
                options.twin_lines = seed % 3 == 0;
                options.exclusions = seed % 5 == 0;
                options.previous_day = seed % 7 != 0;
                options.max_transfers = static_cast<std::uint8_t>(seed % 4);
                const auto c = routing_kit::random_case(seed, options);
                Search fresh(c.network.timetable, c.network.transfers, c.request);
                fresh.run(c.request.departure);
                digest.add_rows(fresh);
                // A departure window, latest first, on the same rows.
                Search window(c.network.timetable, c.network.transfers, c.request);
                for (const std::uint32_t back : {0u, 300u, 600u, 1500u}) {
                    window.run(c.request.departure + 1500 - back);
                    digest.add_rows(window);
                }
            }
    EXPECT_EQ(digest.value(), 0xf23b1b5bfdffd812ull);
}

TEST(RaptorSearch, WalksAfterRidesKeepTheirRecordedDigestOverManyRounds) {
    // Installed footpaths walk on from a stop's earliest ride of the round
    // only when it beats the earlier rounds' there; the ride the walk's
    // label names is that one (of rides arriving together, the one the
    // canonical key prefers). Over many rounds, windows and resets of one
    // search, on networks where later rounds keep re-reaching stops, every
    // row keeps the digest recorded from a search that wrote down every
    // ride of the round, recorded again when the canonical key came to
    // settle the ride a walk names and equal walks (the rows without their
    // labels kept their digest).
    RowDigest digest;
    for (std::uint64_t seed = 1001; seed <= 1600; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = false;
        options.sparse_calendar = seed % 2 == 0;
        options.twin_lines = seed % 3 != 0;
        options.exclusions = seed % 5 == 0;
        options.previous_day = seed % 4 != 0;
        options.max_transfers = static_cast<std::uint8_t>(3 + seed % 4);
        const auto c = routing_kit::random_case(seed, options);
        Search search(c.network.timetable, c.network.transfers, c.request);
        for (const std::uint32_t back : {0u, 600u, 1200u}) {
            search.run(c.request.departure + 1200 - back);
            digest.add_rows(search);
        }
        search.reset(c.request);
        search.run(c.request.departure + 300);
        digest.add_rows(search);
    }
    EXPECT_EQ(digest.value(), 0x54d6ffc91a3f161dull);
}

TEST(RaptorSearch, PackedLabelsUnpackToTheLabelsTheyStandFor) {
    // The search writes labels packed into half the size and the views
    // unpack them: every kind, on today's and the previous day's clock,
    // with each field at its extremes, comes back field for field.
    using raptor::search::PackedLabel;
    using raptor::search::PackedRide;
    using raptor::search::RideStep;
    constexpr std::uint32_t last_trip = static_cast<std::uint32_t>(PackedRide::TRIP_LIMIT - 1);
    const std::vector<RideStep> rides = {
        {TripIdx(0), 0, 1, 0},
        {TripIdx(last_trip), 65534, 65535, 0},
        {TripIdx(last_trip), 0, 65535, PREVIOUS_DAY_OFFSET},
        {TripIdx(0x5A5A5A5), 7, 9, PREVIOUS_DAY_OFFSET},
    };
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {{0, 0}, {MAX, MAX}, {1, MAX - 1}, {MAX, 0}};
    EXPECT_EQ(PackedLabel{}.unpack(), Label{});
    EXPECT_EQ(PackedLabel{}.kind(), Label::Kind::Unreached);
    for (const auto& [first, second] : words) {
        const PackedLabel access = PackedLabel::access(first, second);
        EXPECT_EQ(access.unpack(), Label::access(first, second));
        EXPECT_EQ(access.kind(), Label::Kind::Access);
        const PackedLabel transfer = PackedLabel::transfer(StopIdx(first), second);
        EXPECT_EQ(transfer.unpack(), Label::transfer(StopIdx(first), second));
        EXPECT_EQ(transfer.kind(), Label::Kind::Transfer);
        for (const RideStep& ride : rides) {
            EXPECT_EQ(PackedRide::pack(ride).unpack(), ride);
            const PackedLabel ride_to = PackedLabel::ride_to(PackedRide::pack(ride));
            EXPECT_EQ(ride_to.unpack(), Label::ride_to(ride));
            EXPECT_EQ(ride_to.kind(), Label::Kind::Ride);
            const PackedLabel then_walk = PackedLabel::ride_then_walk(PackedRide::pack(ride), StopIdx(first), second);
            EXPECT_EQ(then_walk.unpack(), Label::ride_then_walk(ride, StopIdx(first), second));
            EXPECT_EQ(then_walk.kind(), Label::Kind::RideThenWalk);
            // A ride taken over from another label drops that one's kind.
            const PackedLabel retaken = PackedLabel::ride_then_walk(ride_to.ride, StopIdx(first), second);
            EXPECT_EQ(retaken.unpack(), then_walk.unpack());
            EXPECT_EQ(PackedLabel::ride_to(then_walk.ride).unpack(), ride_to.unpack());
        }
    }
}

TEST(RaptorSearch, LabelsReadNowAndThenEqualLabelsReadAfterEveryRun) {
    // The views unpack what the runs wrote since the last view: a search
    // read only now and then, over departure windows, resets and requests
    // from other origins, shows at each reading what a twin read after
    // every run shows, and a search that ran only the last request alone.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = seed % 3 == 0;
        options.closed_footpaths = seed % 6 == 0;
        options.twin_lines = seed % 2 == 0;
        options.previous_day = seed % 4 != 0;
        options.exclusions = seed % 5 == 0;
        options.max_transfers = static_cast<std::uint8_t>(1 + seed % 4);
        const auto c = routing_kit::random_case(seed, options);
        const std::uint32_t stops = c.network.timetable.stop_count();
        std::mt19937_64 rng(seed * 7919);
        std::vector<Request> requests;
        for (int k = 0; k < 4; ++k) {
            Request request = c.request;
            request.access = {{StopIdx(static_cast<std::uint32_t>(rng() % stops)), 0}};
            requests.push_back(std::move(request));
        }
        Search sometimes(c.network.timetable, c.network.transfers, requests.front());
        Search always(c.network.timetable, c.network.transfers, requests.front());
        for (std::size_t k = 0; k < requests.size(); ++k) {
            const Request& request = requests[k];
            if (k > 0) {
                sometimes.reset(request);
                always.reset(request);
            }
            for (const std::uint32_t back : {0u, 300u, 420u, 900u, 1800u}) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " request " << k << " back " << back);
                sometimes.run(request.departure + 1800 - back);
                always.run(request.departure + 1800 - back);
                ASSERT_TRUE(same_rows(always, always));  // reads every label
                if (rng() % 3 == 0) ASSERT_TRUE(same_rows(sometimes, always));
            }
        }
        Search alone(c.network.timetable, c.network.transfers, requests.back());
        for (const std::uint32_t back : {0u, 300u, 420u, 900u, 1800u}) alone.run(requests.back().departure + 1800 - back);
        ASSERT_TRUE(same_rows(sometimes, alone)) << "seed " << seed;
    }
}

TEST(RaptorSearch, RequestsExcludingNothingKeepTheRowsOfRequestsWithoutExclusions) {
    // A pattern boarded on its today lane alone, for a request without
    // exclusions, is scanned holding one trip and checking nothing; one
    // boarded on both days' lanes, or for a request with exclusions, is
    // scanned holding two and checking each stop and trip. A request whose
    // exclusion set excludes nothing takes the second scan for every
    // pattern: its rows (arrivals, bests, every label) equal the first's
    // after each run, on fresh rows and on rows earlier runs left, with
    // ties, rides that walk on, both days and resets to other origins.
    const Exclusions nothing;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = seed % 2 == 0;
        options.closed_footpaths = seed % 4 == 0;
        options.previous_day = seed % 3 == 0;
        options.twin_lines = seed % 5 < 3;
        options.sparse_calendar = seed % 7 == 0;
        options.max_transfers = static_cast<std::uint8_t>(2 + seed % 5);
        const auto c = routing_kit::random_case(seed, options);
        const std::uint32_t stops = c.network.timetable.stop_count();
        std::mt19937_64 rng(seed * 104729);
        Request unchecked = c.request;
        Request checked = c.request;
        checked.exclusions = std::make_shared<const Exclusions>(nothing);
        Search fast(c.network.timetable, c.network.transfers, unchecked);
        Search general(c.network.timetable, c.network.transfers, checked);
        for (int k = 0; k < 3; ++k) {
            if (k > 0) {
                const StopIdx origin(static_cast<std::uint32_t>(rng() % stops));
                unchecked.access = checked.access = {{origin, static_cast<std::uint32_t>(rng() % 3) * 60}};
                fast.reset(unchecked);
                general.reset(checked);
            }
            for (const std::uint32_t back : {0u, 300u, 600u, 1500u}) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " request " << k << " back " << back);
                const std::uint32_t departure = c.request.departure + 1500 - back;
                fast.run(departure);
                general.run(departure);
                ASSERT_TRUE(same_rows(fast, general));
                ASSERT_TRUE(same_bests(fast, general));
            }
        }
    }
}

// Over a departure window (runs latest first, no reset in between), after
// every run each round's row of bests is the least arrival of the rounds
// up to it, read off the arrival rows: the runs carry into a round's row
// only what changed in the rows before it.
TEST(RaptorSearch, BestsRowsOfAWindowAreTheLeastArrivalsOfTheRoundsUpToThem) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = seed % 2 == 0;
        options.previous_day = seed % 3 != 0;
        options.exclusions = seed % 7 == 0;
        options.max_transfers = static_cast<std::uint8_t>(1 + seed % 5);
        const auto c = routing_kit::random_case(seed, options);
        Search search(c.network.timetable, c.network.transfers, c.request);
        for (std::uint32_t back = 0; back <= 3600; back += 120) {
            search.run(c.request.departure + 3600 - back);
            std::vector<std::uint32_t> least(search.stop_count(), UNREACHED);
            for (std::uint32_t round = 0; round <= search.rounds(); ++round) {
                const auto arrivals = search.arrivals(round);
                for (std::size_t stop = 0; stop < least.size(); ++stop) least[stop] = std::min(least[stop], arrivals[stop]);
                const auto bests = search.bests(round);
                ASSERT_TRUE(std::equal(bests.begin(), bests.end(), least.begin(), least.end()))
                    << "seed " << seed << ", back " << back << ", round " << round;
            }
        }
    }
}

// Random cases for departure windows: footpaths transitive or not, closed
// now and then, previous-day services, twin lines and exclusions now and
// then, 1 to 5 transfers.
routing_kit::RandomOptions window_case_options(std::uint64_t seed) {
    routing_kit::RandomOptions options;
    options.transitive = seed % 2 == 0;
    options.closed_footpaths = seed % 4 == 0;
    options.previous_day = seed % 3 != 0;
    options.twin_lines = seed % 5 < 2;
    options.exclusions = seed % 7 == 0;
    options.max_transfers = static_cast<std::uint8_t>(1 + seed % 5);
    return options;
}

// Over a departure window, under a ceiling now and then, lifted now and
// then: every stop whose arrival in a round differs from the run before's
// is listed for that round by a run on rows an earlier run left, each stop
// once; the first run, on fresh rows, lists none unless asked to, when it
// lists every stop it reached; the run count counts a lift's runs too.
TEST(RaptorSearch, ARunListsEveryStopWhoseArrivalItChangedPerRound) {
    std::size_t listed_rounds = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const auto c = routing_kit::random_case(seed, window_case_options(seed));
        Search search(c.network.timetable, c.network.transfers, c.request);
        // Odd seeds list the first run's marks too: every stop it reached.
        const bool lists_clean_runs = seed % 2 == 1;
        if (lists_clean_runs) search.list_runs_on_clean_rows();
        if (seed % 3 == 0) search.board_until(c.request.departure + 5400);
        const std::size_t cells = std::size_t{search.rounds() + 1} * search.stop_count();
        std::vector<std::uint32_t> before(cells, UNREACHED);
        std::uint64_t runs = 0;
        for (std::uint32_t back = 0; back <= 3600; back += 120) {
            search.run(c.request.departure + 3600 - back);
            ++runs;
            // A lift runs every departure again, the last of them on the
            // rows of the one before: its lists say what that one changed.
            const bool lifted = seed % 3 == 0 && back == 1800;
            if (lifted) {
                search.lift_ceiling();
                runs += back / 120 + 1;
            }
            const std::string where = "seed " + std::to_string(seed) + ", back " + std::to_string(back);
            ASSERT_EQ(search.run_count(), runs) << where;
            ASSERT_EQ(search.last_run_on_clean_rows(), back == 0) << where;
            for (std::uint32_t round = 0; round <= search.rounds(); ++round) {
                const auto listed = search.stops_changed_by_last_run(round);
                ASSERT_EQ(listed.has_value(), back != 0 || lists_clean_runs) << where;
                std::vector<int> times_listed(search.stop_count(), 0);
                if (listed) {
                    ++listed_rounds;
                    for (const std::uint32_t stop : *listed) ++times_listed[stop];
                }
                const auto arrivals = search.arrivals(round);
                for (std::uint32_t stop = 0; stop < search.stop_count(); ++stop) {
                    std::uint32_t& was = before[std::size_t{round} * search.stop_count() + stop];
                    if (listed && !lifted) {
                        ASSERT_LE(times_listed[stop], 1) << where;
                        ASSERT_TRUE(arrivals[stop] == was || times_listed[stop] == 1)
                            << where << ", round " << round << ", stop " << stop;
                    }
                    was = arrivals[stop];
                }
            }
        }
    }
    EXPECT_GT(listed_rounds, 20000u);
}

TEST(RaptorSearch, BestsRowsReadLateEqualBestsRowsReadAfterEveryRun) {
    // A run on fresh rows keeps only its last row of bests and leaves the
    // earlier rounds' rows to be derived when first read, by a view or by
    // the next run of a departure window, which opens its rows from them.
    // Searches that read every row after every run, only the last row, or
    // nothing until the window ends, all end with the same rows.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const auto c = routing_kit::random_case(seed, window_case_options(seed));
        const std::uint32_t stops = c.network.timetable.stop_count();
        std::mt19937_64 rng(seed * 15485863);
        Search every_row(c.network.timetable, c.network.transfers, c.request);
        Search last_row(c.network.timetable, c.network.transfers, c.request);
        Search at_the_end(c.network.timetable, c.network.transfers, c.request);
        Request request = c.request;
        for (int k = 0; k < 3; ++k) {
            if (k > 0) {
                request.access = {{StopIdx(static_cast<std::uint32_t>(rng() % stops)), 0}};
                every_row.reset(request);
                last_row.reset(request);
                at_the_end.reset(request);
            }
            for (const std::uint32_t back : {0u, 300u, 900u, 1500u}) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " request " << k << " back " << back);
                const std::uint32_t departure = request.departure + 1500 - back;
                every_row.run(departure);
                last_row.run(departure);
                at_the_end.run(departure);
                std::vector<std::uint32_t> rows;
                for (std::uint32_t round = 0; round <= every_row.rounds(); ++round) {
                    const auto bests = every_row.bests(round);
                    rows.insert(rows.end(), bests.begin(), bests.end());
                }
                const auto last = last_row.bests(last_row.rounds());
                ASSERT_TRUE(std::equal(last.begin(), last.end(), rows.end() - stops, rows.end()));
            }
            for (std::uint32_t round = 0; round <= every_row.rounds(); ++round) {
                const auto expected = every_row.bests(round);
                for (const Search* search : {&last_row, &at_the_end}) {
                    const auto got = search->bests(round);
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end()))
                        << "seed " << seed << " request " << k << " round " << round;
                }
            }
            ASSERT_TRUE(same_rows(last_row, every_row)) << "seed " << seed;
            ASSERT_TRUE(same_rows(at_the_end, every_row)) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace tarnio
