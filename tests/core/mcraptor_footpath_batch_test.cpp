// The footpath batch: which sources survive per stop, and that it is empty
// again after every round.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "routers/mcraptor/footpath_batch.h"
#include "routers/mcraptor/search.h"
#include "support/routing_kit.h"

namespace tarnio::mcraptor::search {
namespace {

std::vector<std::uint32_t> live_labels(FootpathBatch& batch, std::uint32_t stop) {
    std::vector<std::uint32_t> out;
    for (const ActiveFootpathPoint& point : batch.live_points(stop)) out.push_back(point.label);
    return out;
}

TEST(McRaptorFootpathBatch, EqualArrivalAndKeyKeepsOnlyStrictlyFewerGrams) {
    struct Case {
        double first, second;
        std::vector<std::uint32_t> live;
        std::uint64_t rejected, evicted;
    };
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {5.0, 5.0, {1}, 1, 0},
        {5.0, 6.0, {1}, 1, 0},
        {5.0, 4.0, {2}, 0, 1},
        {NaN, 4.0, {1}, 1, 0},  // NaN on either side refuses
        {5.0, NaN, {1}, 1, 0},
    };
    for (const Case& c : cases) {
        FootpathBatch batch(3);
        batch.offer(2, 1, 100, 3, c.first);
        batch.offer(2, 2, 100, 3, c.second);
        EXPECT_EQ(live_labels(batch, 2), c.live) << c.first << " " << c.second;
        EXPECT_EQ(batch.rejected(), c.rejected);
        EXPECT_EQ(batch.evicted(), c.evicted);
    }
}

TEST(McRaptorFootpathBatch, TradeOffsStayLiveAndKilledPointsAreNotRelaxed) {
    FootpathBatch batch(4);
    batch.offer(1, 10, 100, 5, 5.0);
    batch.offer(1, 11, 90, 6, 6.0);   // earlier, higher key: both live
    batch.offer(3, 12, 50, 0, 0.0);   // another stop
    EXPECT_EQ(live_labels(batch, 1), (std::vector<std::uint32_t>{10, 11}));
    batch.offer(1, 13, 90, 5, 5.0);   // beats both
    EXPECT_EQ(live_labels(batch, 1), (std::vector<std::uint32_t>{13}));
    EXPECT_EQ(batch.evicted(), 2u);
    EXPECT_EQ(batch.touched_stops().size(), 2u);
    EXPECT_EQ(batch.touched_stops()[0], 1u);
    batch.offer(1, 14, 95, 4, 4.0);   // a trade-off with the survivor
    EXPECT_EQ(live_labels(batch, 1), (std::vector<std::uint32_t>{13, 14}));
    batch.clear();
    EXPECT_TRUE(batch.is_clear());
    EXPECT_TRUE(batch.live_points(1).empty());
}

TEST(McRaptorFootpathBatch, OnlySourcesWithFootpathsAreOfferedAndTheBatchEmptiesEachRound) {
    // Line A 0 -> 1 -> 2 with a footpath 1 -> 3; line B 0 -> 2 cleaner but
    // slower. Stop 2 has no footpath: its arrivals are never offered.
    routing_kit::NetworkSpec net(4);
    net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
    net.line({0, 1, 2}, {"08:01", "08:12", "08:30"});
    net.footpath(1, 3, 60);
    const routing_kit::Network network = net.build();
    std::vector<std::vector<float>> storage;
    const auto geometry = routing_kit::random_distances(network.timetable, 1, storage, routing_kit::Figures::Whole);
    const std::vector<double> factors{10.0, 1.0};
    const auto day = tbtr::DayTimetable::for_date(network.timetable, {true}, {});
    Search search = Search::start(*day, network.transfers, geometry, factors, 1.0, 0, {}, nullptr);
    ASSERT_NE(search.footpath_batch(), nullptr);
    search.pass(routing_kit::RequestSpec().from(0).to(3).at("08:00").build(), routing_kit::clock("08:00"));
    const Counters& counters = search.counters();
    // Two riders reach stop 1 (a trade-off) and both are offered there.
    EXPECT_EQ(counters.batch_points_offered, 2u);
    EXPECT_EQ(counters.batch_points_live, 2u);
    EXPECT_EQ(counters.batch_source_stops, 1u);
    EXPECT_EQ(counters.footpath_edge_records_loaded, 1u);
    EXPECT_EQ(counters.footpath_label_edge_relaxations, 2u);
    EXPECT_EQ(counters.footpath_bag_calls, 2u);
    EXPECT_EQ(counters.footpath_target_admissions, 2u);
    EXPECT_EQ(search.destination_bag().size(), 2u);
    EXPECT_TRUE(search.footpath_batch()->is_clear());
    // Relaxed mode has no batch.
    Search relaxed = Search::start(*day, network.transfers, geometry, factors, 1.0, 30, {}, nullptr);
    EXPECT_EQ(relaxed.footpath_batch(), nullptr);
}

}  // namespace
}  // namespace tarnio::mcraptor::search
