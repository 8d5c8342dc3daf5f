// Runs bounded by a boarding ceiling against unbounded runs on random
// networks without footpaths: over a window of departures (latest first,
// no reset in between), every arrival no later than the ceiling is the
// same after each run, and every arrival a run improves no later than the
// ceiling carries the same label. Over installed (not transitive) walks
// the same holds: the ties that the order of the scans would settle (the
// ride a walk names, two equal walks) are settled by the canonical key,
// which the marks and alightings after the ceiling do not change; and a
// lifted ceiling leaves the unbounded rows.
#include <cstdint>
#include <utility>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/search.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio::raptor::search {
namespace {

std::vector<std::uint32_t> all_arrivals(const Search& search) {
    std::vector<std::uint32_t> rows;
    for (std::uint32_t round = 0; round <= search.rounds(); ++round)
        for (const std::uint32_t arrival : search.arrivals(round)) rows.push_back(arrival);
    return rows;
}

std::vector<Label> all_labels(const Search& search) {
    std::vector<Label> rows;
    for (std::uint32_t round = 0; round <= search.rounds(); ++round)
        for (const Label& label : search.labels(round)) rows.push_back(label);
    return rows;
}

// The random case's request from one access stop picked by the seed, with
// no egress, and the seed's ceiling: through the day's busier hours as
// well.
std::pair<Request, std::uint32_t> window_request(const routing_kit::RandomCase& random, std::uint64_t seed) {
    Request request = random.request;
    const std::uint32_t stop_count = random.network.timetable.stop_count();
    request.access = {{StopIdx(static_cast<std::uint32_t>(seed * 7 % stop_count)), 0}};
    request.egress.clear();
    const std::uint32_t ceiling = request.departure + static_cast<std::uint32_t>(seed % 3) * 3 * 3600;
    return {request, ceiling};
}

TEST(RaptorBoardUntil, WindowRunsKeepEveryArrivalAndFreshLabelUpToTheCeiling) {
    std::size_t fresh_compared = 0;
    std::size_t pruned = 0;
    for (std::uint64_t seed = 0; seed < 180; ++seed) {
        const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed / 3);
        const Timetable& tt = random.network.timetable;
        const Transfers no_walks = Transfers::empty(tt.stop_count());
        const auto [request, ceiling] = window_request(random, seed);
        Search bounded(tt, no_walks, request);
        Search unbounded(tt, no_walks, request);
        bounded.board_until(ceiling);
        std::vector<std::uint32_t> before(all_arrivals(unbounded));
        // Every minute of the two hours before the ceiling, latest first.
        for (std::uint32_t minutes = 0; minutes <= 120; ++minutes) {
            const std::uint32_t departure = ceiling >= minutes * 60 ? ceiling - minutes * 60 : 0;
            bounded.run(departure);
            unbounded.run(departure);
            const std::vector<std::uint32_t> arrivals = all_arrivals(unbounded);
            const std::vector<std::uint32_t> kept = all_arrivals(bounded);
            const std::vector<Label> labels = all_labels(unbounded);
            const std::vector<Label> kept_labels = all_labels(bounded);
            for (std::size_t cell = 0; cell < arrivals.size(); ++cell) {
                if (kept[cell] != arrivals[cell]) ++pruned;
                if (arrivals[cell] > ceiling && kept[cell] > ceiling) continue;
                ASSERT_EQ(kept[cell], arrivals[cell]) << "seed " << seed << " departure " << departure;
                if (arrivals[cell] >= before[cell]) continue;
                EXPECT_EQ(kept_labels[cell], labels[cell]) << "seed " << seed << " departure " << departure;
                ++fresh_compared;
            }
            before = arrivals;
            if (departure == 0) break;
        }
    }
    EXPECT_GT(fresh_compared, 1000u);
    EXPECT_GT(pruned, 1000u) << "the ceiling cuts the runs short";
}

// The window of the test above over the random case's installed walks.
struct WalkWindowCounts {
    std::size_t fresh_compared = 0;
    std::size_t lifted_compared = 0;
};

void compare_walk_window(std::uint64_t seed, WalkWindowCounts& counts) {
    const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed / 2);
    const Timetable& tt = random.network.timetable;
    const Transfers& walks = random.network.transfers;
    if (!walks.walks_apart()) return;  // a case drawn without walks
    const auto [request, ceiling] = window_request(random, seed);
    Search bounded(tt, walks, request);
    Search unbounded(tt, walks, request);
    bounded.board_until(ceiling);
    // Odd seeds lift the ceiling halfway through the window.
    const std::uint32_t lift_after = seed % 2 == 1 ? 60 : 1000;
    bool lifted = false;
    std::vector<std::uint32_t> before(all_arrivals(unbounded));
    for (std::uint32_t minutes = 0; minutes <= 120; ++minutes) {
        const std::uint32_t departure = ceiling >= minutes * 60 ? ceiling - minutes * 60 : 0;
        bounded.run(departure);
        unbounded.run(departure);
        if (minutes == lift_after) {
            bounded.lift_ceiling();
            lifted = true;
        }
        const std::vector<std::uint32_t> arrivals = all_arrivals(unbounded);
        const std::vector<std::uint32_t> kept = all_arrivals(bounded);
        const std::vector<Label> labels = all_labels(unbounded);
        const std::vector<Label> kept_labels = all_labels(bounded);
        if (lifted) {
            ASSERT_EQ(kept, arrivals) << "seed " << seed << " departure " << departure;
            ASSERT_EQ(kept_labels, labels) << "seed " << seed << " departure " << departure;
            counts.lifted_compared += arrivals.size();
        } else {
            for (std::size_t cell = 0; cell < arrivals.size(); ++cell) {
                if (arrivals[cell] > ceiling && kept[cell] > ceiling) continue;
                ASSERT_EQ(kept[cell], arrivals[cell]) << "seed " << seed << " departure " << departure;
                if (arrivals[cell] >= before[cell]) continue;
                const auto round = static_cast<std::uint32_t>(cell / tt.stop_count());
                const StopIdx stop(static_cast<std::uint32_t>(cell % tt.stop_count()));
                EXPECT_EQ(kept_labels[cell], labels[cell])
                    << "seed " << seed << " departure " << departure << " stop " << stop.value() << " round "
                    << round;
                ++counts.fresh_compared;
            }
        }
        before = arrivals;
        if (departure == 0) break;
    }
}

TEST(RaptorBoardUntil, OverInstalledWalksEveryFreshLabelAndALiftedCeilingsRowsAreTheUnboundedOnes) {
    WalkWindowCounts counts;
    for (std::uint64_t seed = 0; seed < 240; ++seed) {
        compare_walk_window(seed, counts);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(counts.fresh_compared, 1000u);
    EXPECT_GT(counts.lifted_compared, 1000u);
}

// One run at 08:00 from stop 0 of a search under a 09:00 ceiling and of
// one without, over the network's installed walks; both reach `target` at
// `arrival` in `round`.
struct CeilingPair {
    routing_kit::Network network;
    Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
    Search bounded{network.timetable, network.transfers, request};
    Search unbounded{network.timetable, network.transfers, request};

    CeilingPair(routing_kit::NetworkSpec& net, StopIdx target, std::uint32_t round, std::string_view arrival)
        : network(net.build(false)) {
        bounded.board_until(routing_kit::clock("09:00"));
        bounded.run(request.departure);
        unbounded.run(request.departure);
        EXPECT_EQ(bounded.arrivals(round)[target.index()], routing_kit::clock(arrival));
        EXPECT_EQ(unbounded.arrivals(round)[target.index()], routing_kit::clock(arrival));
    }
};

// Two walks reach stop 4 at 08:15 in round 1, from stop 1 (ridden there by
// 08:10) and from stop 2 (by 08:05). Walks are relaxed in the order their
// sources were first alighted in the round: the unbounded run first
// alights stop 2 from the trip reaching it at 10:00, after the 09:00
// ceiling, and relaxes the walk from 2 first; the bounded run never
// alights that trip and relaxes the walk from 1 first. Both keep the walk
// the canonical key prefers, from 1 (the smaller source stop).
TEST(RaptorBoardUntil, AWalkTieIsSettledByTheKeyWhateverTheWalkOrder) {
    routing_kit::NetworkSpec net(5);
    net.line({0, 2}, {"08:00", "10:00"});
    net.line({0, 1}, {"08:00", "08:10"});
    net.line({0, 2}, {"08:00", "08:05"});
    net.footpath(1, 4, 300);
    net.footpath(2, 4, 600);
    const StopIdx target(4);
    CeilingPair pair(net, target, 1, "08:15");
    Search& bounded = pair.bounded;
    const Search& unbounded = pair.unbounded;
    EXPECT_EQ(unbounded.labels(1)[target.index()].from, StopIdx(1));
    EXPECT_EQ(bounded.labels(1)[target.index()], unbounded.labels(1)[target.index()]);
    bounded.lift_ceiling();
    EXPECT_EQ(bounded.labels(1)[target.index()], unbounded.labels(1)[target.index()]);
}

// Two rides reach stop 4 at 08:30 in round 2, boarded at stops 2 and 3,
// and stop 4 walks on to stop 5. The patterns of a round are scanned in
// the order the round before marked their stops: the unbounded run marks
// stop 1 first (at 10:00, after the 09:00 ceiling), whose pattern also
// serves stop 3, and scans the ride from 3 first; the bounded run does
// not, and scans the ride from 2 first. Both walks name the ride the
// canonical key prefers, from 2 (the smaller trip), as stop 4's own label
// does.
TEST(RaptorBoardUntil, AWalkNamesTheRideTheKeyPrefersWhateverTheScanOrder) {
    routing_kit::NetworkSpec net(6);
    net.line({0, 1}, {"08:00", "10:00"});
    net.line({0, 2}, {"08:00", "08:05"});
    net.line({0, 3}, {"08:00", "08:05"});
    net.line({2, 4}, {"08:10", "08:30"});
    net.line({1, 3, 4}, {"08:00", "08:10", "08:30"});
    net.footpath(4, 5, 120);
    const StopIdx target(5);
    const CeilingPair pair(net, target, 2, "08:32");
    const Search& bounded = pair.bounded;
    const Search& unbounded = pair.unbounded;
    EXPECT_EQ(unbounded.labels(2)[target.index()].ride.board_position, 0);
    EXPECT_EQ(bounded.labels(2)[target.index()], unbounded.labels(2)[target.index()]);
    EXPECT_EQ(bounded.labels(2)[4], unbounded.labels(2)[4]);
    EXPECT_EQ(unbounded.labels(2)[target.index()].ride, unbounded.labels(2)[4].ride);
}

TEST(RaptorBoardUntil, AResetLiftsTheCeiling) {
    const routing_kit::RandomCase random = reverse_kit::random_deadline_case(4);
    const Timetable& tt = random.network.timetable;
    const Transfers no_walks = Transfers::empty(tt.stop_count());
    const Request& request = random.request;
    Search lifted(tt, no_walks, request);
    Search fresh(tt, no_walks, request);
    lifted.board_until(0);
    lifted.reset(request);
    lifted.run(request.departure);
    fresh.run(request.departure);
    EXPECT_EQ(all_arrivals(lifted), all_arrivals(fresh));
}

}  // namespace
}  // namespace tarnio::raptor::search
