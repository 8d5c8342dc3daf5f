// The multicriteria transfer set: its cleaner chains, the changes it keeps
// on hand-made networks, and independence from the number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <tbb/task_arena.h>

#include "routers/mctbtr/chains.h"
#include "routers/mctbtr/set_search.h"
#include "routers/tbtr/view.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mctbtr::CleanerChains;
using mctbtr::NONE;
using tbtr::ViewTrip;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// One lane 0 -> 1 with a trip every ten minutes from 08:00, one per factor.
struct OneLane {
    routing_kit::Network network;
    tbtr::DayView view;
    std::vector<double> factors;

    explicit OneLane(const std::vector<double>& by_departure) : network(build(by_departure.size())),
          view(tbtr::DayView::for_date(network.timetable, {true}, {})) {
        factors.resize(network.timetable.trip_count());
        for (std::uint32_t s = 0; s < by_departure.size(); ++s) factors[network.trip(s).index()] = by_departure[s];
    }

    static routing_kit::Network build(std::size_t trips) {
        routing_kit::NetworkSpec net(2);
        const PatternIdx p = net.pattern({0, 1});
        for (std::size_t k = 0; k < trips; ++k)
            net.trip(p, std::vector<StopTime>{{28800 + 600 * static_cast<std::uint32_t>(k), 28800 + 600 * static_cast<std::uint32_t>(k)},
                                              {29400 + 600 * static_cast<std::uint32_t>(k), 29400 + 600 * static_cast<std::uint32_t>(k)}});
        return net.build();
    }
};

TEST(CleanerChains, FollowStrictlyCleanerTripsAndSkipTripsWithoutFactor) {
    struct Case {
        std::vector<double> factors;
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> next;
    };
    const std::vector<Case> cases = {
        // An equal factor is off the chain; NaN slots point at the next finite one.
        {{10.0, NaN, 5.0, 5.0, 2.0, NaN}, {0, 2, 2, 3, 4, NONE}, {2, NONE, 4, 4, NONE, NONE}},
        {{NaN, INF, -INF}, {NONE, NONE, NONE}, {NONE, NONE, NONE}},
        {{1.0, 2.0, 3.0}, {0, 1, 2}, {NONE, NONE, NONE}},
        {{3.0, 2.0, 1.0, 0.0}, {0, 1, 2, 3}, {1, 2, 3, NONE}},
        {{INF, 4.0, 9.0, 4.0, 3.0}, {1, 1, 2, 3, 4}, {NONE, 4, 3, 4, NONE}},
    };
    for (const Case& c : cases) {
        const OneLane lane(c.factors);
        const CleanerChains chains = CleanerChains::build(lane.view, lane.factors);
        // The fixture's slots are its trips in departure order.
        std::vector<std::uint32_t> first, next;
        for (std::uint32_t s = 0; s < c.factors.size(); ++s) {
            ASSERT_EQ(lane.view.slot_trip()[s], lane.network.trip(s));
            first.push_back(chains.first(ViewTrip(s)));
            next.push_back(chains.next(ViewTrip(s)));
        }
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(next, c.next);
    }
    const OneLane lane({1.0, 2.0});
    EXPECT_THROW(CleanerChains::build(lane.view, std::vector<double>{1.0}), InternalError);
}

// The changes of a set as (from trip source, from position, to trip
// source, to position).
using Change = std::tuple<std::uint32_t, StopPosition, std::uint32_t, StopPosition>;
std::vector<Change> changes(const routing_kit::Network& network, const tbtr::DayView& view,
                            const tbtr::TransferSet& set) {
    std::vector<Change> out;
    const auto source = [&](ViewTrip slot) { return network.timetable.source_of(view.slot_trip()[slot.index()]); };
    for (std::uint32_t slot = 0; slot < set.slot_count(); ++slot) {
        const std::uint32_t positions = set.trip_offsets()[slot + 1] - set.trip_offsets()[slot];
        for (std::uint32_t p = 0; p < positions; ++p)
            for (const tbtr::TripTransfer& t : set.targets(ViewTrip(slot), static_cast<StopPosition>(p)))
                out.emplace_back(source(ViewTrip(slot)), static_cast<StopPosition>(p), source(t.trip), t.position);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct SetFixture {
    routing_kit::Network network;
    std::vector<std::vector<float>> storage;
    geometry::TripGeometry geometry;
    tbtr::DayView view;

    SetFixture(routing_kit::Network built, std::vector<bool> today, std::vector<bool> yesterday)
        : network(std::move(built)),
          geometry(routing_kit::random_distances(network.timetable, 5, storage, routing_kit::Figures::Whole)),
          view(tbtr::DayView::for_date(network.timetable, today, yesterday)) {}

    std::vector<Change> run(const std::vector<double>& by_source) const {
        std::vector<double> factors(network.timetable.trip_count());
        for (std::uint32_t s = 0; s < by_source.size(); ++s) factors[network.trip(s).index()] = by_source[s];
        const tbtr::TransferSet set = mctbtr::set::transfer_set(view, network.timetable, geometry, factors);
        EXPECT_TRUE(set.fits(tbtr::SlotTable(view, network.timetable)));
        return changes(network, view, set);
    }
};

TEST(MctbtrTransferSet, KeepsChangesToCleanerTripsOnly) {
    // Line A (source 0) 0 -> 1; at 1 line B to 2 at 08:10 (1), 08:20 (2),
    // 08:30 (3); B also serves 1 -> 2 as the last stop of nothing else.
    routing_kit::NetworkSpec net(3);
    net.line({0, 1}, {"08:00", "08:05"});
    const PatternIdx b = net.pattern({1, 2});
    net.trip(b, std::vector<std::string>{"08:10", "08:15"});
    net.trip(b, std::vector<std::string>{"08:20", "08:25"});
    net.trip(b, std::vector<std::string>{"08:30", "08:35"});
    const SetFixture f(net.build(), {true}, {});

    // The 08:20 run is no cleaner than the 08:10 one: off the chain.
    EXPECT_EQ(f.run({1.0, 5.0, 5.0, 2.0}), (std::vector<Change>{{0, 1, 1, 0}, {0, 1, 3, 0}}));
    // A run without a finite factor is never boarded, in either ride.
    EXPECT_EQ(f.run({1.0, NaN, INF, 2.0}), (std::vector<Change>{{0, 1, 3, 0}}));
    EXPECT_EQ(f.run({NaN, 5.0, 5.0, 2.0}), std::vector<Change>{});
    // The first run is already the cleanest: only it is worth changing to.
    EXPECT_EQ(f.run({1.0, 0.0, 3.0, 3.0}), (std::vector<Change>{{0, 1, 1, 0}}));
}

TEST(MctbtrTransferSet, FullTiesKeepTheSmallerChange) {
    // Two lines from 0 reach 1 at the same time with equal grams (sources 0
    // and 1, equal distances per pattern under Whole figures only within a
    // pattern, so both are one pattern); line C leaves 1 for 2.
    routing_kit::NetworkSpec net(3);
    const PatternIdx a = net.pattern({0, 1});
    net.trip(a, std::vector<std::string>{"08:00", "08:10"});
    net.trip(a, std::vector<std::string>{"08:00", "08:10"});
    net.line({1, 2}, {"08:10", "08:20"});
    const SetFixture f(net.build(), {true}, {});
    // Boarding at the alighting time is allowed; of the two equal first
    // rides only the smaller slot's change survives.
    const std::vector<Change> kept = f.run({2.0, 2.0, 3.0});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::get<2>(kept[0]), 2u);
    const std::uint32_t first_slot_source = f.network.timetable.source_of(f.view.slot_trip()[0]);
    EXPECT_EQ(std::get<0>(kept[0]), first_slot_source);
}

TEST(MctbtrTransferSet, KeepsAChangeFromTheFasterOfTwoTiedLines) {
    // W 0 -> 1; at 1 a fast line F (leaves 08:12) and a slow line S (leaves
    // 08:15) run to 2 over the same metres; U leaves 2 for 3 at 08:30, so
    // 0 -> 3 needs W, F or S, then U. From 1, S leaving later ties F at 3;
    // from W, F gets to 2 earlier than S at equal grams. One of the two
    // journeys must keep both its changes, whichever order the lines'
    // slots take.
    for (const bool slow_first : {false, true}) {
        routing_kit::NetworkSpec net(4);
        const std::uint32_t w = net.line({0, 1}, {"08:00", "08:10"});
        std::uint32_t fast = 0, slow = 0;
        if (slow_first) {
            slow = net.line({1, 2}, {"08:15", "08:25"});
            fast = net.line({1, 2}, {"08:12", "08:20"});
        } else {
            fast = net.line({1, 2}, {"08:12", "08:20"});
            slow = net.line({1, 2}, {"08:15", "08:25"});
        }
        const std::uint32_t u = net.line({2, 3}, {"08:30", "08:40"});
        routing_kit::Network network = net.build();
        std::vector<std::vector<float>> storage;
        const geometry::TripGeometry geometry = routing_kit::hop_distances(network.timetable, 5, storage);
        const tbtr::DayView view = tbtr::DayView::for_date(network.timetable, {true}, {});
        const std::vector<double> factors(network.timetable.trip_count(), 2.0);
        const std::vector<Change> kept =
            changes(network, view, mctbtr::set::transfer_set(view, network.timetable, geometry, factors));
        const auto has = [&](Change change) { return std::find(kept.begin(), kept.end(), change) != kept.end(); };
        const bool by_fast = has({w, 1, fast, 0}) && has({fast, 1, u, 0});
        const bool by_slow = has({w, 1, slow, 0}) && has({slow, 1, u, 0});
        EXPECT_TRUE(by_fast || by_slow) << "slow first " << slow_first;
    }
}

TEST(MctbtrTransferSet, NeedsAChangeOnlyWhereNoSingleRideIsAsGood) {
    // A 0 -> 1 -> 2 rides on to 2 itself; B 1 -> 2 gets there no earlier
    // and dirtier: no change is needed. Made faster, it is.
    for (const bool faster : {false, true}) {
        routing_kit::NetworkSpec net(3);
        net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
        net.line({1, 2}, {"08:10", faster ? "08:15" : "08:25"});
        const SetFixture f(net.build(), {true}, {});
        const std::vector<Change> kept = f.run({1.0, 9.0});
        const std::vector<Change> expected = faster ? std::vector<Change>{{0, 1, 1, 0}} : std::vector<Change>{};
        EXPECT_EQ(kept, expected) << faster;
    }
}

TEST(MctbtrTransferSet, OvernightRunsBoardFromMidnight) {
    // Service 1 ran yesterday: 0 -> 1 -> 2 (source 0), at 1 at 24:30.
    // Today's line 1 -> 3 leaves at 00:40 (source 1). Left before midnight
    // the overnight run cannot be boarded at 0, so no change at 1 is needed
    // from there; left after midnight it can.
    for (const bool after_midnight : {false, true}) {
        routing_kit::NetworkSpec net(4);
        net.line({0, 1, 2}, {after_midnight ? "24:05" : "23:50", "24:30", "25:10"}, 1);
        net.line({1, 3}, {"00:40", "00:50"}, 0);
        const SetFixture f(net.build(), {true, false}, {false, true});
        const std::vector<Change> expected =
            after_midnight ? std::vector<Change>{{0, 1, 1, 0}} : std::vector<Change>{};
        EXPECT_EQ(f.run({1.0, 1.0}), expected) << after_midnight;
    }
}

TEST(MctbtrTransferSet, DoesNotDependOnTheNumberOfWorkers) {
    std::size_t transfers = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        routing_kit::RandomOptions options;
        options.sparse_calendar = seed % 3 == 0;
        const routing_kit::RandomCase c = routing_kit::random_case(seed, options);
        std::vector<std::vector<float>> storage;
        const geometry::TripGeometry geometry = routing_kit::random_distances(c.network.timetable, seed, storage);
        const std::vector<double> factors = routing_kit::random_factors(c.network.timetable.trip_count(), seed);
        const tbtr::DayView view = tbtr::DayView::for_date(c.network.timetable, c.request.services_today,
                                                           c.request.services_previous_day);
        tbtr::TransferSet one, eight;
        tbb::task_arena(1).execute(
            [&] { one = mctbtr::set::transfer_set(view, c.network.timetable, geometry, factors); });
        tbb::task_arena(8).execute(
            [&] { eight = mctbtr::set::transfer_set(view, c.network.timetable, geometry, factors); });
        codec::ByteBuffer a, b;
        {
            codec::Encoder out(a);
            one.encode(out);
        }
        {
            codec::Encoder out(b);
            eight.encode(out);
        }
        ASSERT_TRUE(std::ranges::equal(a.bytes(), b.bytes())) << "seed " << seed;
        EXPECT_TRUE(one.fits(tbtr::SlotTable(view, c.network.timetable)));
        transfers += one.transfer_count();
    }
    EXPECT_GT(transfers, 100u);
}

}  // namespace
}  // namespace tarnio
