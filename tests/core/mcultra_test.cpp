// The emissions-aware shortcut search: trip choice on a lane, rounding and
// queue order of emissions, hand fixtures for the dominance rules, the fast
// search against a literal one on random networks and on networks with twin
// lines tied at equal grams, door-to-door fronts over the set against free
// walking between rides, and equal lists for any number of workers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iostream>
#include <set>
#include <algorithm>
#include <cstdint>
#include <random>
#include <limits>
#include <optional>
#include <queue>
#include <vector>

#include <tbb/task_arena.h>

#include "mcultra/beaten_rides.h"
#include "mcultra/cleaner_slots.h"
#include "mcultra/labels.h"
#include "mcultra/onward_steps.h"
#include "mcultra/search.h"
#include "mcultra/shortcuts.h"
#include "mcultra/stations.h"
#include "mcultra/walk_deadlines.h"
#include "routers/tbtr/view.h"
#include "support/routing_kit.h"
#include "support/shortcut_kit.h"
#include "ultra/shortcuts.h"

namespace tarnio {
namespace {

using routing_kit::NetworkSpec;
using routing_kit::OneWay;
using routing_kit::TwoWay;
constexpr std::uint32_t WHOLE_DAY = 4294967294u;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

TEST(McUltraLanes, BoardsTheEarliestTripThenOnlyStrictlyCleanerOnes) {
    NetworkSpec spec(2);
    const PatternIdx pattern = spec.pattern({0, 1});
    for (const char* at : {"08:00", "08:10", "08:20", "08:30", "08:40", "08:50"})
        spec.trip(pattern, std::vector<std::string>{at, "09:30"});
    const auto net = spec.build();
    const auto view = tbtr::DayView::universal(net.timetable);
    const auto boarded = [&](std::vector<double> factors, const char* from) {
        const mcultra::CleanerSlots cleaner(view, net.timetable, factors);
        std::vector<std::uint32_t> slots;
        cleaner.for_each_boarded(0, 0, routing_kit::clock(from), [&](tbtr::ViewTrip s) { slots.push_back(s.value()); });
        return slots;
    };
    // From 08:10: 45, then 50, 40, 40, 60: 45 and the first 40.
    EXPECT_EQ(boarded({1, 45, 50, 40, 40, 60}, "08:05"), (std::vector<std::uint32_t>{1, 3}));
    // A trip without a finite factor is never boarded, not even first.
    EXPECT_EQ(boarded({NaN, INFINITE, 50, -INFINITE, 40, 40}, "08:00"), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(boarded({1, 1, 1, 1, 1, 1}, "08:51"), (std::vector<std::uint32_t>{}));
}

TEST(McUltraLabels, FullTiesKeepWitnessesAndTheLabelAlreadyInTheBag) {
    const mcultra::OneLabel witness{mcultra::NO_STOP, 5.0, 0.0, 100, 100};
    const mcultra::OneLabel candidate{3, 5.0, 7.0, 100, 90};
    {  // a witness displaces a tied candidate
        std::vector<mcultra::OneLabel> bag{candidate};
        EXPECT_TRUE(mcultra::insert_one(bag, witness));
        ASSERT_EQ(bag.size(), 1u);
        EXPECT_FALSE(bag[0].candidate());
    }
    {  // a tied candidate does not enter beside a witness or a candidate
        std::vector<mcultra::OneLabel> bag{witness};
        EXPECT_FALSE(mcultra::insert_one(bag, candidate));
        std::vector<mcultra::OneLabel> other{candidate};
        EXPECT_FALSE(mcultra::insert_one(other, mcultra::OneLabel{4, 5.0, 0.0, 100, 95}));
    }
    {  // incomparable labels stay side by side, in insertion order
        std::vector<mcultra::OneLabel> bag{witness};
        EXPECT_TRUE(mcultra::insert_one(bag, mcultra::OneLabel{3, 4.0, 0.0, 101, 90}));
        EXPECT_TRUE(mcultra::insert_one(bag, mcultra::OneLabel{mcultra::NO_STOP, 6.0, 0.0, 99, 99}));
        EXPECT_EQ(bag.size(), 3u);
        EXPECT_TRUE(mcultra::insert_one(bag, mcultra::OneLabel{mcultra::NO_STOP, 4.0, 0.0, 99, 99}));
        EXPECT_EQ(bag.size(), 1u);
    }
}

// The two-trip bag keeps its labels in arrival order and finds dominance by
// binary search; it must accept and drop exactly what the plain linear
// bag does, on small grids of arrivals and emissions where ties abound. So
// must a bag of the labels' figures in arrival order, and both must find
// the same labels beaten as the plain bag.
TEST(McUltraLabels, OrderedTwoTripBagAgreesWithThePlainBag) {
    std::mt19937_64 rng(7);
    const auto random_label = [&](int step) {
        mcultra::TwoLabel label{std::nullopt, static_cast<double>(rng() % 6), static_cast<std::uint32_t>(rng() % 6)};
        if (rng() % 2) label.shortcut = Shortcut{StopIdx(1), StopIdx(static_cast<std::uint32_t>(step)), 1, 1.0};
        return label;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<mcultra::TwoLabel> ordered;
        std::vector<mcultra::TwoLabel> plain;
        std::vector<mcultra::Figures> figures;
        for (int step = 0; step < 40; ++step) {
            const mcultra::TwoLabel label = random_label(step);
            const bool kept = mcultra::insert_label(plain, label);
            ASSERT_EQ(mcultra::insert_two(ordered, label), kept) << round << " " << step;
            ASSERT_EQ(mcultra::insert_two(figures, mcultra::Figures::of(label)), kept) << round << " " << step;
            for (const std::uint32_t limit : {0u, 3u, 6u}) {
                const mcultra::TwoLabel probe = random_label(step);
                const bool beaten = mcultra::beaten_in_bag(plain, probe, limit);
                EXPECT_EQ(mcultra::beaten_in_ordered_bag(ordered, probe, limit), beaten) << round << " " << step;
                EXPECT_EQ(mcultra::beaten_in_ordered_bag(figures, probe, limit), beaten) << round << " " << step;
            }
            ASSERT_EQ(figures.size(), ordered.size());
            ASSERT_TRUE(std::is_sorted(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
                return a.arrival < b.arrival;
            }));
            auto same_set = plain;
            std::sort(same_set.begin(), same_set.end(),
                      [](const auto& a, const auto& b) { return a.arrival < b.arrival; });
            ASSERT_EQ(ordered.size(), same_set.size());
            for (std::size_t i = 0; i < ordered.size(); ++i) {
                EXPECT_EQ(ordered[i].arrival, same_set[i].arrival);
                EXPECT_EQ(ordered[i].emissions, same_set[i].emissions);
                EXPECT_EQ(ordered[i].shortcut.has_value(), same_set[i].shortcut.has_value());
                EXPECT_EQ(figures[i].arrival, same_set[i].arrival);
                EXPECT_EQ(figures[i].emissions, same_set[i].emissions);
                EXPECT_EQ(figures[i].witness, !same_set[i].shortcut.has_value());
                if (ordered[i].shortcut) {
                    EXPECT_EQ(ordered[i].shortcut->to, same_set[i].shortcut->to);
                }
            }
        }
    }
}

// The label that may ride instead of another is found once per stop and
// read per lane; against the rule read literally, label by label over every
// other label of the bag: j beats i's rides from j's earliest trip on when
// it boards no earlier trip, has no more grams, and prevails at full ties
// (a witness ride, or both candidates' rides and j offered first). Bags of
// finite grams on small grids, so that ties are offered often, and earliest
// trips that never come earlier for a later arrival, none past some time.
TEST(McUltraLabels, RidesBeatenFromTheSlotTheLiteralRuleFinds) {
    constexpr std::uint32_t NONE = tbtr::NO_SLOT.value();
    std::mt19937_64 rng(5);
    mcultra::RidersBeating riders;
    std::vector<std::uint32_t> beaten_from;
    for (int round = 0; round < 2000; ++round) {
        std::vector<mcultra::OneLabel> bag;
        for (int step = 0; step < 30; ++step) {
            const bool candidate = rng() % 2 == 0;
            const std::uint32_t arrival = static_cast<std::uint32_t>(100 + rng() % 12);
            mcultra::insert_one(bag, {candidate ? 7u : mcultra::NO_STOP, static_cast<double>(rng() % 10) * 0.5, 0.0,
                                      arrival, arrival});
        }
        std::vector<std::uint32_t> walks;
        for (const mcultra::OneLabel& label : bag)
            walks.push_back(label.candidate() && rng() % 4 != 0 ? static_cast<std::uint32_t>(walks.size())
                                                                 : mcultra::NO_WALK);
        riders.find(bag, walks);
        for (int lane = 0; lane < 4; ++lane) {
            // A non-decreasing step function of the arrival.
            std::vector<std::uint32_t> slot_at(113);
            std::uint32_t slot = static_cast<std::uint32_t>(rng() % 5);
            const std::uint32_t last_boardable = static_cast<std::uint32_t>(100 + rng() % 14);
            for (std::uint32_t t = 0; t < slot_at.size(); ++t) {
                slot += rng() % 3 == 0;
                slot_at[t] = t > last_boardable ? NONE : slot;
            }
            std::vector<std::uint32_t> first_slots;
            for (const mcultra::OneLabel& label : bag) first_slots.push_back(slot_at[label.arrival]);
            riders.slots_beaten(first_slots, beaten_from);
            for (std::size_t i = 0; i < bag.size(); ++i) {
                std::uint32_t literal = NONE;
                for (std::size_t j = 0; j < bag.size(); ++j) {
                    if (j == i || first_slots[i] == NONE || first_slots[j] == NONE ||
                        first_slots[j] < first_slots[i] || bag[j].emissions > bag[i].emissions)
                        continue;
                    if (walks[j] == mcultra::NO_WALK || (walks[i] != mcultra::NO_WALK && j < i))
                        literal = std::min(literal, first_slots[j]);
                }
                ASSERT_EQ(beaten_from[i], literal) << "round " << round << " lane " << lane << " label " << i;
            }
        }
    }
}

// The label queue pops in the order of leaves_later whatever the arrivals
// pushed, as long as none arrives before the last one popped: against a
// plain heap of whole entries, with arrivals in small steps (ties of
// arrival, grams and stop abound), large jumps, the saturated last second,
// and a clear between runs that starts from earlier arrivals again.
TEST(McUltraLabels, QueuePopsInTheOrderOfAPlainHeap) {
    using Entry = mcultra::Queued<mcultra::IndexedTwoLabel>;
    const auto later = [](const Entry& a, const Entry& b) { return leaves_later(a, b); };
    constexpr std::uint32_t LAST = std::numeric_limits<std::uint32_t>::max();
    const double grams[] = {0.0, -0.0, 1.5, -2.0, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 rng(11);
    mcultra::LabelQueue<mcultra::IndexedTwoLabel> queue;
    for (int run = 0; run < 300; ++run) {
        queue.clear();
        std::priority_queue<Entry, std::vector<Entry>, decltype(later)> plain(later);
        std::uint64_t pushed = 0;
        std::uint32_t floor = static_cast<std::uint32_t>(rng() % 3 == 0 ? LAST - rng() % 40 : rng() % 100000);
        const auto push_some = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const std::uint64_t step = rng() % 8 == 0 ? rng() % 5000000 : rng() % 4;
                const std::uint32_t arrival = static_cast<std::uint32_t>(std::min<std::uint64_t>(floor + step, LAST));
                const mcultra::IndexedTwoLabel label{grams[rng() % std::size(grams)], arrival,
                                                     static_cast<std::uint32_t>(rng() % 3)};
                const StopIdx stop(static_cast<std::uint32_t>(rng() % 4));
                const std::uint32_t via = static_cast<std::uint32_t>(rng() % 5);
                queue.push(label, stop, via);
                plain.push({label, stop, via, emissions::total_order_key(label.emissions), pushed++});
            }
        };
        push_some(static_cast<int>(rng() % 40));
        while (!plain.empty()) {
            ASSERT_FALSE(queue.empty());
            const Entry expected = plain.top();
            plain.pop();
            const Entry got = queue.pop();
            ASSERT_EQ(got.sequence, expected.sequence) << "run " << run;
            EXPECT_EQ(got.stop, expected.stop);
            EXPECT_EQ(got.via, expected.via);
            EXPECT_EQ(got.label.arrival, expected.label.arrival);
            EXPECT_EQ(got.label.walk, expected.label.walk);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got.label.emissions),
                      std::bit_cast<std::uint64_t>(expected.label.emissions));
            EXPECT_EQ(got.key_emissions, expected.key_emissions);
            floor = got.label.arrival;
            if (rng() % 3 == 0) push_some(static_cast<int>(rng() % 6));
        }
        EXPECT_TRUE(queue.empty());
    }
}

// Line A 0 -> 1, a walk 1 -> 2, line B 2 -> 3; each hop 1.5 km. A direct
// line C 0 -> 3 of 3 km arrives at `direct_arrival`.
struct Fixture {
    routing_kit::Network net;
    std::vector<std::vector<float>> storage;
    std::optional<geometry::TripGeometry> distances;
};

Fixture emissions_fixture(const char* direct_arrival) {
    NetworkSpec spec(4);
    spec.line({0, 1}, {"08:00", "08:10"});
    spec.line({2, 3}, {"08:20", "08:30"});
    spec.line({0, 3}, {"08:00", direct_arrival});
    spec.footpath(1, 2, 120);
    Fixture f{spec.build(), {}, {}};
    std::vector<geometry::TripDistances> rows;
    f.storage = {{0.0f, 1500.0f}, {0.0f, 1500.0f}, {0.0f, 3000.0f}};
    for (std::uint32_t source = 0; source < 3; ++source) rows.push_back({f.net.trip(source), f.storage[source]});
    f.distances = geometry::TripGeometry::from_trips(f.net.timetable, rows);
    return f;
}

std::vector<Shortcut> mc_shortcuts(const Fixture& f, std::vector<double> by_source) {
    std::vector<double> factors(f.net.timetable.trip_count());
    for (std::uint32_t source = 0; source < by_source.size(); ++source)
        factors[f.net.trip(source).index()] = by_source[source];
    const auto view = tbtr::DayView::universal(f.net.timetable);
    return mcultra::compute_mcultra_shortcuts(view, f.net.timetable, f.net.transfers, *f.distances, factors, 0,
                                              WHOLE_DAY);
}

std::vector<Shortcut> time_shortcuts(const Fixture& f) {
    const auto view = tbtr::DayView::universal(f.net.timetable);
    return ultra::compute_shortcuts(view, f.net.timetable, f.net.transfers, 0, WHOLE_DAY);
}

const Shortcut WALK{StopIdx(1), StopIdx(2), 120, 120.0};

TEST(McUltraShortcuts, ALaterButCleanerJourneyNeedsItsWalk) {
    const auto f = emissions_fixture("08:25");
    EXPECT_TRUE(time_shortcuts(f).empty());
    // 150 + 150 g over the walk against 3000 g direct.
    EXPECT_EQ(mc_shortcuts(f, {100, 100, 1000}), std::vector<Shortcut>{WALK});
    // Equal grams (150 + 150 against 3 km at 100): the faster direct ride wins.
    EXPECT_TRUE(mc_shortcuts(f, {100, 100, 100}).empty());
}

TEST(McUltraShortcuts, FullTiesAndUnboardableTripsGiveNothing) {
    const auto f = emissions_fixture("08:30");
    EXPECT_EQ(time_shortcuts(f).size(), 0u);            // the one-ride journey was found first
    EXPECT_TRUE(mc_shortcuts(f, {100, 100, 100}).empty());  // same arrival, same grams: the witness holds
    EXPECT_EQ(mc_shortcuts(f, {100, 100, 101}), std::vector<Shortcut>{WALK});
    EXPECT_TRUE(mc_shortcuts(f, {100, NaN, 1000}).empty());
    EXPECT_TRUE(mc_shortcuts(f, {INFINITE, 100, 1000}).empty());
    // Without the direct line's factor the walk is needed again.
    EXPECT_EQ(mc_shortcuts(f, {100, 100, NaN}), std::vector<Shortcut>{WALK});
}

TEST(McUltraShortcuts, APairKeepsItsSmallestSeconds) {
    std::vector<std::vector<Shortcut>> lists{
        {{StopIdx(1), StopIdx(2), 300, 1.0}, {StopIdx(1), StopIdx(3), 50, 9.0}},
        {{StopIdx(1), StopIdx(2), 200, 2.0}, {StopIdx(0), StopIdx(2), 10, 3.0}},
        {{StopIdx(1), StopIdx(2), 200, 5.0}},
    };
    const std::vector<Shortcut> by_seconds{
        {StopIdx(0), StopIdx(2), 10, 3.0}, {StopIdx(1), StopIdx(2), 200, 2.0}, {StopIdx(1), StopIdx(3), 50, 9.0}};
    EXPECT_EQ(ultra::merge_shortcut_lists(lists, true), by_seconds);
    const std::vector<Shortcut> first{
        {StopIdx(0), StopIdx(2), 10, 3.0}, {StopIdx(1), StopIdx(2), 300, 1.0}, {StopIdx(1), StopIdx(3), 50, 9.0}};
    EXPECT_EQ(ultra::merge_shortcut_lists(lists, false), first);
}

TEST(McUltraStations, StopsThatReachEachOtherInZeroSecondsAreOneStation) {
    NetworkSpec spec(10);
    spec.footpath(1, 0, 0, TwoWay);  // one station, represented by 0
    spec.footpath(2, 1, 0, TwoWay);  // joins 2 through 1
    spec.footpath(3, 4, 0, OneWay);  // one way only: apart
    spec.footpath(5, 6, 1, TwoWay);  // a second: apart
    spec.footpath(9, 7, 0, OneWay);  // a one-way cycle 7 -> 8 -> 9 -> 7
    spec.footpath(7, 8, 0, OneWay);
    spec.footpath(8, 9, 0, OneWay);
    spec.footpath(9, 3, 0, OneWay);  // into 3 without a way back
    const auto net = spec.build();
    std::vector<std::uint32_t> found;
    for (const StopIdx s : mcultra::zero_walk_stations(net.transfers, 10)) found.push_back(s.value());
    EXPECT_EQ(found, (std::vector<std::uint32_t>{0, 0, 0, 3, 4, 5, 6, 7, 7, 7}));
    // Stops beyond the footpaths' range are stations of their own.
    EXPECT_EQ(mcultra::zero_walk_stations(net.transfers, 12).back(), StopIdx(11));
}

// ---------------------------------------------------------------------------
// Random one-day networks.

// The fast search and the literal one give the same list from every source.
// Returns how many shortcuts they found.
std::size_t check_fast_against_literal(const routing_kit::Network& net, const geometry::TripGeometry& distances,
                                       const std::vector<double>& factors, std::uint64_t seed) {
    const auto view = tbtr::DayView::universal(net.timetable);
    const std::uint32_t n = net.timetable.stop_count();
    const shortcut_kit::LiteralMcUltra literal(view, net.timetable, net.transfers, distances, factors);
    mcultra::Search search(view, net.timetable, net.transfers, distances, factors, literal.stations, n);
    std::size_t total = 0;
    for (std::uint32_t s = 0; s < n; ++s) {
        const auto found = search.run(StopIdx(s), 0, WHOLE_DAY);
        total += found.size();
        EXPECT_EQ(found, literal.run(StopIdx(s), 0, WHOLE_DAY)) << "seed " << seed << " source " << s;
    }
    return total;
}

// Runs `check` (network, distances, factors, seed), which returns a count of
// shortcuts, on the first 200 seeded one-day networks with random figures
// until it fails; returns the summed count.
template <class Check>
std::size_t on_random_days(Check check) {
    std::size_t total = 0;
    for (std::uint64_t seed = 1; seed <= 200 && !::testing::Test::HasFailure(); ++seed) {
        const auto net = shortcut_kit::random_day_network(seed);
        std::vector<std::vector<float>> storage;
        const auto distances = shortcut_kit::random_distances(net.timetable, seed, storage);
        total += check(net, distances, shortcut_kit::random_factors(net.timetable.trip_count(), seed), seed);
    }
    return total;
}

TEST(McUltraRandom, FastSearchEqualsTheLiteralOne) {
    EXPECT_GT(on_random_days(check_fast_against_literal), 200u);
}

// Factors so large, of both signs, that rides overflow to infinite grams
// and two rides to NaN: the searches of departures with such grams stay
// the literal one's too.
TEST(McUltraRandom, FastSearchEqualsTheLiteralOneWhereGramsOverflow) {
    std::size_t total = 0;
    for (std::uint64_t seed = 1; seed <= 60 && !HasFailure(); ++seed) {
        const auto net = shortcut_kit::random_day_network(seed);
        std::vector<std::vector<float>> storage;
        const auto distances = shortcut_kit::random_distances(net.timetable, seed, storage);
        std::vector<double> factors = shortcut_kit::random_factors(net.timetable.trip_count(), seed);
        for (std::size_t t = 0; t < factors.size(); ++t) factors[t] *= (t % 3 == 0 ? -1e306 : 1e306);
        total += check_fast_against_literal(net, distances, factors, seed);
    }
    EXPECT_GT(total, 0u);
}

// Networks where lines tie exactly: now and then a line has a twin over the
// same stops and one more that leaves minutes earlier, metres are drawn per
// hop between two stops and factors per route, so that twins and other
// lines sharing hops ride them at equal grams.
struct TwinLines {
    routing_kit::Network net;
    std::vector<std::vector<float>> storage;
    std::optional<geometry::TripGeometry> distances;
    std::vector<double> factors;

    explicit TwinLines(std::uint64_t seed)
        : net(routing_kit::random_case(seed, options()).network),
          distances(routing_kit::hop_distances(net.timetable, seed, storage)),
          factors(routing_kit::route_factors(net.timetable, seed)) {}

private:
    static routing_kit::RandomOptions options() {
        routing_kit::RandomOptions twins;
        twins.twin_lines = true;
        return twins;
    }
};

TEST(McUltraRandom, FastSearchEqualsTheLiteralOneOnTwinLines) {
    std::size_t total = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const TwinLines twins(seed);
        total += check_fast_against_literal(twins.net, *twins.distances, twins.factors, seed);
        if (HasFailure()) return;
    }
    EXPECT_GT(total, 100u);
}

// The set's promise: a door-to-door search that walks freely to the first
// ride and from the last but between rides takes at most one shortcut
// finds the same (arrival, grams) front at every stop as one that walks
// freely between rides too, from every origin at departures just in time
// for trips (every third of them). Returns the number of shortcuts.
std::size_t check_door_to_door(const routing_kit::Network& net, const geometry::TripGeometry& distances,
                               const std::vector<double>& factors, std::uint64_t seed) {
    const Timetable& tt = net.timetable;
    const std::uint32_t n = tt.stop_count();
    const auto view = tbtr::DayView::universal(tt);
    const auto found = mcultra::compute_mcultra_shortcuts(view, tt, net.transfers, distances, factors, 0, WHOLE_DAY);
    Transfers shortcuts = Transfers::from_edges(n, shortcut_edges(found));
    shortcuts.set_transitive(false);
    const auto walk = shortcut_kit::walk_matrix(net.transfers, n);
    for (std::uint32_t origin = 0; origin < n; ++origin) {
        std::set<std::uint32_t> catching;
        for (std::size_t t = 0; t < tt.trip_count(); ++t) {
            const TripIdx trip(static_cast<std::uint32_t>(t));
            const auto stops = tt.stops_of(tt.pattern_of(trip));
            const auto times = tt.trip_stop_times(trip);
            for (std::size_t p = 0; p + 1 < stops.size(); ++p) {
                const std::uint32_t walked = walk[origin][stops[p].index()];
                if (walked <= times[p].departure) catching.insert(times[p].departure - walked);
            }
        }
        std::size_t k = 0;
        for (const std::uint32_t departure : catching) {
            if (k++ % 3 != 0) continue;
            const auto free = shortcut_kit::naive_mc_fronts(tt, walk, distances, factors, origin, departure);
            const auto over_set =
                shortcut_kit::naive_mc_fronts(tt, walk, distances, factors, origin, departure, &shortcuts);
            for (std::uint32_t stop = 0; stop < n; ++stop) {
                EXPECT_EQ(over_set[stop], free[stop]) << "seed " << seed << " origin " << origin << " departure "
                                                      << departure << " stop " << stop;
                if (over_set[stop] != free[stop]) return found.size();
            }
        }
    }
    return found.size();
}

// Exact ties between lines must not cost a journey its walks.
TEST(McUltraRandom, DoorToDoorOverTheSetEqualsFreeWalkingOnTwinLines) {
    std::size_t total = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const TwinLines twins(seed);
        total += check_door_to_door(twins.net, *twins.distances, twins.factors, seed);
        if (HasFailure()) return;
    }
    EXPECT_GT(total, 100u);
}

TEST(McUltraRandom, DoorToDoorOverTheSetEqualsFreeWalking) {
    EXPECT_GT(on_random_days(check_door_to_door), 200u);
}

TEST(McUltraRandom, SameListForOneAndEightWorkers) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const auto net = shortcut_kit::random_day_network(seed * 7919);
        std::vector<std::vector<float>> storage;
        const auto distances = shortcut_kit::random_distances(net.timetable, seed, storage);
        const auto factors = shortcut_kit::random_factors(net.timetable.trip_count(), seed);
        const auto view = tbtr::DayView::universal(net.timetable);
        const auto compute = [&] {
            return mcultra::compute_mcultra_shortcuts(view, net.timetable, net.transfers, distances, factors, 0,
                                                      WHOLE_DAY);
        };
        std::vector<Shortcut> one, eight, again;
        tbb::task_arena(1).execute([&] { one = compute(); });
        tbb::task_arena(8).execute([&] { eight = compute(); });
        tbb::task_arena(8).execute([&] { again = compute(); });
        ASSERT_EQ(one, eight) << seed;
        ASSERT_EQ(eight, again) << seed;
    }
}

// With every factor 0 all emissions tie, so the pairs differ from the
// time-only set only through the tie rules: at a full tie a witness
// displaces a candidate already in a McULTRA bag, while the time-only
// search keeps whichever journey reached the stop first. McULTRA can thus
// only lose pairs.
TEST(McUltraRandom, ZeroFactorsAgainstTheTimeOnlySet) {
    std::size_t only_time = 0, only_mc = 0, both = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const auto net = shortcut_kit::random_day_network(seed);
        std::vector<std::vector<float>> storage;
        const auto distances = shortcut_kit::random_distances(net.timetable, seed, storage);
        const std::vector<double> zeros(net.timetable.trip_count(), 0.0);
        const auto view = tbtr::DayView::universal(net.timetable);
        const auto mc = mcultra::compute_mcultra_shortcuts(view, net.timetable, net.transfers, distances, zeros, 0,
                                                           WHOLE_DAY);
        const auto time = ultra::compute_shortcuts(view, net.timetable, net.transfers, 0, WHOLE_DAY);
        const auto pair_of = [](const Shortcut& s) { return std::pair(s.from, s.to); };
        std::set<std::pair<StopIdx, StopIdx>> a, b;
        for (const auto& s : time) a.insert(pair_of(s));
        for (const auto& s : mc) b.insert(pair_of(s));
        for (const auto& p : a) (b.contains(p) ? both : only_time)++;
        for (const auto& p : b) only_mc += !a.contains(p);
    }
    std::cout << "zero factors: both " << both << ", time only " << only_time << ", McULTRA only " << only_mc << "\n";
    EXPECT_GT(both, 0u);
    EXPECT_EQ(only_mc, 0u);
}

// Stops 0 -> 1 -> 2 -> 0 joined by one-way 0-second footpaths. Line A
// 0 -> 3 and line B 1 -> 5 both leave at 08:00 and arrive at 08:10; from 3
// and from 5 a 2-minute walk reaches line C 4 -> 6, so both journeys reach
// 6 at 08:30 with equal grams. Were 0 and 1 two stations, each search
// would give the tie to the journey boarded at the other and neither walk
// would be kept.
TEST(McUltraShortcuts, ATieAcrossAZeroSecondCycleKeepsOneWalk) {
    NetworkSpec spec(7);
    spec.line({0, 3}, {"08:00", "08:10"});
    spec.line({1, 5}, {"08:00", "08:10"});
    spec.line({4, 6}, {"08:20", "08:30"});
    spec.footpath(0, 1, 0);
    spec.footpath(1, 2, 0);
    spec.footpath(2, 0, 0);
    spec.footpath(3, 4, 120);
    spec.footpath(5, 4, 120);
    const auto net = spec.build();
    std::vector<std::vector<float>> storage{{0.0f, 1000.0f}, {0.0f, 1000.0f}, {0.0f, 1000.0f}};
    std::vector<geometry::TripDistances> rows;
    for (std::uint32_t source = 0; source < 3; ++source) rows.push_back({net.trip(source), storage[source]});
    const auto distances = geometry::TripGeometry::from_trips(net.timetable, rows);
    const std::vector<double> factors(3, 10.0);
    const auto view = tbtr::DayView::universal(net.timetable);
    EXPECT_EQ(mcultra::compute_mcultra_shortcuts(view, net.timetable, net.transfers, distances, factors, 0, WHOLE_DAY),
              (std::vector<Shortcut>{{StopIdx(3), StopIdx(4), 120, 120.0}}));
    check_door_to_door(net, distances, factors, 0);
}

// The deadlines of the backward searches, which skip the steps back that
// the stop they came from covers, against the definition: per level, the
// latest of a target's time less the shortest walk to it, kept where it
// does not fall below the floor (a target's own time is kept in any case).
// Random footpaths with zero-second and one-way edges, several levels, a
// target at the last second, and clears between rounds.
TEST(McUltraWalkDeadlines, LatestTimeLessTheShortestWalkToATarget) {
    constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min();
    constexpr std::uint32_t LAST = std::numeric_limits<std::uint32_t>::max();
    std::mt19937_64 rng(3);
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t stop_count = 6 + static_cast<std::uint32_t>(rng() % 20);
        std::vector<TransferEdge> edges;
        for (int e = 0; e < 60; ++e) {
            const StopIdx from(static_cast<std::uint32_t>(rng() % stop_count));
            const StopIdx to(static_cast<std::uint32_t>(rng() % stop_count));
            if (from == to) continue;
            const std::uint32_t seconds = rng() % 5 == 0 ? 0 : static_cast<std::uint32_t>(rng() % 300);
            edges.push_back({from, to, seconds, 1.0});
            if (rng() % 2) edges.push_back({to, from, seconds, 1.0});
        }
        const Transfers footpaths = Transfers::from_edges(stop_count, edges);
        // Shortest walks by Floyd-Warshall.
        constexpr std::int64_t FAR = std::numeric_limits<std::int64_t>::max() / 8;
        std::vector<std::vector<std::int64_t>> walk(stop_count, std::vector<std::int64_t>(stop_count, FAR));
        for (std::uint32_t s = 0; s < stop_count; ++s) {
            walk[s][s] = 0;
            for (const Transfer& t : footpaths.from_stop(StopIdx(s)))
                walk[s][t.target.index()] = std::min<std::int64_t>(walk[s][t.target.index()], t.seconds);
        }
        for (std::uint32_t k = 0; k < stop_count; ++k)
            for (std::uint32_t a = 0; a < stop_count; ++a)
                for (std::uint32_t b = 0; b < stop_count; ++b)
                    walk[a][b] = std::min(walk[a][b], walk[a][k] + walk[k][b]);
        const mcultra::WalkBackSteps back(footpaths);
        constexpr std::size_t LEVELS = 3;
        mcultra::WalkDeadlines deadlines(back, stop_count, LEVELS);
        for (int query = 0; query < 5; ++query) {
            deadlines.clear();
            const std::int64_t floor = static_cast<std::int64_t>(rng() % 800);
            std::vector<std::vector<std::pair<std::uint32_t, std::int64_t>>> targets(LEVELS);
            for (int t = 0; t < 6; ++t) {
                const std::size_t level = rng() % LEVELS;
                const std::uint32_t stop = static_cast<std::uint32_t>(rng() % stop_count);
                const std::uint32_t time = rng() % 25 == 0 ? LAST : static_cast<std::uint32_t>(rng() % 1000);
                deadlines.add_target(level, StopIdx(stop), time);
                targets[level].push_back({stop, time == LAST ? std::numeric_limits<std::int64_t>::max() / 4 : time});
            }
            deadlines.settle(floor);
            for (std::size_t level = 0; level < LEVELS; ++level)
                for (std::uint32_t s = 0; s < stop_count; ++s) {
                    std::int64_t expected = NONE;
                    for (const auto& [stop, time] : targets[level]) {
                        if (stop == s) expected = std::max(expected, time);
                        if (walk[s][stop] == FAR) continue;
                        const std::int64_t latest = time - walk[s][stop];
                        if (latest >= floor) expected = std::max(expected, latest);
                    }
                    const StopIdx at(s);
                    if (expected == NONE) {
                        EXPECT_FALSE(deadlines.may_reach(level, at, 0)) << round << " " << query << " " << s;
                    } else if (expected >= std::int64_t{LAST}) {
                        EXPECT_TRUE(deadlines.may_reach(level, at, LAST)) << round << " " << query << " " << s;
                    } else {
                        const auto arrival = static_cast<std::uint32_t>(expected);
                        EXPECT_TRUE(deadlines.may_reach(level, at, arrival)) << round << " " << query << " " << s;
                        EXPECT_FALSE(deadlines.may_reach(level, at, arrival + 1)) << round << " " << query << " " << s;
                    }
                }
        }
    }
}

// A one-trip label that arrived over p -> x tries only the steps of x that
// p does not cover, wherever they stand in x's list: on random footpaths
// (degrees past one 64-bit word, some stops without steps, duplicate and
// zero-second edges) the steps named are exactly those a direct check of
// the rule names. In the small set, 2 -> 1 leaves only 1 -> 4 (2 reaches 4
// a second slower than through 1), though the three steps after it are
// covered.
TEST(McUltraOnwardSteps, NameEveryStepThePreviousStopDoesNotCover) {
    const auto check = [](std::uint32_t stop_count, const std::vector<TransferEdge>& edges) {
        const Transfers footpaths = Transfers::from_edges(stop_count, edges);
        const ultra::WalkSteps steps(footpaths);
        const mcultra::OnwardSteps onward(steps, footpaths);
        std::vector<std::vector<std::uint32_t>> named;
        for (std::uint32_t p = 0; p < stop_count; ++p) {
            const auto out = steps.from<ultra::CompactStep>(StopIdx(p));
            for (std::uint32_t e = 0; e < out.size(); ++e) {
                const auto next = steps.from<ultra::CompactStep>(StopIdx(std::uint32_t{out[e].target}));
                std::vector<std::uint32_t> expected;
                for (std::uint32_t k = 0; k < next.size(); ++k) {
                    std::uint64_t direct = std::numeric_limits<std::uint64_t>::max();
                    for (const auto& step : out)
                        if (step.target == next[k].target) direct = std::min<std::uint64_t>(direct, step.seconds);
                    const bool covered = next[k].target == p ||
                                         direct <= std::uint64_t{out[e].seconds} + next[k].seconds;
                    if (!covered) expected.push_back(k);
                }
                std::vector<std::uint32_t> got;
                onward.for_each_uncovered(steps.first(StopIdx(p)) + e, [&](std::uint32_t k) { got.push_back(k); });
                EXPECT_EQ(got, expected) << p << " -> " << out[e].target;
                named.push_back(got);
            }
        }
        return named;
    };
    std::vector<TransferEdge> small;
    const auto both = [&](std::uint32_t a, std::uint32_t b, std::uint32_t seconds) {
        small.push_back({StopIdx(a), StopIdx(b), seconds, seconds * 1.5});
        small.push_back({StopIdx(b), StopIdx(a), seconds, seconds * 1.5});
    };
    for (std::uint32_t a = 0; a < 4; ++a)
        for (std::uint32_t b = a + 1; b < 4; ++b) both(a, b, 60 * (b - a));
    small.push_back({StopIdx(1), StopIdx(4), 30, 45.0});
    small.push_back({StopIdx(0), StopIdx(4), 90, 45.0});
    small.push_back({StopIdx(2), StopIdx(4), 91, 45.0});
    const auto named = check(5, small);
    // Stop 2's steps by seconds: 2 -> 1, 2 -> 3 (60 s each), 2 -> 4, 2 -> 0.
    const auto two = Transfers::from_edges(5, small);
    const ultra::WalkSteps two_steps(two);
    const auto out = two_steps.from<ultra::CompactStep>(StopIdx(2));
    ASSERT_EQ(out[0].target, 1U);
    EXPECT_EQ(named[two_steps.first(StopIdx(2))], std::vector<std::uint32_t>{0});

    std::mt19937 random(75);
    for (int round = 0; round < 4; ++round) {
        const std::uint32_t stop_count = 30 + 40 * round;
        std::vector<TransferEdge> edges;
        std::uniform_int_distribution<std::uint32_t> stop(0, stop_count - 1), seconds(0, 400);
        for (std::uint32_t i = 0; i < stop_count * (20 + 20 * round); ++i) {
            const std::uint32_t a = stop(random), b = stop(random);
            if (a == b || a + 3 >= stop_count) continue;  // the last stops keep no steps
            const std::uint32_t s = seconds(random) % (round % 2 == 0 ? 401 : 7);
            edges.push_back({StopIdx(a), StopIdx(b), s, 1.0 * s});
        }
        check(stop_count, edges);
    }
}

}  // namespace
}  // namespace tarnio
