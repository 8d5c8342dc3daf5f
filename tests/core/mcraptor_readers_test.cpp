// What is read back from a McRAPTOR search: the least-emissions fold, the
// journeys of destination labels and the cost rows of folded labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "routers/mcraptor/search.h"
#include "support/routing_kit.h"

namespace tarnio::mcraptor::search {
namespace {

using bag::Label;
using routing_kit::clock;
using routing_kit::NetworkSpec;
using routing_kit::RequestSpec;

constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

Label label_at(std::uint32_t stop, std::uint32_t departure, std::uint32_t arrival, double grams,
               Label::Kind kind = Label::Kind::Ride) {
    Label label;
    label.stop = stop;
    label.departure = departure;
    label.arrival = arrival;
    label.grams = grams;
    label.kind = kind;
    return label;
}

// Hand-made labels folded by arena index, each with the plain sum of its
// rides' grams (its own grams unless told otherwise).
struct HandFold {
    MatrixFold fold;
    std::vector<double> plain = std::vector<double>(16, 0.0);

    void offer(const Label& label, std::uint32_t index) { offer(label, index, label.grams); }
    void offer(const Label& label, std::uint32_t index, double plain_grams) {
        plain[index] = plain_grams;
        fold.fold(label, index, [&](std::uint32_t at) { return plain[at]; });
    }
};

// What the rule decides of a kept label (its cached key aside).
std::tuple<bool, double, std::uint32_t, std::uint32_t, double> kept(const FoldBest& best) {
    return {best.set, best.grams, best.travel, best.label, best.egress_metres};
}

TEST(McRaptorFold, StopModeKeepsFewestGramsThenShortestTravelThenTheFirst) {
    const std::vector<std::uint32_t> slot_of_stop{0, 1, 2};
    HandFold hand{{std::nullopt, TargetMode::Stops, slot_of_stop, {}, std::vector<FoldBest>(2)}};
    hand.offer(label_at(0, 100, 200, 1.0), 0);  // no slot
    hand.offer(label_at(1, 100, 400, 5.0), 1);
    hand.offer(label_at(1, 100, 500, 4.0), 2);  // fewer grams wins
    hand.offer(label_at(1, 100, 450, 4.0), 3);  // equal grams, shorter
    hand.offer(label_at(1, 200, 550, 4.0), 4);  // equal grams, equal travel: first stays
    hand.offer(label_at(1, 100, 300, std::nan("")), 5);  // NaN never replaces
    EXPECT_EQ(kept(hand.fold.bests[0]), kept(FoldBest{true, 4.0, 350, 3, 0.0}));
    EXPECT_FALSE(hand.fold.bests[1].set);
    // An access label at a destination stop counts, with its walk as travel.
    hand.offer(label_at(2, 100, 160, 0.0, Label::Kind::Access), 6);
    EXPECT_EQ(kept(hand.fold.bests[1]), kept(FoldBest{true, 0.0, 60, 6, 0.0}));
}

TEST(McRaptorFold, LabelGramsAMicrogramApartTieWhenTheirPlainSumsDo) {
    // 3,602 m at 97.3 g/km ridden in one trip or in two: the label grams,
    // rounded after every ride, are a microgram apart; the plain sums are
    // the same. The quicker journey wins, folded first or last.
    const double plain = 2400.375 / 1000.0 * 97.3 + 1201.625 / 1000.0 * 97.3;
    ASSERT_EQ(plain, 3602.0 / 1000.0 * 97.3);
    const std::vector<std::uint32_t> slot_of_stop{1};
    for (const bool quicker_first : {true, false}) {
        HandFold hand{{std::nullopt, TargetMode::Stops, slot_of_stop, {}, std::vector<FoldBest>(1)}};
        const Label one_ride = label_at(0, 100, 1900, 350.4746);
        const Label two_rides = label_at(0, 200, 2600, 350.474599);
        if (quicker_first) hand.offer(one_ride, 0, plain);
        hand.offer(two_rides, 1, plain);
        if (!quicker_first) hand.offer(one_ride, 0, plain);
        EXPECT_EQ(kept(hand.fold.bests[0]), kept(FoldBest{true, 350.4746, 1800, 0, 0.0})) << quicker_first;
    }
    // Equal label grams over plain sums a microgram apart: the cheaper
    // plain sum wins, slower as it is.
    HandFold hand{{std::nullopt, TargetMode::Stops, slot_of_stop, {}, std::vector<FoldBest>(1)}};
    hand.offer(label_at(0, 100, 700, 0.8), 0, 0.8);
    hand.offer(label_at(0, 100, 1600, 0.8), 1, 0.799999);
    EXPECT_EQ(kept(hand.fold.bests[0]), kept(FoldBest{true, 0.8, 1500, 1, 0.0}));
}

TEST(McRaptorFold, EgressModeAddsTheWalkAndSkipsAccessLabels) {
    const std::vector<std::vector<SlotEgress>> egress{{{0, 100, 80.0}, {1, MAX, 5.0}}, {}};
    HandFold hand{{std::nullopt, TargetMode::Egress, {}, egress, std::vector<FoldBest>(2)}};
    hand.offer(label_at(0, 100, 150, 0.0, Label::Kind::Access), 0);
    EXPECT_FALSE(hand.fold.bests[0].set);
    hand.offer(label_at(0, 100, 300, 2.0, Label::Kind::Walk), 1);
    EXPECT_EQ(kept(hand.fold.bests[0]), kept(FoldBest{true, 2.0, 300, 1, 80.0}));
    EXPECT_EQ(kept(hand.fold.bests[1]), kept(FoldBest{true, 2.0, MAX, 1, 5.0}));  // saturated travel
}

TEST(McRaptorFold, TheBudgetIsInclusive) {
    const std::vector<std::uint32_t> slot_of_stop{1};
    for (const auto& [travel, folded] : {std::pair{1200u, true}, std::pair{1201u, false}}) {
        HandFold hand{{1200, TargetMode::Stops, slot_of_stop, {}, std::vector<FoldBest>(1)}};
        hand.offer(label_at(0, 1000, 1000 + travel, 1.0), 0);
        EXPECT_EQ(hand.fold.bests[0].set, folded) << travel;
    }
}

// Line 0 -> 1 -> 2 (08:00, 08:10, 08:20, 2 km a hop), footpath 2 -> 3 of
// 120 s and 250 m, an overnight line 3 -> 4 of the previous day (24:30 to
// 24:50 on its own clock, 3 km).
struct McRaptorReaders : ::testing::Test {
    routing_kit::Network network;
    std::vector<std::vector<float>> storage;
    std::optional<geometry::TripGeometry> geometry;
    std::vector<double> factors{10.0, 4.0};
    std::shared_ptr<const tbtr::DayTimetable> day;

    McRaptorReaders() {
        NetworkSpec net(5);
        net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
        net.line({3, 4}, {"24:30", "24:50"}, 1);
        net.footpath(2, 3, 120);
        network = net.build();
        network.edges[0].meters = 250.0;
        network.transfers = Transfers::from_edges(5, network.edges);
        storage = {{0.0f, 2000.0f, 4000.0f}, {0.0f, 3000.0f}};
        std::vector<geometry::TripDistances> rows;
        for (std::uint32_t t = 0; t < 2; ++t) rows.push_back({network.trip(t), storage[network.trip(t).index()]});
        geometry = geometry::TripGeometry::from_trips(network.timetable, rows);
        day = tbtr::DayTimetable::for_date(network.timetable, {true, false}, {false, true});
    }

    Search start() const {
        return Search::start(*day, network.transfers, *geometry, factors, 1.0, 0, {}, nullptr);
    }
};

TEST_F(McRaptorReaders, AssembleWalksTheChainFromAccessToEgress) {
    Search search = start();
    search.pass(RequestSpec().from(0, 60).to(3, 30).at("07:55").build(), clock("07:55"));
    ASSERT_EQ(search.destination_bag().size(), 1u);
    const Journey journey = search.assemble(search.destination_bag().entries()[0]);
    const std::vector<Leg> expected{
        leg::Access{StopIdx(0), clock("07:55"), clock("07:56")},
        leg::Ride{0, 2, network.trip(0), StopIdx(0), StopIdx(2), clock("08:00"), clock("08:20")},
        leg::Transfer{StopIdx(2), StopIdx(3), clock("08:20"), clock("08:22")},
        leg::Egress{StopIdx(3), clock("08:22"), clock("08:22") + 30},
    };
    EXPECT_EQ(journey.legs, expected);
    EXPECT_EQ(journey.departure, clock("07:55"));
    EXPECT_EQ(journey.arrival, clock("08:22") + 30);
}

TEST_F(McRaptorReaders, OvernightRidesReadOnTheQueryClockAndStopModeEgressIsInstant) {
    Search search = start();
    const std::vector<std::uint32_t> slot_of_stop{0, 0, 0, 0, 1};
    FrontierTargets targets{TargetMode::Stops, slot_of_stop, {}, std::vector<DestinationBag>(1)};
    search.pass(RequestSpec().from(3).at("00:10").build(), clock("00:10"), nullptr, &targets);
    ASSERT_EQ(targets.bags[0].size(), 1u);
    const Journey journey = search.assemble(targets.bags[0].entries()[0]);
    ASSERT_EQ(journey.legs.size(), 3u);
    EXPECT_EQ(journey.legs[1], Leg(leg::Ride{0, 1, network.trip(1), StopIdx(3), StopIdx(4), clock("00:30"),
                                             clock("00:50")}));
    EXPECT_EQ(journey.legs[2], Leg(leg::Egress{StopIdx(4), clock("00:50"), clock("00:50")}));
}

TEST_F(McRaptorReaders, WalksPastTheEndOfTheClockReachNothing) {
    // 4294967295 reads as unreachable: a walk that would end on it or past
    // it is no journey (it used to be cut short to end there). The ride
    // reaches stop 1 at 08:10; each case lists the seconds of the footpath
    // 1 -> 2, of the egress at stop 1 or 2, and the destination arrival,
    // if any.
    struct Case {
        const char* name;
        std::uint32_t footpath;
        std::uint32_t egress_stop;
        std::uint32_t egress;
        std::optional<std::uint32_t> arrival;
    };
    const std::uint32_t ridden = clock("08:10");
    const std::vector<Case> cases{
        {"a footpath ending a second before the end", MAX - 1 - ridden, 2, 0, MAX - 1},
        {"a footpath ending on the end", MAX - ridden, 2, 0, std::nullopt},
        {"a footpath past the end", MAX - 100, 2, 0, std::nullopt},
        {"an egress ending a second before the end", 60, 1, MAX - 1 - ridden, MAX - 1},
        {"an egress ending on the end", 60, 1, MAX - ridden, std::nullopt},
        {"a footpath then an egress past the end", 60, 2, MAX - 60 - ridden, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSpec net(3);
        net.line({0, 1}, {"08:00", "08:10"});
        net.footpath(1, 2, c.footpath);
        const routing_kit::Network far = net.build();
        std::vector<std::vector<float>> rows;
        const auto distances = routing_kit::random_distances(far.timetable, 1, rows, routing_kit::Figures::Whole);
        const auto today = tbtr::DayTimetable::for_date(far.timetable, {true}, {});
        const std::vector<double> one{1.0};
        Search search = Search::start(*today, far.transfers, distances, one, 1.0, 0, {}, nullptr);
        search.pass(RequestSpec().from(0).to(c.egress_stop, c.egress).at("08:00").build(), clock("08:00"));
        if (!c.arrival) {
            EXPECT_EQ(search.destination_bag().size(), 0u);
            continue;
        }
        ASSERT_EQ(search.destination_bag().size(), 1u);
        const Journey journey = search.assemble(search.destination_bag().entries()[0]);
        EXPECT_EQ(journey.arrival, *c.arrival);
        EXPECT_EQ(std::get<leg::Egress>(journey.legs.back()).arrival, *c.arrival);
    }
}

TEST_F(McRaptorReaders, ARideReachingAStopOnTheEndOfTheClockArrivesNowhere) {
    // The second trip reaches stop 1 exactly on 4294967295: no journey,
    // even to the stop itself, where no walk follows; the first still is.
    NetworkSpec net(2);
    net.line({0, 1}, {"1193046:21:40", "1193046:26:40"});
    net.line({0, 1}, {"1193046:23:15", "1193046:28:15"});
    const routing_kit::Network late = net.build();
    std::vector<std::vector<float>> rows;
    const auto distances = routing_kit::random_distances(late.timetable, 1, rows, routing_kit::Figures::Whole);
    const auto today = tbtr::DayTimetable::for_date(late.timetable, {true}, {});
    const std::vector<double> ones(late.timetable.trip_count(), 1.0);
    Search search = Search::start(*today, late.transfers, distances, ones, 1.0, 0, {}, nullptr);
    const std::vector<std::uint32_t> slot_of_stop{0, 1};
    FrontierTargets targets{TargetMode::Stops, slot_of_stop, {}, std::vector<DestinationBag>(1)};
    search.pass(RequestSpec().from(0).to(1).at(MAX - 500).build(), MAX - 500, nullptr, &targets);
    const DestinationBag& to_stop = targets.bags[0];
    for (const DestinationBag* bag : {&to_stop, &search.destination_bag()}) {
        ASSERT_EQ(bag->size(), 1u);
        EXPECT_EQ(search.assemble(bag->entries()[0]).arrival, MAX - 95);
    }
}

TEST_F(McRaptorReaders, CostRowsPriceTheFoldedLabel) {
    Search search = start();
    const std::vector<std::vector<SlotEgress>> egress{{}, {}, {}, {{0, 45, 30.0}}, {}};
    MatrixFold fold{std::nullopt, TargetMode::Egress, {}, egress, std::vector<FoldBest>(1)};
    search.pass(RequestSpec().from(0, 60).at("07:55").build(), clock("07:55"), &fold);
    ASSERT_TRUE(fold.bests[0].set);
    EXPECT_EQ(fold.bests[0].travel, clock("08:22") + 45 - clock("07:55"));
    EXPECT_EQ(fold.bests[0].grams, 40.0);

    const costs::CostInputs inputs{*geometry, factors};
    const std::vector<AccessStopMetres> access{{StopIdx(1), 999.0}, {StopIdx(0), 70.0}, {StopIdx(0), 5.0}};
    const costs::CostRow row = search.cost_row(inputs, fold.bests[0], 17, access);
    EXPECT_EQ(row.target, 17u);
    EXPECT_EQ(row.access_stop, 0u);
    EXPECT_EQ(row.egress_stop, 3u);
    EXPECT_EQ(row.travel_time, fold.bests[0].travel);
    EXPECT_EQ(row.rides, 1u);
    EXPECT_EQ(row.transit_distance, 4000.0);
    EXPECT_EQ(row.walk_distance, 30.0 + 250.0 + 70.0);  // egress, footpath, first access entry
    EXPECT_EQ(row.emissions, 40.0);
    EXPECT_EQ(row.plain_emissions, 40.0);  // the rides' plain sum, for the least-cost rule
    EXPECT_EQ(search.plain_grams(fold.bests[0].label), 40.0);
    EXPECT_TRUE(std::isnan(row.fare));  // no fare tables
    EXPECT_FALSE(row.geometry.has_value());
    EXPECT_FALSE(row.pieces.has_value());
    EXPECT_EQ(row.rental_distance, 0.0);
    EXPECT_EQ(row.rental_transfers, 0u);
    EXPECT_EQ(row.rental_minutes, 0u);

    // Stop mode, no footpath and an access stop without metres: the walk
    // distance is the (zero) egress metres.
    Search direct = start();
    const std::vector<std::uint32_t> slot_of_stop{0, 0, 1, 0, 0};
    MatrixFold at_stop{std::nullopt, TargetMode::Stops, slot_of_stop, {}, std::vector<FoldBest>(1)};
    direct.pass(RequestSpec().from(0).at("07:55").build(), clock("07:55"), &at_stop);
    const costs::CostRow plain = direct.cost_row(inputs, at_stop.bests[0], 2, {});
    EXPECT_EQ(plain.walk_distance, 0.0);
    EXPECT_EQ(plain.egress_stop, 2u);
    EXPECT_EQ(plain.travel_time, clock("08:20") - clock("07:55"));
}

}  // namespace
}  // namespace tarnio::mcraptor::search
