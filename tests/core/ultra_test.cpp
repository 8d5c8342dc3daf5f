// The time-only shortcut search: stations, walks and departures, hand
// fixtures for the rules that decide whether a walk is a shortcut, the fast
// search against a literal one, and exactness of RAPTOR over the shortcuts
// against a naive round search that walks without limit between rides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "routers/raptor/search.h"
#include "routers/tbtr/view.h"
#include "support/routing_kit.h"
#include "support/shortcut_kit.h"
#include "ultra/departures.h"
#include "ultra/ridden_slots.h"
#include "ultra/search.h"
#include "ultra/shortcuts.h"
#include "ultra/stations.h"
#include "ultra/stop_queue.h"

namespace tarnio {
namespace {

using routing_kit::clock;
using routing_kit::NetworkSpec;
using routing_kit::OneWay;
using routing_kit::TwoWay;
using shortcut_kit::INF;

constexpr std::uint32_t WHOLE_DAY = 4294967294u;

std::vector<Shortcut> shortcuts_of(const routing_kit::Network& net, std::uint32_t min_dep = 0,
                                   std::uint32_t max_dep = WHOLE_DAY) {
    const auto view = tbtr::DayView::universal(net.timetable);
    return ultra::compute_shortcuts(view, net.timetable, net.transfers, min_dep, max_dep);
}

std::vector<Shortcut> from_source(const routing_kit::Network& net, std::uint32_t source) {
    const auto view = tbtr::DayView::universal(net.timetable);
    const auto stations = ultra::stations(net.transfers, net.timetable.stop_count());
    ultra::Search search(view, net.timetable, net.transfers, stations, net.timetable.stop_count());
    return search.run(StopIdx(source), 0, WHOLE_DAY);
}

Shortcut shortcut(std::uint32_t from, std::uint32_t to, std::uint32_t seconds) {
    return {StopIdx(from), StopIdx(to), seconds, static_cast<double>(seconds)};
}

TEST(UltraStations, OnlyZeroSecondFootpathsBothWaysJoinStops) {
    NetworkSpec spec(7);
    spec.footpath(1, 0, 0, TwoWay);  // one station, represented by 0
    spec.footpath(2, 1, 0, TwoWay);  // joins 2 through 1
    spec.footpath(3, 4, 0, OneWay);  // one way only: apart
    spec.footpath(5, 6, 1, TwoWay);  // a second: apart
    const auto net = spec.build();
    const auto stations = ultra::stations(net.transfers, 7);
    const std::vector<std::uint32_t> expected{0, 0, 0, 3, 4, 5, 6};
    for (std::uint32_t s = 0; s < 7; ++s) EXPECT_EQ(stations[s].value(), expected[s]) << s;
}

TEST(UltraStations, WalkFromChainsFootpathsWithoutBound) {
    NetworkSpec spec(5);
    spec.footpath(0, 1, 4000);
    spec.footpath(1, 2, 4000);
    spec.footpath(0, 2, 9000);
    spec.footpath(3, 0, 10);  // towards the source only
    const auto net = spec.build();
    EXPECT_EQ(ultra::walk_from(net.transfers, StopIdx(0), 5), (std::vector<std::uint32_t>{0, 4000, 8000, INF, INF}));
}

// Station 0 with trips at 08:00 and 08:30; stop 4, a minute's walk away,
// with a trip at 08:10.
TEST(UltraDepartures, GroupBoardingsBetweenStationDepartures) {
    NetworkSpec spec(6);
    const PatternIdx a = spec.pattern({0, 1});
    spec.trip(a, std::vector<std::string>{"08:00", "08:10"});
    spec.trip(a, std::vector<std::string>{"08:30", "08:40"});
    spec.line({4, 5}, {"08:10", "08:20"});
    spec.footpath(0, 4, 60);
    const auto net = spec.build();
    const auto view = tbtr::DayView::universal(net.timetable);
    const auto walk = ultra::walk_from(net.transfers, StopIdx(0), 6);
    const auto stations = ultra::stations(net.transfers, 6);
    const std::uint32_t lane_a = *view.pattern_lanes()[0].today;
    const std::uint32_t lane_e = *view.pattern_lanes()[1].today;
    const auto departures =
        ultra::collect_departures(view, net.timetable, walk, StopIdx(0), stations, 0, WHOLE_DAY);
    const std::vector<ultra::Departure> expected{
        {clock("08:30"), {{lane_a, 0}}},
        {clock("08:00"), {{lane_a, 0}, {lane_e, 0}}},
    };
    EXPECT_EQ(departures, expected);
    // A window holding only the nearby stop's trip: no departure of the
    // station itself, so nothing to search.
    EXPECT_TRUE(ultra::collect_departures(view, net.timetable, walk, StopIdx(0), stations, clock("08:05"),
                                          clock("08:15"))
                    .empty());
}

// Boardings of slots within one departure, each with the end of the part
// of the ride not ridden yet, then a new departure that forgets them all.
TEST(UltraRiddenSlots, RidesOnlyThePartNotRiddenYet) {
    ultra::RiddenSlots ridden(3);
    ridden.next_departure();
    struct Case {
        std::uint32_t slot;
        StopPosition position;
        std::uint32_t end;
    };
    const std::vector<Case> cases{
        {0, 4, 10},  // first boarding: to the last stop
        {0, 6, 5},   // later position: nothing (the loop from 7 to 5 is empty)
        {0, 4, 5},   // same position: nothing
        {0, 1, 5},   // earlier position: up to and including position 4
        {0, 2, 2},   // between: nothing left, position 1 is the earliest now
        {1, 3, 10},  // another slot is untouched
    };
    for (const Case& c : cases) EXPECT_EQ(ridden.board(tbtr::ViewTrip(c.slot), c.position, 10), c.end) << c.slot;
    ridden.next_departure();
    EXPECT_EQ(ridden.board(tbtr::ViewTrip(0), 6, 10), 10u);
}

// Labels that only fall, pushed as they fall, pops in between, and a clear
// that leaves entries behind: the queue pops what a heap of every pushed
// (arrival, stop) pops once the entries a lower label made stale are
// skipped. Arrivals are drawn from a narrow range, so ties on arrival are
// decided by the stop.
TEST(UltraStopQueue, PopsLikeAHeapThatSkipsStaleLabels) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    constexpr std::uint32_t STOPS = 40;
    std::mt19937_64 rng(11);
    ultra::StopQueue queue(STOPS);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint32_t> label(STOPS, INF);
        std::priority_queue<Pair, std::vector<Pair>, std::greater<>> every;
        const auto next_valid = [&] {
            while (every.top().first > label[every.top().second]) every.pop();
            const Pair top = every.top();
            every.pop();
            return top;
        };
        const int steps = 1 + static_cast<int>(rng() % 400);
        for (int step = 0; step < steps; ++step) {
            if (rng() % 5 < 3) {
                const auto stop = static_cast<std::uint32_t>(rng() % STOPS);
                if (label[stop] == 0) continue;
                label[stop] = label[stop] == INF ? static_cast<std::uint32_t>(rng() % 60)
                                                 : static_cast<std::uint32_t>(rng() % label[stop]);
                queue.push({label[stop], StopIdx(stop)});
                every.push({label[stop], stop});
            } else if (!queue.empty()) {
                const auto popped = queue.pop();
                ASSERT_EQ(Pair(popped.arrival, popped.stop.value()), next_valid()) << round << " " << step;
            }
        }
        if (round % 2 == 0) {
            queue.clear();  // the next round starts afresh from what is left
            continue;
        }
        while (!queue.empty()) {
            const auto popped = queue.pop();
            ASSERT_EQ(Pair(popped.arrival, popped.stop.value()), next_valid()) << round;
        }
        for (; !every.empty(); every.pop()) ASSERT_GT(every.top().first, label[every.top().second]) << round;
    }
}

// Line A 0 -> 1, a walk 1 -> 2, line B 2 -> 3: the walk is a shortcut.
NetworkSpec transfer_fixture() {
    NetworkSpec spec(6);
    spec.line({0, 1}, {"08:00", "08:10"});
    spec.line({2, 3}, {"08:20", "08:30"});
    spec.footpath(1, 2, 120);
    return spec;
}

TEST(UltraShortcuts, AWalkBetweenTwoRides) {
    auto spec = transfer_fixture();
    const auto net = spec.build();
    EXPECT_EQ(shortcuts_of(net), std::vector<Shortcut>{shortcut(1, 2, 120)});
    // Narrow windows: one holding the 08:00 departure, one without it.
    EXPECT_EQ(shortcuts_of(net, clock("08:00"), clock("08:00")).size(), 1u);
    EXPECT_TRUE(shortcuts_of(net, clock("08:01"), WHOLE_DAY).empty());
}

TEST(UltraShortcuts, ASameStopTransferIsNoShortcut) {
    NetworkSpec spec(4);
    spec.line({0, 1}, {"08:00", "08:10"});
    spec.line({1, 3}, {"08:20", "08:30"});
    EXPECT_TRUE(shortcuts_of(spec.build()).empty());
}

TEST(UltraShortcuts, TiesGoToTheJourneyFoundFirst) {
    {  // one ride reaches 3 at 08:30 too
        auto spec = transfer_fixture();
        spec.line({0, 3}, {"08:00", "08:30"});
        EXPECT_TRUE(shortcuts_of(spec.build()).empty());
    }
    {  // walking from the source reaches 3 at 08:30
        auto spec = transfer_fixture();
        spec.footpath(0, 3, 1800);
        EXPECT_TRUE(shortcuts_of(spec.build()).empty());
    }
    {  // a second strictly earlier still counts
        auto spec = transfer_fixture();
        spec.footpath(0, 3, 1801);
        EXPECT_EQ(shortcuts_of(spec.build()), std::vector<Shortcut>{shortcut(1, 2, 120)});
    }
}

// From station 0 a walk to stop 4 and a faster trip 4 -> 1 make the arrival
// at 1 a witness: source 0 finds nothing, source 4 finds the walk 1 -> 2.
TEST(UltraShortcuts, AWitnessBoardedAtAnotherStationYieldsNothing) {
    auto spec = transfer_fixture();
    spec.line({4, 1}, {"08:02", "08:05"});
    spec.footpath(0, 4, 60);
    const auto net = spec.build();
    EXPECT_TRUE(from_source(net, 0).empty());
    EXPECT_EQ(from_source(net, 4), std::vector<Shortcut>{shortcut(1, 2, 120)});
    EXPECT_EQ(shortcuts_of(net), std::vector<Shortcut>{shortcut(1, 2, 120)});
}

// Line B's stop 3 is reached by a walk from stop 5, where another second
// ride (from 1 over the walk 1 -> 4) arrives earlier.
TEST(UltraShortcuts, ADestinationWalkedToEarlierLosesItsCandidate) {
    auto spec = transfer_fixture();
    spec.line({4, 5}, {"08:15", "08:20"});
    spec.footpath(1, 4, 60);
    spec.footpath(5, 3, 300);
    const auto net = spec.build();
    // 3 is reached at 08:25 over 1 -> 4, line 4 -> 5 and a walk: only that
    // journey's walk is needed.
    EXPECT_EQ(shortcuts_of(net), std::vector<Shortcut>{shortcut(1, 4, 60)});
}

TEST(UltraShortcuts, APairFoundFromTwoSourcesIsListedOnce) {
    auto spec = transfer_fixture();
    spec.line({5, 1}, {"07:50", "08:05"});
    const auto net = spec.build();
    EXPECT_EQ(from_source(net, 0), std::vector<Shortcut>{shortcut(1, 2, 120)});
    EXPECT_EQ(from_source(net, 5), std::vector<Shortcut>{shortcut(1, 2, 120)});
    EXPECT_EQ(shortcuts_of(net), std::vector<Shortcut>{shortcut(1, 2, 120)});
}

TEST(UltraShortcuts, OnlyStationRepresentativesAreSearched) {
    auto spec = transfer_fixture();
    spec.footpath(0, 5, 0, TwoWay);  // 0 and 5 are one station
    const auto net = spec.build();
    EXPECT_TRUE(from_source(net, 5).empty());
    EXPECT_EQ(from_source(net, 0), std::vector<Shortcut>{shortcut(1, 2, 120)});
}

TEST(UltraShortcuts, EmptyInputsGiveNothing) {
    NetworkSpec no_trips(3);
    no_trips.footpath(0, 1, 60);
    EXPECT_TRUE(shortcuts_of(no_trips.build()).empty());
    NetworkSpec no_footpaths(4);
    no_footpaths.line({0, 1}, {"08:00", "08:10"});
    no_footpaths.line({2, 3}, {"08:20", "08:30"});
    EXPECT_TRUE(shortcuts_of(no_footpaths.build()).empty());
}

// ---------------------------------------------------------------------------
// Random one-day networks.

constexpr std::uint64_t SEEDS = 250;

TEST(UltraRandom, FastSearchEqualsTheLiteralOne) {
    for (std::uint64_t seed = 1; seed <= SEEDS; ++seed) {
        const auto net = shortcut_kit::random_day_network(seed);
        const auto view = tbtr::DayView::universal(net.timetable);
        const std::uint32_t n = net.timetable.stop_count();
        const shortcut_kit::LiteralUltra literal(view, net.timetable, net.transfers);
        ultra::Search search(view, net.timetable, net.transfers, literal.stations, n);
        const std::uint32_t min_dep = seed % 3 == 0 ? clock("07:30") : 0;
        const std::uint32_t max_dep = seed % 3 == 0 ? clock("08:30") : WHOLE_DAY;
        for (std::uint32_t s = 0; s < n; ++s) {
            const auto walk = ultra::walk_from(net.transfers, StopIdx(s), n);
            ASSERT_EQ(ultra::collect_departures(view, net.timetable, walk, StopIdx(s), literal.stations, min_dep,
                                                max_dep),
                      shortcut_kit::literal_departures(view, net.timetable, walk, StopIdx(s), literal.stations,
                                                       min_dep, max_dep))
                << "seed " << seed << " source " << s;
            ASSERT_EQ(search.run(StopIdx(s), min_dep, max_dep), literal.run(StopIdx(s), min_dep, max_dep))
                << "seed " << seed << " source " << s;
        }
    }
}

TEST(UltraRandom, SameListForOneAndEightWorkers) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const auto net = shortcut_kit::random_day_network(seed * 7919);
        std::vector<Shortcut> one, eight, again;
        tbb::task_arena(1).execute([&] { one = shortcuts_of(net); });
        tbb::task_arena(8).execute([&] { eight = shortcuts_of(net); });
        tbb::task_arena(8).execute([&] { again = shortcuts_of(net); });
        ASSERT_EQ(one, eight) << seed;
        ASSERT_EQ(eight, again) << seed;
        ASSERT_TRUE(std::is_sorted(one.begin(), one.end(), [](const Shortcut& a, const Shortcut& b) {
            return std::pair(a.from, a.to) < std::pair(b.from, b.to);
        }));
    }
}

// Per round, the best arrival at every stop with a full final walk from the
// stop where the last ride ends.
std::vector<std::vector<std::uint32_t>> raptor_over_shortcuts(const routing_kit::Network& net,
                                                              const Transfers& shortcuts, std::uint32_t origin,
                                                              std::uint32_t departure, std::uint8_t max_transfers) {
    const std::uint32_t n = net.timetable.stop_count();
    const auto walk = ultra::walk_from(net.transfers, StopIdx(origin), n);
    routing_kit::RequestSpec spec;
    for (std::uint32_t s = 0; s < n; ++s)
        if (walk[s] != INF) spec.from(s, walk[s]);
    const Request request = spec.at(departure).transfers(max_transfers).build();
    raptor::search::Search search(net.timetable, shortcuts, request);
    search.run(departure);
    std::vector<std::vector<std::uint32_t>> rows;
    for (std::uint32_t round = 0; round <= search.rounds(); ++round) {
        const auto arrivals = search.arrivals(round);
        auto walked = shortcut_kit::walk_closure(net.transfers, {arrivals.begin(), arrivals.end()});
        if (!rows.empty())
            for (std::uint32_t s = 0; s < n; ++s) walked[s] = std::min(walked[s], rows.back()[s]);
        rows.push_back(std::move(walked));
    }
    return rows;
}

TEST(UltraRandom, RaptorOverShortcutsEqualsUnlimitedWalking) {
    std::size_t total = 0;
    for (std::uint64_t seed = 1; seed <= SEEDS; ++seed) {
        const auto net = shortcut_kit::random_day_network(seed);
        const auto found = shortcuts_of(net);
        total += found.size();
        Transfers shortcuts = Transfers::from_edges(net.timetable.stop_count(), shortcut_edges(found));
        shortcuts.set_transitive(false);
        for (std::uint32_t origin = 0; origin < net.timetable.stop_count(); ++origin)
            for (const std::uint32_t departure : {clock("06:00"), clock("07:13"), clock("08:20"), clock("09:05")}) {
                std::vector<std::uint32_t> start(net.timetable.stop_count(), INF);
                start[origin] = departure;
                const auto expected = shortcut_kit::naive_rounds(net, start, 4);
                ASSERT_EQ(raptor_over_shortcuts(net, shortcuts, origin, departure, 3), expected)
                    << "seed " << seed << " origin " << origin << " departure " << departure;
            }
    }
    EXPECT_GT(total, SEEDS);  // the networks do need walks between rides
}

}  // namespace
}  // namespace tarnio
