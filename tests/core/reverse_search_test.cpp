/*
 * Checks the backward search, which starts from a deadline at the targets and records, per round
 * and stop, labels that pair a departure time with the arrival it leads to. Small fixture networks
 * pin exact label lists, with round 0 holding the walks to a target and round k the journeys with
 * k rides. The insertion rule is tested by feeding labels straight into a state that a run has
 * already prepared. A final randomised test turns the labels into latest departures and compares
 * them with a forward search tried at every second. Most cases go through one helper that owns its
 * inputs, runs the search while being constructed and then serves copies of the labels.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/search.h"
#include "routers/reverse/search.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using reverse::search::NO_ARRIVAL;
using reverse::search::ReverseSearch;
using reverse::search::ReverseState;
using reverse::search::RLabel;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::RequestSpec;
namespace fixtures = routing_kit::fixtures;

// A finished reverse run with the data it borrows.
struct Reversed {
    // Declaration order matters here: members are initialised from top to bottom, and the reversed
    // transfers are built from this network member, since the constructor's own copy has been
    // moved from by then.
    Network network;
    ReversedTransfers reversed;
    Request request;
    ReverseState state;

    // Runs the whole search before returning, so a constructed object already has its labels. The
    // tag span points into the by-value parameter, which outlives the temporary search that reads
    // it. An empty tag list leaves the optional unset instead of passing an empty span.
    Reversed(Network n, Request r, std::vector<std::uint32_t> tags = {}, bool tagged = false)
        : network(std::move(n)), reversed(ReversedTransfers::build(network.transfers)), request(std::move(r)) {
        std::optional<std::span<const std::uint32_t>> tag_span;
        if (!tags.empty()) tag_span = std::span<const std::uint32_t>(tags);
        ReverseSearch(network.timetable, reversed, request, tag_span, tagged).run(state);
    }
    // Copies the labels into a vector so that a test can compare the whole list, order included,
    // with a literal one.
    std::vector<RLabel> at(std::uint32_t round, std::uint32_t stop) const {
        const auto labels = state.labels(round, StopIdx(stop));
        return {labels.begin(), labels.end()};
    }
};

// A label for walking straight to a target: it carries its walking time and no arrival, because
// the arrival follows from whichever trip is later caught to this stop.
RLabel walk_label(std::uint32_t stop, std::uint32_t time, std::uint32_t walk, std::uint32_t tag = 0) {
    return {StopIdx(stop), time, NO_ARRIVAL, walk, tag, false};
}
// A label for boarding a vehicle at this stop, with the arrival at the target already fixed.
RLabel ride_label(std::uint32_t stop, std::uint32_t time, std::uint32_t arrival, std::uint32_t tag = 0) {
    return {StopIdx(stop), time, arrival, 0, tag, true};
}
// Differs from a ride label only in the last flag: the arrival is fixed, but the journey goes on
// from this stop on foot.
RLabel path_label(std::uint32_t stop, std::uint32_t time, std::uint32_t arrival, std::uint32_t tag = 0) {
    return {StopIdx(stop), time, arrival, 0, tag, false};
}

// Dominance needs a label to be no worse on both values. With t = 1000, leaving at 1001 and
// arriving at 1999 beats 1000 and 2000, while 1001 and 2001 leaves later but arrives later too, so
// both stay. Survivors keep their order and the new label goes last, which is why the 200 s walk
// ends up behind the 900 s one.
TEST(ReverseSearch, InsertKeepsAParetoListPerTagAndKind) {
    const Network network = fixtures::line();
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    // No target is given, so running this request readies the rounds and stops of a state without
    // putting labels in the lists under test.
    const Request empty = RequestSpec().at("09:00").build();
    const std::uint32_t t = 1000;
    const struct {
        const char* name;
        std::vector<RLabel> present;
        RLabel offered;
        // When set, labels compare only with those of the same tag. When clear, the tag is
        // ignored, so a label of one target can remove a label of another.
        bool tagged;
        bool inserted;
        std::vector<RLabel> after;
    } cases[] = {
        {"an identical boarding label is rejected", {ride_label(1, t, 2000)}, ride_label(1, t, 2000), false, false,
         {ride_label(1, t, 2000)}},
        {"a later, earlier-arriving label removes the entry", {ride_label(1, t, 2000)}, ride_label(1, t + 1, 1999),
         false, true, {ride_label(1, t + 1, 1999)}},
        {"a trade-off keeps both", {ride_label(1, t, 2000)}, ride_label(1, t + 1, 2001), false, true,
         {ride_label(1, t, 2000), ride_label(1, t + 1, 2001)}},
        {"a footpath label never removes a boarding label", {ride_label(1, t, 2000)}, path_label(1, t + 5, 1990),
         false, true, {ride_label(1, t, 2000), path_label(1, t + 5, 1990)}},
        {"a boarding label dominates a footpath label", {ride_label(1, t, 2000)}, path_label(1, t, 2000), false,
         false, {ride_label(1, t, 2000)}},
        {"a footpath label cannot dominate a boarding label", {path_label(1, t + 5, 1990)}, ride_label(1, t, 2000),
         false, true, {path_label(1, t + 5, 1990), ride_label(1, t, 2000)}},
        {"a boarding label removes a worse footpath label", {path_label(1, t, 2000)}, ride_label(1, t, 2000),
         false, true, {ride_label(1, t, 2000)}},
        {"walk labels compare by time and walk", {walk_label(1, t, 300)}, walk_label(1, t, 301), false, false,
         {walk_label(1, t, 300)}},
        {"a shorter walk replaces a longer one", {walk_label(1, t, 300), walk_label(1, t + 9, 900)},
         walk_label(1, t, 200), false, true, {walk_label(1, t + 9, 900), walk_label(1, t, 200)}},
        {"labels with and without an arrival never compare", {walk_label(1, t + 9, 0)}, path_label(1, t, 2000),
         false, true, {walk_label(1, t + 9, 0), path_label(1, t, 2000)}},
        {"untagged: the better target wins", {ride_label(1, t, 2000, 0)}, ride_label(1, t, 1999, 1), false, true,
         {ride_label(1, t, 1999, 1)}},
        {"tagged: targets never remove each other", {ride_label(1, t, 2000, 0)}, ride_label(1, t, 1999, 1), true,
         true, {ride_label(1, t, 2000, 0), ride_label(1, t, 1999, 1)}},
        {"tagged: same tag still dominates", {ride_label(1, t, 2000, 7)}, ride_label(1, t, 2001, 7), true, false,
         {ride_label(1, t, 2000, 7)}},
    };
    for (const auto& c : cases) {
        ReverseState state;
        ReverseSearch(network.timetable, reversed, empty).run(state);
        // The starting labels pass through the same insertion rule, so those listed for one case
        // must not dominate each other or they would not all be present when the offered label
        // arrives.
        for (const RLabel& label : c.present) ReverseSearch::insert(c.tagged, state, 1, label);
        EXPECT_EQ(ReverseSearch::insert(c.tagged, state, 1, c.offered), c.inserted) << c.name;
        const auto list = state.labels(1, StopIdx(1));
        EXPECT_EQ(std::vector<RLabel>(list.begin(), list.end()), c.after) << c.name;
    }
}

TEST(ReverseSearch, TargetsAndRounds) {
    // Line 0 -> 1 -> 2 -> 3, trips at 08:00 and 08:30, ten minutes a hop.
    {
        SCOPED_TRACE("an egress walk equal to the deadline leaves at time 0; one second more gives nothing");
        const Reversed exact(fixtures::line(), RequestSpec().to(3, 100).at(100).build());
        EXPECT_EQ(exact.at(0, 3), std::vector<RLabel>{walk_label(3, 0, 100)});
        // The walk of 101 s does not fit before a deadline of 100. The result has to be an empty
        // list, since an unsigned subtraction would wrap round to a huge departure time.
        const Reversed late(fixtures::line(), RequestSpec().to(3, 101).at(100).build());
        EXPECT_TRUE(late.at(0, 3).empty());
    }
    {
        SCOPED_TRACE("a walk label rides every earlier trip, each with its own arrival");
        const Reversed r(fixtures::line(), RequestSpec().to(3, 60).at("09:30").build());
        // The trips reach stop 3 at 09:00 and 08:30, and the 60 s walk makes that 09:01 and 08:31.
        // The later departure also arrives later, so neither label removes the other.
        EXPECT_EQ(r.at(1, 0), (std::vector<RLabel>{ride_label(0, clock("08:30"), clock("09:01")),
                                                   ride_label(0, clock("08:00"), clock("08:31"))}));
    }
    {
        SCOPED_TRACE("a label with an arrival rides only the latest trip in time");
        // Stop 3 is reached from stop 5 by a second line at 09:05.
        routing_kit::NetworkSpec net(6);
        const PatternIdx p = net.pattern({0, 1, 2, 3});
        net.trip(p, std::vector<std::string>{"08:00", "08:10", "08:20", "08:30"});
        net.trip(p, std::vector<std::string>{"08:30", "08:40", "08:50", "09:00"});
        net.line({3, 5}, {"09:05", "09:20"});
        const Reversed r(net.build(), RequestSpec().to(5).at("09:30").build());
        EXPECT_EQ(r.at(1, 3), std::vector<RLabel>{ride_label(3, clock("09:05"), clock("09:20"))});
        // Both first trips reach stop 3 before 09:05 and would end at 09:20 whichever is taken.
        // With equal arrivals the 08:30 departure beats the 08:00 one, so a single label is
        // expected.
        EXPECT_EQ(r.at(2, 0), std::vector<RLabel>{ride_label(0, clock("08:30"), clock("09:20"))});
    }
    {
        SCOPED_TRACE("previous-day trips alight shifted back a day; one arriving before midnight is ignored");
        // Service 1 yesterday: 0 at 23:50, 1 at 24:30, 2 at 25:10.
        const Reversed after(fixtures::overnight(),
                             RequestSpec().to(2).at("02:00").today({false}).yesterday({false, true}).build());
        // Yesterday's times lose 24 hours: 24:30 becomes 00:30 and 25:10 becomes 01:10 on the
        // query day.
        EXPECT_EQ(after.at(1, 1), std::vector<RLabel>{ride_label(1, clock("00:30"), clock("01:10"))});
        EXPECT_TRUE(after.at(1, 0).empty()) << "departs 23:50 the day before the query date";
        const Reversed before(fixtures::overnight(),
                              RequestSpec().to(0).at("02:00").today({false}).yesterday({false, true}).build());
        EXPECT_TRUE(before.at(1, 0).empty());
        // Only the flag at position 1 differs from the first case: the overnight service did not
        // run yesterday, so its trip must not appear.
        const Reversed not_running(fixtures::overnight(),
                                   RequestSpec().to(2).at("02:00").today({false}).yesterday({true, false}).build());
        EXPECT_TRUE(not_running.at(1, 1).empty());
    }
    {
        SCOPED_TRACE("tagged targets keep their own labels at a shared stop");
        // Targets 2 and 3 of the line, deadline 09:30.
        const Request request = RequestSpec().to(2).to(3).at("09:30").build();
        const Reversed untagged(fixtures::line(), request);
        // Stop 1 is left at 08:10 and 08:40. Target 2 is reached at 08:20 and 08:50, target 3 at
        // 08:30 and 09:00, so with tags there are two labels for each target, although those for
        // target 3 would lose on arrival.
        const Reversed tagged(fixtures::line(), request, {10, 20}, true);
        // Untagged, the nearer target's arrivals dominate at stop 1.
        for (const RLabel& label : untagged.at(1, 1)) EXPECT_EQ(label.tag, 0u);
        std::vector<std::uint32_t> tags;
        for (const RLabel& label : tagged.at(1, 1)) tags.push_back(label.tag);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 10u), 2);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 20u), 2);
    }
    {
        SCOPED_TRACE("max_transfers 0 runs rounds 0 and 1 only");
        const Reversed r(fixtures::crossing(), RequestSpec().to(5).at("09:00").transfers(0).build());
        // Round 0 holds walks and round 1 a single ride, so the number of rounds is the transfer
        // limit plus two.
        EXPECT_EQ(r.state.rounds(), 2u);
        EXPECT_FALSE(r.at(1, 3).empty());
        EXPECT_TRUE(r.at(1, 0).empty()) << "stop 0 needs two rides";
        const Reversed two(fixtures::crossing(), RequestSpec().to(5).at("09:00").transfers(1).build());
        EXPECT_EQ(two.at(2, 0), std::vector<RLabel>{ride_label(0, clock("08:00"), clock("08:35"))});
    }
    {
        SCOPED_TRACE("an excluded stop is passed without boarding or alighting");
        const Reversed r(fixtures::line(),
                         RequestSpec().to(3).at("09:30").excluding(routing_kit::exclude_stops(4, {1})).build());
        EXPECT_TRUE(r.at(1, 1).empty());
        // Both trips run through the excluded stop 1, yet they still carry riders from stop 0 to
        // stop 3, so both departures remain.
        EXPECT_EQ(r.at(1, 0).size(), 2u);
    }
}

TEST(ReverseSearch, ARideArrivingOnTheEndOfTheClockIsNoJourney) {
    // A deadline at the top of the range: the 08:10 arrival plus the walk
    // lands exactly on 4294967295, which reads as unreachable, so that
    // trip is no journey (it used to keep a ride label 1 s short of it);
    // the 08:05 one, with the same walk, arrives a second before and is.
    for (const bool with_earlier_trip : {false, true}) {
        SCOPED_TRACE(with_earlier_trip ? "an earlier trip fits" : "the one trip");
        routing_kit::NetworkSpec net(2);
        net.line({0, 1}, {"08:00", "08:10"});
        if (with_earlier_trip) net.line({0, 1}, {"07:55", "08:05"});
        // Subtracting this walk from the deadline gives exactly 08:10, or 29400 s, at stop 1. The
        // 08:10 arrival therefore passes the time comparison, and only the check on the final
        // arrival can reject it.
        const std::uint32_t walk = UNREACHED - clock("08:10");
        const Reversed r(net.build(), RequestSpec().to(1, walk).at(UNREACHED).build());
        // The 08:05 arrival is five minutes earlier than 08:10 and has the same walk, hence 300 s
        // below the limit.
        const std::vector<RLabel> expected =
            with_earlier_trip ? std::vector<RLabel>{ride_label(0, clock("07:55"), UNREACHED - 300)}
                              : std::vector<RLabel>{};
        EXPECT_EQ(r.at(1, 0), expected);
    }
}

TEST(ReverseSearch, ARunClearsTheStateOfTheRunBefore) {
    const Network network = fixtures::crossing();
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    const Request wide = RequestSpec().to(5).to(2).at("10:00").transfers(4).build();
    const Request narrow = RequestSpec().to(2).at("08:20").transfers(1).build();
    ReverseState reused;
    // The wide request goes first because it has an extra target, a later deadline and more
    // transfers, so it can leave labels that the narrow run would never write and has to clear.
    ReverseSearch(network.timetable, reversed, wide).run(reused);
    ReverseSearch(network.timetable, reversed, narrow).run(reused);
    ReverseState fresh;
    ReverseSearch(network.timetable, reversed, narrow).run(fresh);
    // Stops the test on a mismatch, because the loop below uses the round count of the fresh state
    // to index both states.
    ASSERT_EQ(reused.rounds(), fresh.rounds());
    for (std::uint32_t round = 0; round < fresh.rounds(); ++round)
        for (std::uint32_t stop = 0; stop < 6; ++stop) {
            const auto a = reused.labels(round, StopIdx(stop));
            const auto b = fresh.labels(round, StopIdx(stop));
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << round << " " << stop;
        }
}

// The latest departure from the origin that reaches a target by the
// deadline with 1..k rides, or a walk from an access stop that is itself a
// target; none when there is no such journey.
std::vector<std::optional<std::uint32_t>> latest_departures_from_labels(const Reversed& r) {
    const Request& request = r.request;
    // An arrive-by request keeps its deadline in the departure field.
    const std::uint32_t deadline = request.departure;
    std::vector<std::optional<std::uint32_t>> latest(r.state.rounds(), std::nullopt);
    // Spreads a departure to every higher ride count, since a journey with few rides is also
    // allowed under a larger limit. With three slots, offering 500 from round 1 and then 450 from
    // round 2 leaves none, 500, 500.
    const auto offer = [&](std::uint32_t from_round, std::uint32_t departure) {
        for (std::uint32_t k = from_round; k < latest.size(); ++k)
            latest[k] = std::max(latest[k].value_or(0), departure);
    };
    for (const StopWalk& access : request.access) {
        if (request.excludes_stop(access.stop)) continue;
        // The sum is taken in 64 bits so that long walks cannot wrap and seem to fit. Once it is
        // known to be within the deadline, the 32-bit subtraction below cannot go under zero.
        for (const StopWalk& target : request.egress)
            if (target.stop == access.stop && std::uint64_t{access.seconds} + target.seconds <= deadline)
                offer(0, deadline - access.seconds - target.seconds);
        // Starts at round 1 because walks to a target are handled above. Labels that go on by
        // footpath are skipped, as they would chain a second walk onto the access walk, and a
        // label leaving before the access walk could be finished is dropped before the
        // subtraction.
        for (std::uint32_t round = 1; round < r.state.rounds(); ++round)
            for (const RLabel& label : r.state.labels(round, access.stop))
                if (label.by_ride && label.arrival <= deadline && label.time >= access.seconds)
                    offer(round, label.time - access.seconds);
    }
    return latest;
}

// The same by brute force: forward RAPTOR at every second from the
// deadline down, latest first on one search, stopping once every ride
// count has found its latest departure.
std::vector<std::optional<std::uint32_t>> latest_departures_forward(const Network& network, const Request& request) {
    const std::uint32_t deadline = request.departure;
    Request forward = request;
    raptor::search::Search search(network.timetable, network.transfers, forward);
    // Slot 0 is walking only and slot k allows up to k rides, matching the layout of the
    // label-based result, because the test compares the two vectors whole.
    std::vector<std::optional<std::uint32_t>> latest(search.rounds() + 1, std::nullopt);
    // Visits the deadline first and second 0 last; testing before the decrement keeps the unsigned
    // counter from wrapping inside the loop. The deadline must be below the largest 32-bit value,
    // or adding one gives 0 and nothing runs.
    for (std::uint32_t t = deadline + 1; t-- > 0;) {
        search.run(t);
        bool all_found = true;
        for (std::uint32_t k = 0; k <= search.rounds(); ++k) {
            // Times fall from one run to the next, so the first departure found for a ride count
            // is its latest and must not be overwritten.
            if (latest[k]) continue;
            for (const StopWalk& target : request.egress) {
                // The unreached value is ruled out before the walk is added, and the addition is
                // done in 64 bits so it cannot wrap to a small, seemingly punctual arrival.
                const std::uint32_t at = search.bests(k)[target.stop.index()];
                if (at != UNREACHED && std::uint64_t{at} + target.seconds <= deadline) latest[k] = t;
            }
            all_found = all_found && latest[k].has_value();
        }
        // If some ride count has no journey at all, this is never reached and the scan goes down
        // to second 0, leaving that slot empty.
        if (all_found) break;
    }
    return latest;
}

TEST(ReverseSearch, LatestDeparturesMatchForwardBruteForceOnRandomNetworks) {
    int rides_beat_walking = 0;  // cases where riding leaves later than walking: the test bites
    for (const bool transitive : {false, true}) {
        for (const bool exclusions : {false, true}) {
            for (std::uint64_t seed = 1; seed <= 30; ++seed) {
                const auto random = reverse_kit::random_arrive_by(seed, transitive, exclusions);
                const Request& request = random.request;
                // Run without tags, so labels of different targets compete, which suits a question
                // about reaching any one of them.
                const Reversed reversed(random.network, request);
                const auto latest = latest_departures_from_labels(reversed);
                EXPECT_EQ(latest, latest_departures_forward(random.network, request))
                    << "seed " << seed << " transitive " << transitive << " exclusions " << exclusions;
                // The last slot allows the most rides and the first none. A case also counts when
                // walking alone gives no journey.
                if (latest.back() && latest.back() != latest.front()) ++rides_beat_walking;
            }
        }
    }
    // Guards against networks where walking settles nearly everything: more than 25 of the 120
    // cases must depend on a ride.
    EXPECT_GT(rides_beat_walking, 25);
}

}  // namespace
}  // namespace tarnio
