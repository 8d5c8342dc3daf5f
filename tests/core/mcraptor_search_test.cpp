// The McRAPTOR search on hand-built networks: round limits, which trips
// board and which lanes scan, metered arrivals, footpaths that never chain,
// when the destination set prunes, and the ride-emissions arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "routers/mcraptor/search.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mcraptor::bag::Label;
using mcraptor::search::AccessMeter;
using mcraptor::search::FootpathMeter;
using mcraptor::search::FrontierTargets;
using mcraptor::search::MatrixFold;
using mcraptor::search::Search;
using mcraptor::search::TargetMode;
using routing_kit::clock;
using routing_kit::NetworkSpec;
using routing_kit::RequestSpec;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// As a route slack this value means the route is not to be ridden; as an arrival cutoff it sets no
// practical limit on the stop.
constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

// A network with its trip figures and the day timetable of its request's
// services. Distances are `hop` metres per hop unless a trip's row is
// given; factors default to 1 gram per kilometre.
struct Fixture : routing_kit::FiguredNetwork {
    // With the defaults one service runs today and none runs over from yesterday, which suits
    // networks whose trips all belong to a single service.
    Fixture(routing_kit::Network built, std::vector<double> trip_factors, float hop = 1000.0f,
            const std::vector<bool>& today = {true}, const std::vector<bool>& yesterday = {})
        : FiguredNetwork(
              std::move(built),
              [hop](const Timetable& tt, std::vector<std::vector<float>>& rows) { return distances(tt, rows, hop); },
              std::move(trip_factors), today, yesterday) {
        // Padding happens after the base is built, because only then is the trip count known. An
        // empty list gives every trip a factor of 1.0; a shorter list keeps its entries and has
        // the rest filled in.
        factors.resize(network.timetable.trip_count(), 1.0);
    }

    // Gives each trip one cumulative distance per stop of its pattern, starting at 0. With four
    // stops and a hop of 1000 the row is 0, 1000, 2000, 3000. The storage must be empty on entry,
    // since the second loop takes storage[t] as the row of trip t.
    static geometry::TripGeometry distances(const Timetable& tt, std::vector<std::vector<float>>& storage,
                                            float hop) {
        std::vector<geometry::TripDistances> rows;
        for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
            std::vector<float> row{0.0f};
            while (row.size() < tt.stops_of(tt.pattern_of(TripIdx(t))).size()) row.push_back(row.back() + hop);
            storage.push_back(std::move(row));
        }
        // Rows are collected in a second loop, once the storage has its final size and no longer
        // moves its elements about.
        for (std::uint32_t t = 0; t < tt.trip_count(); ++t) rows.push_back({TripIdx(t), storage[t]});
        return geometry::TripGeometry::from_trips(tt, rows);
    }

    // Starts a search with an emissions bucket of 1.0, no tolerance, no route slacks and no
    // exclusions unless told otherwise. Tests that need other distances or another bucket call
    // Search::start directly.
    Search start(std::uint32_t tolerance = 0, std::span<const std::uint32_t> slacks = {},
                 std::shared_ptr<const Exclusions> exclusions = nullptr) const {
        return Search::start(*day, network.transfers, geometry, factors, 1.0, tolerance, slacks,
                             std::move(exclusions));
    }
    // The factor slot of the trip declared `source`-th.
    double& factor(std::uint32_t source) { return factors[network.trip(source).index()]; }
};

// The pointers lead into the search's own label storage, in the order the labels were made. Use
// them before another pass on the same search, which may add labels and move that storage.
std::vector<const Label*> labels_of(const Search& search, Label::Kind kind) {
    std::vector<const Label*> out;
    for (const Label& label : search.labels())
        if (label.kind == kind) out.push_back(&label);
    return out;
}

// The trips the ride labels of a search rode.
std::set<TripIdx> ridden_trips(const Search& search, const Fixture& f) {
    // A label stores the slot it rode and not the trip, so the trip is looked up in the slot table
    // of the day view. The set counts a trip once even if several labels rode it.
    std::set<TripIdx> trips;
    for (const Label* ride : labels_of(search, Label::Kind::Ride))
        trips.insert(f.day->view().slot_trip()[ride->slot()]);
    return trips;
}

// Two stops and a shuttle both ways every two minutes from 08:00, each ride
// one kilometre at -1 gram per kilometre: every ride lowers the emissions,
// so every round admits a new label and the rounds never run dry.
routing_kit::Network shuttle() {
    NetworkSpec net(2);
    const PatternIdx out = net.pattern({0, 1});
    const PatternIdx back = net.pattern({1, 0});
    // The n-th ride in a row ends n minutes after 08:00, so 255 rides need the pairs up to k =
    // 127. The 300 pairs leave enough departures for the longest case.
    for (std::uint32_t k = 0; k < 300; ++k) {
        const std::uint32_t t = clock("08:00") + 120 * k;
        // The outward trip arrives at the second the return trip leaves, and that one arrives as
        // the next outward trip leaves. Rides therefore join up without waiting.
        net.trip(out, std::vector<StopTime>{{t, t}, {t + 60, t + 60}});
        net.trip(back, std::vector<StopTime>{{t + 60, t + 60}, {t + 120, t + 120}});
    }
    return net.build();
}

TEST(McRaptorSearch, RoundsFollowMaxTransfersUpTo255) {
    Fixture f(shuttle(), std::vector<double>(600, -1.0));
    struct Case {
        std::uint8_t max_transfers;
        std::uint32_t rounds;
    };
    // The rounds are one more than the transfers, so 0 gives 1 and 3 gives 4. The count stops at
    // 255: a limit of 255 transfers gives the same 255 rounds as 254.
    for (const Case c : {Case{0, 1}, Case{3, 4}, Case{254, 255}, Case{255, 255}}) {
        Search search = f.start();
        // The request names no destination, so no destination set can prune labels and end the
        // rounds early.
        search.pass(RequestSpec().from(0).at("08:00").transfers(c.max_transfers).build(), clock("08:00"));
        EXPECT_EQ(search.counters().rounds_entered, c.rounds) << int(c.max_transfers);
        EXPECT_EQ(search.counters().max_round_reached, c.rounds);
        EXPECT_EQ(search.counters().rounds_ended_empty, 0u);
        std::uint32_t most_rides = 0;
        // Each ride adds -1 gram, so the negated grams of a label are the number of rides behind
        // it: -4 grams means four rides. Access labels stand at 0 grams and do not affect the
        // maximum.
        for (const Label& label : search.labels()) most_rides = std::max<std::uint32_t>(most_rides, -label.grams);
        EXPECT_EQ(most_rides, c.rounds);
    }
}

TEST(McRaptorSearch, APassWithNoUsableAccessEndsAtOnce) {
    Fixture f(routing_kit::fixtures::line(), {});
    // The request's one access stop is excluded, while the other three stops stay open. This
    // leaves the pass without a single label to start from.
    Search search = f.start(0, {}, std::make_shared<const Exclusions>(routing_kit::exclude_stops(4, {0})));
    search.pass(RequestSpec().from(0).to(3).at("07:50").build(), clock("07:50"));
    EXPECT_EQ(search.counters().rounds_entered, 0u);
    EXPECT_EQ(search.counters().rounds_ended_empty, 1u);
    // The offer is counted before the exclusion turns it down, so this counter shows what was
    // tried and not what was admitted.
    EXPECT_EQ(search.counters().access_offers, 1u);
    EXPECT_TRUE(search.labels().empty());
}

TEST(McRaptorSearch, ZeroRideJourneysNeedTheAccessMeter) {
    Fixture f(routing_kit::fixtures::line(), {});
    const Request request = RequestSpec().from(1, 60).to(1, 30).at("07:00").build();
    Search plain = f.start();
    plain.pass(request, clock("07:00"));
    // Stop 1 is both an access and an egress stop, yet without the meter the walk in and the walk
    // out are not joined into a journey.
    EXPECT_TRUE(plain.destination_bag().empty());

    Search metered = f.start();
    // An access item is written as grams, stop, seconds and flag; an egress item as stop, seconds
    // and grams. The result is 60 + 30 = 90 seconds and 5 + 2 = 7 grams. The meter must be set
    // before the pass that is to use it.
    metered.set_access_meter(AccessMeter{{{5.0, StopIdx(1), 60, 0}}, {{StopIdx(1), 30, 2.0}}});
    metered.pass(request, clock("07:00"));
    ASSERT_FALSE(metered.destination_bag().empty());
    const auto& arrived = metered.destination_bag().entries().front();
    EXPECT_EQ(arrived.arrival, clock("07:00") + 90);
    EXPECT_EQ(arrived.grams, 7.0);
    // The journey is rebuilt from the labels of the search that found the entry, so the entry has
    // to go back to that same search. With no ride there are just two legs, and the egress starts
    // when the access ends.
    const Journey journey = metered.assemble(arrived);
    ASSERT_EQ(journey.legs.size(), 2u);
    EXPECT_EQ(journey.legs[0], Leg(leg::Access{StopIdx(1), clock("07:00"), clock("07:00") + 60}));
    EXPECT_EQ(journey.legs[1], Leg(leg::Egress{StopIdx(1), clock("07:00") + 60, clock("07:00") + 90}));
}

TEST(McRaptorSearch, ALastStopQueuesNoBoarding) {
    Fixture f(routing_kit::fixtures::line(), {});
    Search search = f.start();
    search.pass(RequestSpec().from(3).to(0).at("07:00").build(), clock("07:00"));
    // Stop 3 ends the line, so nobody boarding there could alight further on. The stop is passed
    // over when lines are collected, before a scan is set up.
    EXPECT_EQ(search.counters().queue_entries, 0u);
    EXPECT_EQ(search.counters().lines_touched, 0u);
}

TEST(McRaptorSearch, UnusableOrExcludedRoutesAreNeverScanned) {
    Fixture f(routing_kit::fixtures::line(), {});
    const Request request = RequestSpec().from(0).to(3).at("07:00").build();
    const std::uint32_t route = f.network.timetable.pattern_route()[0];
    // Slacks and route exclusions are both indexed by route number, so each list has to reach at
    // least as far as the route under test.
    std::vector<std::uint32_t> slacks(route + 1, 0);
    slacks[route] = MAX;
    Exclusions routes;
    routes.routes.assign(route + 1, false);
    routes.routes[route] = true;
    for (int variant = 0; variant < 2; ++variant) {
        Search search = variant == 0 ? f.start(0, slacks) : f.start(0, {}, std::make_shared<const Exclusions>(routes));
        search.pass(request, clock("07:00"));
        // The line is still queued in both variants. It is refused at the start of its scan, which
        // is why no position is walked and no route bag is touched.
        EXPECT_GT(search.counters().queue_entries, 0u);
        EXPECT_EQ(search.counters().route_bag_calls, 0u);
        EXPECT_EQ(search.counters().line_positions, 0u);
        EXPECT_TRUE(search.destination_bag().empty());
    }
    // A slack short of the marker is ridden, and shows in the effective
    // arrival only.
    slacks[route] = 90;
    // The reported arrival stays at the timetable's 08:30, and the 90 seconds travel beside it in
    // the entry's slack field.
    Search slow = f.start(0, slacks);
    slow.pass(request, clock("07:00"));
    ASSERT_EQ(slow.destination_bag().size(), 1u);
    EXPECT_EQ(slow.destination_bag().entries()[0].arrival, clock("08:30"));
    EXPECT_EQ(slow.destination_bag().entries()[0].slack, 90u);
}

// One hop 0 -> 1, trips at the given departures (seconds after 08:00),
// each taking ten minutes.
routing_kit::Network hop_trips(const std::vector<std::uint32_t>& offsets) {
    // Trips that all take the same time never overtake one another, so a later departure also
    // arrives later. An offset of 300 leaves at 08:05 and arrives at 08:15.
    NetworkSpec net(2);
    const PatternIdx p = net.pattern({0, 1});
    for (const std::uint32_t offset : offsets) {
        const std::uint32_t t = clock("08:00") + offset;
        net.trip(p, std::vector<StopTime>{{t, t}, {t + 600, t + 600}});
    }
    return net.build();
}

TEST(McRaptorSearch, UnusableTripsAreSkippedForTheNextSlot) {
    Fixture f(hop_trips({0, 300, 600, 900}), {NaN, INF, 30.0, 30.0});
    Exclusions trips;
    trips.trips.assign(4, false);
    // Exclusions are indexed by the timetable's own trip number. Going through network.trip keeps
    // the test right even if building the network reorders the declared trips.
    trips.trips[f.network.trip(2).index()] = true;
    Search search = f.start(0, {}, std::make_shared<const Exclusions>(trips));
    search.pass(RequestSpec().from(0).to(1).at("08:00").build(), clock("08:00"));
    // A NaN factor, an infinite factor and an exclusion rule out the first three trips, one reason
    // each. The search goes on to the 08:15 trip, which arrives at 08:25.
    EXPECT_EQ(ridden_trips(search, f), std::set<TripIdx>{f.network.trip(3)});
    ASSERT_EQ(search.destination_bag().size(), 1u);
    EXPECT_EQ(search.destination_bag().entries()[0].arrival, clock("08:25"));
}

TEST(McRaptorSearch, BoardingTakesOnlyCleanerLaterTripsWithoutATolerance) {
    Fixture f(hop_trips({0, 600, 1200, 1800}), {10.0, 10.0, 5.0, 7.0});
    Search search = f.start();
    search.pass(RequestSpec().from(0).to(1).at("08:00").build(), clock("08:00"));
    // The 08:00 trip costs 10 g. The next costs 10 g as well and leaves later, so it gains
    // nothing; the 08:20 trip at 5 g is cleaner and is taken; the last one at 7 g is dirtier than
    // 5 g and is passed over.
    EXPECT_EQ(ridden_trips(search, f), (std::set<TripIdx>{f.network.trip(0), f.network.trip(2)}));
    EXPECT_EQ(search.counters().route_bag_calls, 2u);  // one rider each
    // Both rides stay, because neither beats the other: 08:10 at 10 g is earlier, 08:30 at 5 g is
    // cleaner.
    EXPECT_EQ(search.destination_bag().size(), 2u);
}

TEST(McRaptorSearch, BoardingWithinTheToleranceOfTheReferenceDeparture) {
    // The reference is the 08:00 trip; 08:10:00 is within 600 s of it,
    // 08:10:01 is not.
    Fixture f(hop_trips({0, 600, 601}), {5.0, 10.0, 10.0});
    Search search = f.start(600);
    // A tolerance above zero takes the search out of its plain mode, which is why several tests
    // here run once with zero and once with a tolerance.
    EXPECT_FALSE(search.plain());
    search.pass(RequestSpec().from(0).to(1).at("08:00").build(), clock("08:00"));
    EXPECT_EQ(search.counters().route_bag_calls, 2u);
    // A cleaner trip moves the reference: 08:20 at 1 g, then 08:30 within
    // 600 s of it.
    Fixture g(hop_trips({0, 1200, 1800, 2401}), {5.0, 1.0, 3.0, 3.0});
    Search moved = g.start(600);
    moved.pass(RequestSpec().from(0).to(1).at("08:00").build(), clock("08:00"));
    // The 08:00 trip, the 08:20 trip and the 08:30 trip are boarded. The trip at 2401 s lies 1201
    // s past the reference at 1200 s and its 3 g are not below 1 g, so neither rule lets it in.
    EXPECT_EQ(moved.counters().route_bag_calls, 3u);
}

TEST(McRaptorSearch, RidersAlightOnlyAfterTheirBoardingPosition) {
    // A loop 0 -> 1 -> 2 -> 1 -> 3 boarded at stop 1: stop 1 is reached
    // again at position 3, never at the boarding position 1.
    Fixture f(routing_kit::fixtures::loop(), {-1.0});
    // The negative factor is needed to see the ride back to stop 1. After two hops it stands at -2
    // g against 0 g for the access label there; with a positive factor it would be both later and
    // dirtier, and would leave no label.
    Search search = f.start();
    search.pass(RequestSpec().from(1).to(3).at("08:00").build(), clock("08:00"));
    // Positions are compared and not stops, since stop 1 occurs twice on this pattern and a stop
    // number could not tell the two calls apart.
    std::set<std::pair<StopPosition, StopPosition>> rides;
    for (const Label* ride : labels_of(search, Label::Kind::Ride))
        rides.insert({ride->board_position, ride->alight_position});
    EXPECT_EQ(rides, (std::set<std::pair<StopPosition, StopPosition>>{{1, 2}, {1, 3}, {1, 4}}));
}

TEST(McRaptorSearch, FootpathsFollowRidesOnlyAndNeverChain) {
    Fixture f(routing_kit::fixtures::footpath_chain(), {});
    for (const std::uint32_t tolerance : {0u, 60u}) {
        Search to_two = f.start(tolerance);
        to_two.pass(RequestSpec().from(0).to(2).at("08:00").build(), clock("08:00"));
        ASSERT_EQ(to_two.destination_bag().size(), 1u);
        EXPECT_EQ(to_two.destination_bag().entries()[0].arrival, clock("08:11"));
        // Stop 2 is reached on foot, and an arrival on foot starts no further walk, so stop 3
        // stays out of reach.
        Search to_three = f.start(tolerance);
        to_three.pass(RequestSpec().from(0).to(3).at("08:00").build(), clock("08:00"));
        EXPECT_TRUE(to_three.destination_bag().empty());
        // The access stop walks nowhere either.
        Search from_one = f.start(tolerance);
        from_one.pass(RequestSpec().from(1).to(2).at("08:00").build(), clock("08:00"));
        EXPECT_TRUE(from_one.destination_bag().empty());
    }
}

TEST(McRaptorSearch, RidesOnlyFlaggedEntriesBeatWalkButAreNotMarked) {
    // Stop 1 is reached on foot over a metered access item (flagged entry)
    // before the line 0 -> 1 gets there; the ride arrival is recorded and
    // walks 1 -> 2, but it is not scanned again (line 1 -> 3 is boarded by
    // the access label only) and reaches no destination slot itself, while
    // its walk does.
    NetworkSpec net(4);
    net.line({0, 1}, {"08:00", "08:10"});
    net.line({1, 3}, {"08:20", "08:30"});
    net.footpath(1, 2, 60);
    Fixture f(net.build(), {});
    // The meter wants one value and one mark for each transfer edge. All zeros put the meter in
    // force while the walk 1 -> 2 adds no grams and sets no flag.
    const std::vector<double> values(f.network.transfers.transfers().size(), 0.0);
    const std::vector<std::uint8_t> marks(values.size(), 0);
    Search search = f.start();
    // The second item reaches stop 1 at 08:05 with 0 g and flag 1. The ride gets there at 08:10
    // with 1 g, so it loses on both time and grams, and just the flag on the entry lets it be
    // recorded at all.
    search.set_access_meter(AccessMeter{{{0.0, StopIdx(0), 0, 0}, {0.0, StopIdx(1), 300, 1}}, {}});
    search.set_footpath_meter(FootpathMeter{values, marks, 1.0});
    // Slot 0 means that a stop is no destination, and slot n belongs to bags[n - 1]. Stop 1
    // therefore reports to bags[0] and stop 2 to bags[1], while stops 0 and 3 report nowhere.
    const std::vector<std::uint32_t> slot_of_stop{0, 1, 2, 0};
    FrontierTargets targets{TargetMode::Stops, slot_of_stop, {}, std::vector<mcraptor::search::DestinationBag>(2)};
    search.pass(RequestSpec().at("08:00").build(), clock("08:00"), nullptr, &targets);

    const auto rides = labels_of(search, Label::Kind::Ride);
    const auto flagged_ride = std::find_if(rides.begin(), rides.end(), [](const Label* l) { return l->stop == 1; });
    ASSERT_NE(flagged_ride, rides.end());
    // Parents are stored as positions in the label list, so the pointer is turned back into such a
    // position before it is compared.
    const auto index = static_cast<std::uint32_t>(*flagged_ride - search.labels().data());
    std::size_t walks_from_it = 0;
    for (const Label& label : search.labels()) {
        if (label.kind == Label::Kind::Walk && label.parent == index) ++walks_from_it;
        // The 08:20 ride to stop 3 must have the 08:05 access label as its parent and not this
        // ride.
        if (label.kind == Label::Kind::Ride) {
            EXPECT_NE(label.parent, index);
        }
    }
    EXPECT_EQ(walks_from_it, 1u);
    EXPECT_TRUE(targets.bags[0].empty());
    ASSERT_EQ(targets.bags[1].size(), 1u);
    // The arrival at stop 2 has to come from the walk whose parent is the ride, which shows that
    // the ride was kept for walking although it was refused as a destination.
    EXPECT_EQ(search.labels()[targets.bags[1].entries()[0].label].parent, index);
    // The flagged access entry still sits in stop 1's bag, unchanged.
    ASSERT_EQ(search.bags()[1].size(), 1u);
    EXPECT_EQ(search.bags()[1].entries()[0].flag, 1);
    // Round 0 belongs to access, before the first ride, so the ride arrival of a later round did
    // not take the entry's place.
    EXPECT_EQ(search.bags()[1].entries()[0].round, 0);
}

TEST(McRaptorSearch, MeteredFootpathsAddGramsAndFlagTheirEntries) {
    // Line 0 -> 1 (1 km at 1 g/km), then footpaths 1 -> 2 (metered: 250 x
    // 0.004 g more) and 1 -> 3 (not metered).
    NetworkSpec net(4);
    net.line({0, 1}, {"08:00", "08:10"});
    net.footpath(1, 2, 60);
    net.footpath(1, 3, 60);
    Fixture f(net.build(), {});
    // The metered edge adds 250 x 0.004 = 1 g to the 1 g of the ride. The 999 belongs to the
    // unmarked edge: if its mark were ignored, stop 3 would show nearly 5 g instead of 1 g.
    const std::vector<double> values{250.0, 999.0};
    const std::vector<std::uint8_t> marks{1, 0};  // edges of stop 1 by target: 2, 3
    for (const std::uint32_t tolerance : {0u, 60u}) {
        Search search = f.start(tolerance);
        // Both egress items take 0 seconds, so the two journeys arrive together at 08:11 and
        // differ in grams alone: 2 + 0.5 at stop 2, 1 + 0 at stop 3.
        search.set_access_meter(AccessMeter{{{0.0, StopIdx(0), 0, 0}}, {{StopIdx(2), 0, 0.5}, {StopIdx(3), 0, 0.0}}});
        search.set_footpath_meter(FootpathMeter{values, marks, 0.004});
        search.pass(RequestSpec().at("08:00").build(), clock("08:00"));
        ASSERT_EQ(search.bags()[2].size(), 1u);
        EXPECT_EQ(search.bags()[2].entries()[0].grams, 2.0);
        EXPECT_EQ(search.bags()[2].entries()[0].flag, 1);
        ASSERT_EQ(search.bags()[3].size(), 1u);
        EXPECT_EQ(search.bags()[3].entries()[0].grams, 1.0);
        EXPECT_EQ(search.bags()[3].entries()[0].flag, 0);
        // Metered egress grams are added on top; at the same arrival, 2.5 g
        // is beaten by 1 g only without a tolerance.
        std::vector<double> grams;
        for (const auto& arrived : search.destination_bag().entries()) grams.push_back(arrived.grams);
        std::sort(grams.begin(), grams.end());
        const std::vector<double> expected = tolerance == 0 ? std::vector<double>{1.0} : std::vector<double>{1.0, 2.5};
        EXPECT_EQ(grams, expected);
    }
}

TEST(McRaptorSearch, AMeteredEdgeOfNoMetresAddsNoGramsWhateverTheFactor) {
    // Line 0 -> 1 (1 g), then metered footpaths 1 -> 2 of 0 m and 1 -> 3 of
    // 250 m at an infinite factor (grams nobody knows): the first adds
    // nothing, the second makes the grams infinite, neither makes NaN.
    NetworkSpec net(4);
    net.line({0, 1}, {"08:00", "08:10"});
    net.footpath(1, 2, 60);
    net.footpath(1, 3, 60);
    Fixture f(net.build(), {});
    const std::vector<double> values{0.0, 250.0};
    const std::vector<std::uint8_t> marks{1, 1};
    Search search = f.start();
    search.set_access_meter(AccessMeter{{{0.0, StopIdx(0), 0, 0}}, {{StopIdx(2), 0, 0.0}, {StopIdx(3), 0, 0.0}}});
    // In floating point, zero times infinity is NaN, and a NaN compares false with every number,
    // which would upset the ordering of a bag. The edge of 0 m must therefore add nothing instead
    // of the plain product.
    search.set_footpath_meter(FootpathMeter{values, marks, INF});
    search.pass(RequestSpec().at("08:00").build(), clock("08:00"));
    ASSERT_EQ(search.bags()[2].size(), 1u);
    EXPECT_EQ(search.bags()[2].entries()[0].grams, 1.0);
    ASSERT_EQ(search.bags()[3].size(), 1u);
    // Infinite grams do not bar the label: it is the sole way to stop 3 and stays in that stop's
    // bag.
    EXPECT_EQ(search.bags()[3].entries()[0].grams, INF);
}

TEST(McRaptorSearch, CountingOperationsChangesNoResult) {
    routing_kit::RandomOptions options;
    options.closed_footpaths = true;
    std::uint64_t examined = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const routing_kit::RandomCase c = routing_kit::random_case(seed, options);
        std::vector<std::vector<float>> storage;
        const auto geometry = routing_kit::random_distances(c.network.timetable, seed, storage);
        const auto factors = routing_kit::random_factors(c.network.timetable.trip_count(), seed);
        const auto day = routing_kit::day_timetable(c.network, c.request);
        Request request = c.request;
        request.egress = {{StopIdx(c.network.timetable.stop_count() - 1), 0}};
        const auto run = [&](std::uint32_t tolerance) {
            // Each run starts a new search, because the counting switch is read at the start and
            // because bags left by an earlier run would change what is admitted.
            Search search = Search::start(*day, c.network.transfers, geometry, factors, 10.0, tolerance, {}, nullptr);
            search.pass(request, request.departure);
            // The entries are kept in bag order, so the comparison below also demands that
            // counting leaves the order of the results alone.
            std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> found;
            for (const auto& a : search.destination_bag().entries()) found.emplace_back(a.departure, a.arrival, a.grams);
            return std::pair{found, search.counters()};
        };
        for (const std::uint32_t tolerance : {0u, 300u}) {
            const auto [plain_found, plain_counters] = run(tolerance);
            ::setenv("TARNIO_MCRAPTOR_PROF_OPS", "", 1);
            const auto [counted_found, counted] = run(tolerance);
            ::unsetenv("TARNIO_MCRAPTOR_PROF_OPS");
            EXPECT_EQ(counted_found, plain_found) << seed;
            EXPECT_EQ(counted.footpath_bag_calls, plain_counters.footpath_bag_calls);
            EXPECT_EQ(counted.labels_created, plain_counters.labels_created);
            // Both counters are unsigned, so a sum of zero means that each of them is zero without
            // the switch.
            EXPECT_EQ(plain_counters.footpath_admit_entries_examined + plain_counters.rode_represented, 0u);
            examined += counted.footpath_admit_entries_examined + counted.footpath_reject_entries_examined;
            // With counting on, every ride label falls into exactly one of two groups, represented
            // or stale, and the two together must give the total.
            EXPECT_EQ(counted.rode_represented + counted.rode_stale, counted.rode_labels);
            if (counted.rounds_entered > 0) {
                EXPECT_GT(counted.maximum_stop_bag_length, 0u);
            }
        }
    }
    // Guards against an empty success: if no random network led to any footpath bag work, the
    // checks above would have compared nothing but zeros.
    EXPECT_GT(examined, 0u);
}

TEST(McRaptorSearch, TargetPruningNeedsDestinationsAndNoOtherSink) {
    Fixture f(routing_kit::fixtures::line(), {});
    const Request with_egress = RequestSpec().from(0).to(3).at("07:00").build();
    const std::vector<std::uint32_t> slot_of_stop(4, 0);
    struct Case {
        bool egress, fold, targets, pruning;
    };
    // The columns are egress, fold, targets and the expected pruning. Pruning needs a destination
    // in the request and neither of the other two sinks, as these have to see arrivals that a
    // destination set would cut off.
    for (const Case c : {Case{true, false, false, true}, Case{false, false, false, false},
                         Case{true, true, false, false}, Case{true, false, true, false}}) {
        Search search = f.start();
        MatrixFold fold{std::nullopt, TargetMode::Stops, slot_of_stop, {}, {}};
        FrontierTargets targets{TargetMode::Stops, slot_of_stop, {}, {}};
        const Request request = c.egress ? with_egress : RequestSpec().from(0).at("07:00").build();
        search.pass(request, clock("07:00"), c.fold ? &fold : nullptr, c.targets ? &targets : nullptr);
        // Read after the pass, because the answer depends on the request and the sinks handed to
        // that pass.
        EXPECT_EQ(search.target_pruning(), c.pruning) << c.egress << c.fold << c.targets;
    }
}

TEST(McRaptorSearch, AnEarlierDepartureAddsOnlyWhatBeatsTheLaterOnes) {
    Fixture f(routing_kit::fixtures::line(), {});
    const Request request = RequestSpec().from(0).to(3).at("07:30").build();
    Search search = f.start();
    // Departures run from the latest to the earliest on one search whose bags persist. The two
    // earlier ones reach stop 3 no sooner than 08:30, so the entry found from 07:55 stands alone.
    for (const char* departure : {"07:55", "07:45", "07:30"}) search.pass(request, clock(departure));
    ASSERT_EQ(search.destination_bag().size(), 1u);
    EXPECT_EQ(search.destination_bag().entries()[0].departure, clock("07:55"));
    EXPECT_EQ(search.destination_bag().entries()[0].arrival, clock("08:30"));
    // Arrivals at the stops were left by the latest pass alone.
    EXPECT_EQ(search.counters().departure_passes, 3u);
}

TEST(McRaptorSearch, RidesLeftDecideAcrossDepartures) {
    // From 08:10 two rides reach stop 2 at 08:20; from 08:00 one ride gets
    // there at 08:25. With two rides allowed, only the earlier departure has
    // a ride left for 2 -> 3: the later label with more rides must not bar
    // it, although bags persist across the departures.
    NetworkSpec net(4);
    net.line({0, 1}, {"08:10", "08:15"});
    net.line({1, 2}, {"08:16", "08:20"});
    net.line({0, 2}, {"08:00", "08:25"});
    net.line({2, 3}, {"08:30", "08:40"});
    for (const std::uint32_t tolerance : {0u, 30u}) {
        // With every factor at zero all grams tie, which leaves arrival time and the number of
        // rides to decide.
        Fixture f(net.build(), std::vector<double>(4, 0.0));
        Search search = f.start(tolerance);
        const Request request = RequestSpec().from(0).to(3).transfers(1).at("08:00").build();
        search.pass(request, clock("08:10"));
        EXPECT_TRUE(search.destination_bag().empty());
        // Stop 2 still holds 08:20 with two rides when 08:25 with one ride arrives. Compared by
        // time and grams alone, the new label would be dropped and the 08:30 line to stop 3 would
        // be missed.
        search.pass(request, clock("08:00"));
        ASSERT_EQ(search.destination_bag().size(), 1u);
        EXPECT_EQ(search.destination_bag().entries()[0].departure, clock("08:00"));
        EXPECT_EQ(search.destination_bag().entries()[0].arrival, clock("08:40"));
    }
}

TEST(McRaptorSearch, RideGramsUseTheSinglePrecisionDistanceAndSixDecimals) {
    // Ridden metres are the f32 difference of cumulative distances:
    // 16777216 - 1.5 is 16777214 in f32 (16777214.5 in f64).
    NetworkSpec net(3);
    net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
    // A factor of 1000 grams per kilometre makes the grams equal to the metres, so the expected
    // value shows the distance directly.
    Fixture f(net.build(), {1000.0});
    f.storage[0] = {0.0f, 1.5f, 16777216.0f};
    // The fixture built its geometry from the even distances, so a new one is made from the
    // changed row and handed to Search::start in place of the fixture's own.
    const geometry::TripDistances row{TripIdx(0), f.storage[0]};
    const auto geometry = geometry::TripGeometry::from_trips(f.network.timetable, std::span(&row, 1));
    Search search = Search::start(*f.day, f.network.transfers, geometry, f.factors, 1.0, 0, {}, nullptr);
    search.pass(RequestSpec().from(1).to(2).at("08:00").build(), clock("08:00"));
    ASSERT_EQ(search.destination_bag().size(), 1u);
    EXPECT_EQ(search.destination_bag().entries()[0].grams, 16777214.0);

    // Two rides of 0.1 g and 0.2 g: 0.1 + 0.2 is 0.30000000000000004 in
    // f64, rounded to six decimals at the ride it is 0.3.
    NetworkSpec two(3);
    two.line({0, 1}, {"08:00", "08:10"});
    two.line({1, 2}, {"08:15", "08:25"});
    Fixture g(two.build(), {1.0, 1.0}, 100.0f);
    // The first trip keeps its 100 m hop, 0.1 g at 1 gram per kilometre; the second is stretched
    // to 200 m, 0.2 g.
    g.storage[1] = {0.0f, 200.0f};
    std::vector<geometry::TripDistances> rows;
    for (std::uint32_t t = 0; t < 2; ++t) rows.push_back({TripIdx(t), g.storage[t]});
    const auto uneven = geometry::TripGeometry::from_trips(g.network.timetable, rows);
    Search rides = Search::start(*g.day, g.network.transfers, uneven, g.factors, 1e-9, 0, {}, nullptr);
    rides.pass(RequestSpec().from(0).to(2).at("08:00").build(), clock("08:00"));
    ASSERT_EQ(rides.destination_bag().size(), 1u);
    // Confirms that the plain sum differs from 0.3, so the exact comparison below can pass only if
    // the rounding took place.
    EXPECT_NE(0.1 + 0.2, 0.3);
    EXPECT_EQ(rides.destination_bag().entries()[0].grams, 0.3);
}

TEST(McRaptorSearch, InputsThatDoNotCoverTheTimetableAreInternalErrors) {
    Fixture f(routing_kit::fixtures::line(), {});
    const std::vector<double> short_factors(1, 1.0);
    EXPECT_THROW(Search::start(*f.day, f.network.transfers, f.geometry, short_factors, 1.0, 0, {}, nullptr),
                 InternalError);
    // The bucket width has to be finite and above zero; each of these four values breaks that rule
    // in its own way.
    for (const double bucket : {0.0, -1.0, INF, NaN})
        EXPECT_THROW(Search::start(*f.day, f.network.transfers, f.geometry, f.factors, bucket, 0, {}, nullptr),
                     InternalError);
    Search search = f.start();
    // Three cutoffs for four stops: the list must cover every stop and is checked as soon as it is
    // set.
    const std::vector<std::uint32_t> cutoffs(3, MAX);
    EXPECT_THROW(search.set_arrival_cutoffs(cutoffs), InternalError);
    const std::vector<double> values(0);
    const std::vector<std::uint8_t> marks(0);
    EXPECT_NO_THROW(search.set_footpath_meter(FootpathMeter{values, marks, 1.0}));  // the line has no footpaths
    Fixture walks(routing_kit::fixtures::crossing(), {});
    Search crossing = walks.start();
    // The same empty lists that suited the line are refused here, because this network has
    // footpath edges to cover.
    EXPECT_THROW(crossing.set_footpath_meter(FootpathMeter{values, marks, 1.0}), InternalError);
    const std::vector<std::uint32_t> short_map(2, 0);
    FrontierTargets targets{TargetMode::Stops, short_map, {}, {}};
    // The short slot map is noticed at the pass, which is where the targets are first handed over.
    EXPECT_THROW(search.pass(RequestSpec().from(0).at("07:00").build(), clock("07:00"), nullptr, &targets),
                 InternalError);
}

TEST(McRaptorSearch, ArrivalCutoffsAdmitArrivalsUpToTheCutoff) {
    Fixture f(routing_kit::fixtures::line(), {});
    const Request request = RequestSpec().from(0).to(3).at("07:50").build();
    // The trip arrives at 08:30. A cutoff equal to that time lets it in, and one a minute earlier
    // shuts it out, so the limit is inclusive.
    for (const auto& [cutoff, reached] : {std::pair{clock("08:30"), true}, std::pair{clock("08:29"), false}}) {
        Search search = f.start();
        std::vector<std::uint32_t> cutoffs(4, MAX);
        cutoffs[3] = cutoff;
        search.set_arrival_cutoffs(cutoffs);
        search.pass(request, clock("07:50"));
        EXPECT_EQ(search.destination_bag().size(), reached ? 1u : 0u);
    }
}

TEST(McRaptorSearch, ARepeatedPassAllocatesNothing) {
    routing_kit::for_each_allocation_case(true, [](const routing_kit::RandomCase& c, std::uint64_t seed,
                                                   const std::string& description) {
        std::vector<std::vector<float>> storage;
        const auto geometry = routing_kit::random_distances(c.network.timetable, seed, storage);
        const auto factors = routing_kit::random_factors(c.network.timetable.trip_count(), seed);
        const auto day = routing_kit::day_timetable(c.network, c.request);
        Request request = c.request;
        request.egress = {{StopIdx(0), 60}, {StopIdx(c.network.timetable.stop_count() - 1), 0}};
        for (const std::uint32_t tolerance : {0u, 120u}) {
            Search search = Search::start(*day, c.network.transfers, geometry, factors, 1.0, tolerance, {},
                                          c.request.exclusions);
            // The two departures run latest first, and the second is ten minutes earlier, so a run
            // also covers a pass that meets bags already filled.
            const auto run = [&] {
                search.pass(request, request.departure);
                search.pass(request, request.departure - 600);
            };
            // The first run may allocate while labels, bags and queues grow to the size they need.
            // The measured run repeats the same passes on the same search and has to manage with
            // the room already there.
            run();
            EXPECT_EQ(test::allocations_of(run), 0u) << description << ", tolerance " << tolerance;
        }
    });
}

}  // namespace
}  // namespace tarnio
