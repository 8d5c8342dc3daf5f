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
#include "ultra/walk_steps.h"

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

// The walks every source starts from, against the kit's own Dijkstra, on
// the random networks and on a set over fewer stops than asked for.
TEST(UltraStations, WalkFromEqualsAPlainDijkstraOnRandomNetworks) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const auto net = shortcut_kit::random_day_network(seed * 31);
        const std::uint32_t n = net.timetable.stop_count();
        for (std::uint32_t s = 0; s < n; ++s) {
            std::vector<std::uint32_t> start(n, INF);
            start[s] = 0;
            ASSERT_EQ(ultra::walk_from(net.transfers, StopIdx(s), n),
                      shortcut_kit::walk_closure(net.transfers, std::move(start)))
                << "seed " << seed << " source " << s;
        }
    }
    NetworkSpec spec(3);
    spec.footpath(0, 1, 30);
    const auto net = spec.build();
    EXPECT_EQ(ultra::walk_from(net.transfers, StopIdx(0), 5), (std::vector<std::uint32_t>{0, 30, INF, INF, INF}));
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

// Stops 0-3 on a line 60 s apart, every pair joined with its distance, and
// a 1 -> 4 spur that 0 reaches directly as fast as through 1 and 2 one
// second slower: from a label that arrived over p -> x, the leading edges
// of x that p reaches directly no slower (or that lead back to p) are
// covered; the run ends at the first edge p does not cover.
TEST(UltraWalkSteps, CoverTheLeadingEdgesTheSourceReachesNoSlower) {
    std::vector<TransferEdge> edges;
    const auto both = [&](std::uint32_t a, std::uint32_t b, std::uint32_t seconds) {
        edges.push_back({StopIdx(a), StopIdx(b), seconds, seconds * 1.5});
        edges.push_back({StopIdx(b), StopIdx(a), seconds, seconds * 1.5});
    };
    for (std::uint32_t a = 0; a < 4; ++a)
        for (std::uint32_t b = a + 1; b < 4; ++b) both(a, b, 60 * (b - a));
    edges.push_back({StopIdx(1), StopIdx(4), 30, 45.0});
    edges.push_back({StopIdx(0), StopIdx(4), 90, 45.0});
    edges.push_back({StopIdx(2), StopIdx(4), 91, 45.0});
    const Transfers footpaths = Transfers::from_edges(5, edges);
    const ultra::WalkSteps steps(footpaths);
    ASSERT_TRUE(steps.compact());
    const auto list = [&](std::uint32_t stop) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const ultra::CompactStep& step : steps.from<ultra::CompactStep>(StopIdx(stop)))
            out.emplace_back(step.target, step.seconds);
        return out;
    };
    using Steps = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(list(1), (Steps{{4, 30}, {0, 60}, {2, 60}, {3, 120}}));  // by seconds, ties in set order
    EXPECT_EQ(list(4), Steps{});
    const auto covered = [&](std::uint32_t from, std::uint32_t to) {
        const auto from_list = list(from);
        for (std::uint32_t k = 0; k < from_list.size(); ++k)
            if (from_list[k].first == to) return steps.covered(steps.first(StopIdx(from)) + k);
        ADD_FAILURE() << from << " -> " << to;
        return 0U;
    };
    EXPECT_EQ(covered(0, 1), 4U);  // 0 -> 4 ties 0 -> 1 -> 4; then back, and 0 -> 2, 0 -> 3 no slower
    EXPECT_EQ(covered(2, 1), 0U);  // 2 -> 4 a second slower than 2 -> 1 -> 4
    EXPECT_EQ(covered(1, 2), 4U);  // 2 -> 1 back; 1 reaches 3, 4 and 0 directly no slower
    EXPECT_EQ(covered(0, 3), 3U);  // every edge of 3: 0 reaches 2 and 1 no slower, and 3 -> 0 is back
    EXPECT_EQ(covered(3, 1), 0U);  // 3 has no edge to 4
    EXPECT_EQ(covered(1, 4), 0U);  // 4 has no edges
    // Meters follow their edges through the sort.
    EXPECT_EQ(steps.meters(steps.first(StopIdx(1))), 45.0);
    EXPECT_EQ(steps.meters(steps.first(StopIdx(1)) + 3), 180.0);
    // A footpath slower than 16 bits of seconds takes the wide records.
    edges.push_back({StopIdx(4), StopIdx(0), 70000, 1.0});
    const ultra::WalkSteps wide(Transfers::from_edges(5, edges));
    EXPECT_FALSE(wide.compact());
    ASSERT_EQ(wide.from<ultra::WideStep>(StopIdx(4)).size(), 1U);
    EXPECT_EQ(wide.from<ultra::WideStep>(StopIdx(4))[0].seconds, 70000U);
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

// Random networks whose footpaths join every pair of stops within a radius
// on a small grid, at Manhattan distance: walks through a neighbour
// seldom beat the direct edge, so most edges are covered and many arrivals
// tie. Some pairs lose one direction or get a second or more slower, so
// runs of covered edges end inside lists; every fifth network has a footpath too slow for 16-bit
// seconds and takes the wide records.
TEST(UltraRandom, FastSearchEqualsTheLiteralOneOverGridWalks) {
    std::size_t total = 0;
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        auto net = shortcut_kit::random_day_network(seed * 104729);
        const std::uint32_t n = net.timetable.stop_count();
        std::mt19937_64 rng(seed);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
        for (std::uint32_t s = 0; s < n; ++s) at.emplace_back(rng() % 5, rng() % 5);
        const std::uint32_t unit = 240 + 120 * static_cast<std::uint32_t>(rng() % 3);
        const std::uint32_t radius = 1 + static_cast<std::uint32_t>(rng() % 3);
        net.edges.clear();
        for (std::uint32_t a = 0; a < n; ++a)
            for (std::uint32_t b = 0; b < n; ++b) {
                const std::uint32_t steps = (at[a].first > at[b].first ? at[a].first - at[b].first
                                                                        : at[b].first - at[a].first) +
                                            (at[a].second > at[b].second ? at[a].second - at[b].second
                                                                          : at[b].second - at[a].second);
                if (a == b || steps > radius || rng() % 10 == 0) continue;
                const std::uint64_t slower = rng() % 8;  // a second or 45 s more on some pairs
                const std::uint32_t seconds = steps * unit + (slower == 0 ? 45 : slower == 1 ? 1 : 0);
                // Metres with fractions that rounding shows: summed in
                // another order, a walk's metres differ in the last bits.
                net.edges.push_back({StopIdx(a), StopIdx(b), seconds, seconds * 1.1 + 0.37 * ((a * 7 + b) % 5)});
            }
        if (seed % 5 == 0) net.edges.push_back({StopIdx(0), StopIdx(n - 1), 70000, 1.0});
        net.transfers = Transfers::from_edges(n, net.edges);
        const auto view = tbtr::DayView::universal(net.timetable);
        const shortcut_kit::LiteralUltra literal(view, net.timetable, net.transfers);
        ultra::Search search(view, net.timetable, net.transfers, literal.stations, n);
        for (std::uint32_t s = 0; s < n; ++s) {
            const auto expected = literal.run(StopIdx(s), 0, WHOLE_DAY);
            total += expected.size();
            ASSERT_EQ(search.run(StopIdx(s), 0, WHOLE_DAY), expected) << "seed " << seed << " source " << s;
        }
    }
    EXPECT_GT(total, 150U);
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
