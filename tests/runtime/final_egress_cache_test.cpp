// The final egress cached on the network: the same table as a fresh
// linking, one per street generation and walking values, fresh after every
// street install, shared by concurrent queries.
#include <algorithm>
#include <random>
#include <span>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "runtime/network/street_install.h"
#include "walking_network_fixture.h"

namespace tarnio::network {
namespace {

using testing::straight_street;
using testing::straight_street_arrays;
using testing::street_network_fixture;

constexpr double SNAP = 1600.0;

const std::vector<StopLinkRow> LINKS{{"S0", 0, 0.5, 0.0}, {"S1", 2, 0.5, 0.0}, {"S4", 8, 0.5, 0.0},
                                     {"S5", 2, 0.5, 0.0}};

// The straight street with every edge twice as long: another graph over
// the same coordinates, so every walk takes longer.
StreetPayload stretched_street() {
    static const test::StreetFixture stretched = [] {
        test::StreetFixture f = straight_street_arrays();
        for (graph::EdgeInput& edge : f.edges) edge.length *= 2.0;
        return f;
    }();
    return StreetPayload{stretched.vertex_count, stretched.edges, stretched.offsets, stretched.longitudes,
                         stretched.latitudes};
}

points::FinalEgress fresh(const TransportNetwork& net, double speed, double cutoff, double snap) {
    return net.final_egress(net.installed_streets(), speed, cutoff, snap);
}

TEST(FinalEgressCache, EveryStreetInstallLinksAfresh) {
    TransportNetwork net = street_network_fixture();
    const points::SharedFinalEgress straight = net.cached_final_egress(1.0, 250.0, SNAP);
    EXPECT_EQ(*straight, fresh(net, 1.0, 250.0, SNAP));
    EXPECT_EQ(net.cached_final_egress(1.0, 250.0, SNAP), straight);  // served, not linked again

    // A failed install changes nothing, the kept table included.
    StreetPayload broken = straight_street();
    broken.coordinate_offsets = broken.coordinate_offsets.first(broken.coordinate_offsets.size() - 1);
    EXPECT_THROW(install_street_network(net, broken, LINKS), ValueError);
    EXPECT_EQ(net.cached_final_egress(1.0, 250.0, SNAP), straight);

    install_street_network(net, stretched_street(), LINKS);
    const points::SharedFinalEgress stretched = net.cached_final_egress(1.0, 250.0, SNAP);
    EXPECT_EQ(*stretched, fresh(net, 1.0, 250.0, SNAP));
    EXPECT_NE(*stretched, *straight);
    EXPECT_EQ(net.final_egress_cache().table_count(), 1u);  // the old generation's table is gone

    // The same graph again is a new generation: linked again, equal to the first.
    install_street_network(net, straight_street(), LINKS);
    const points::SharedFinalEgress again = net.cached_final_egress(1.0, 250.0, SNAP);
    EXPECT_NE(again, straight);
    EXPECT_EQ(*again, *straight);

    // Other stop links on the same graph: S4 now linked at edge 1.
    std::vector<StopLinkRow> moved = LINKS;
    moved[2].edge = 1;
    install_street_network(net, straight_street(), moved);
    EXPECT_EQ(*net.cached_final_egress(1.0, 250.0, SNAP), fresh(net, 1.0, 250.0, SNAP));
    EXPECT_NE(*net.cached_final_egress(1.0, 250.0, SNAP), *straight);
}

TEST(FinalEgressCache, KeyedByEveryWalkingValueBitForBit) {
    const TransportNetwork net = street_network_fixture();
    struct Walking {
        double speed, cutoff, snap;
    };
    const std::vector<Walking> cases{{1.0, 250.0, SNAP}, {1.3, 250.0, SNAP}, {1.0, 600.0, SNAP},
                                     {1.0, 250.0, 30.0}, {1.0, 0.0, SNAP},   {1.0, -0.0, SNAP}};
    std::vector<points::SharedFinalEgress> tables;
    for (const Walking& w : cases) {
        tables.push_back(net.cached_final_egress(w.speed, w.cutoff, w.snap));
        EXPECT_EQ(*tables.back(), fresh(net, w.speed, w.cutoff, w.snap)) << w.speed << " " << w.cutoff << " " << w.snap;
    }
    for (std::size_t i = 0; i < tables.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(tables[i], tables[j]) << i << " " << j;
    EXPECT_NE(*tables[0], *tables[1]);
    EXPECT_NE(*tables[0], *tables[2]);
    EXPECT_EQ(net.final_egress_cache().table_count(), points::FinalEgressCache::CAPACITY);
    EXPECT_GT(net.final_egress_cache().bytes(), 0u);
    // The most recent tables are kept, the oldest linked again.
    EXPECT_EQ(net.cached_final_egress(1.0, -0.0, SNAP), tables.back());
    EXPECT_NE(net.cached_final_egress(1.0, 250.0, SNAP), tables.front());
    net.clear_final_egress_cache();
    EXPECT_EQ(net.final_egress_cache().table_count(), 0u);
    EXPECT_EQ(net.final_egress_cache().bytes(), 0u);
}

TEST(FinalEgressCache, ConcurrentQueriesGetTheFreshTables) {
    const TransportNetwork net = street_network_fixture();
    const std::vector<double> cutoffs{100.0, 250.0, 600.0};
    std::vector<points::FinalEgress> expected;
    for (const double cutoff : cutoffs) expected.push_back(fresh(net, 1.0, cutoff, SNAP));
    std::vector<std::vector<points::SharedFinalEgress>> got(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] {
                for (int call = 0; call < 30; ++call)
                    got[t].push_back(net.cached_final_egress(1.0, cutoffs[(t + call) % cutoffs.size()], SNAP));
            });
    }
    for (std::size_t t = 0; t < got.size(); ++t)
        for (std::size_t call = 0; call < got[t].size(); ++call) {
            const std::size_t k = (t + call) % cutoffs.size();
            EXPECT_EQ(*got[t][call], expected[k]);
            EXPECT_EQ(got[t][call], net.cached_final_egress(1.0, cutoffs[k], SNAP));  // one table per key
        }
}

TEST(FinalEgressCache, MovedNetworksStartEmpty) {
    TransportNetwork net = street_network_fixture();
    static_cast<void>(net.cached_final_egress(1.0, 250.0, SNAP));
    const TransportNetwork moved = std::move(net);
    EXPECT_EQ(moved.final_egress_cache().table_count(), 0u);
    EXPECT_EQ(*moved.cached_final_egress(1.0, 250.0, SNAP), fresh(moved, 1.0, 250.0, SNAP));
}

using Arrivals = std::vector<std::optional<std::uint32_t>>;

// The fold written plainly: each stop with egress walks takes the best sum
// that fits below the unreached value over the reached stops before.
Arrivals naive_fold(const Arrivals& before, const points::FinalEgress& egress) {
    Arrivals after = before;
    for (std::size_t s = 0; s < before.size(); ++s) {
        if (!egress[s]) continue;
        std::optional<std::uint64_t> best;
        for (const StopWalk& walk : *egress[s]) {
            const std::optional<std::uint32_t> at = before[walk.stop.index()];
            if (!at || std::uint64_t{*at} + walk.seconds >= 4294967295u) continue;
            if (!best || *at + std::uint64_t{walk.seconds} < *best) best = *at + std::uint64_t{walk.seconds};
        }
        after[s] = best ? std::optional(static_cast<std::uint32_t>(*best)) : std::nullopt;
    }
    return after;
}

// The walks without a ride, written plainly: each access walk lowers its
// own stop to departure + its seconds when the stop has no egress list
// (no location), each direct walk its stop to departure + its seconds,
// each only below the unreached value.
Arrivals naive_walks(Arrivals arrivals, const points::FinalEgress& egress, std::span<const StopWalk> walks,
                     std::span<const points::PositionCell> direct, std::uint32_t departure) {
    const auto lower = [&](std::size_t stop, std::uint32_t seconds) {
        const std::uint64_t at = std::uint64_t{departure} + seconds;
        auto& arrival = arrivals[stop];
        if (at < 4294967295u && (!arrival || at < *arrival)) arrival = static_cast<std::uint32_t>(at);
    };
    for (const StopWalk& walk : walks)
        if (!egress[walk.stop.index()]) lower(walk.stop.index(), walk.seconds);
    for (const points::PositionCell& walk : direct) lower(walk.position, walk.seconds);
    return arrivals;
}

TEST(FinalEgressFold, EveryFormEqualsThePlainFold) {
    constexpr std::uint32_t STOPS = 1500;
    std::mt19937 rng(11);
    points::FinalEgress egress(STOPS);
    Arrivals arrivals(STOPS);
    for (std::uint32_t s = 0; s < STOPS; ++s) {
        if (rng() % 7 != 0) arrivals[s] = rng() % 5 == 0 ? 4294967295u - rng() % 100 : rng() % 90000;
        if (rng() % 9 == 0) continue;  // no linked coordinate: keeps its arrival
        std::vector<StopWalk> walks;
        for (std::uint32_t k = rng() % 40; k > 0; --k) walks.push_back(StopWalk{StopIdx(rng() % STOPS), static_cast<std::uint32_t>(rng() % 7200)});
        egress[s] = std::move(walks);
    }
    // The walks without a ride, from 30000 (see naive_walks).
    std::vector<StopWalk> walks;
    std::vector<points::PositionCell> direct;
    for (std::uint32_t k = 0; k < 200; ++k) {
        walks.push_back(StopWalk{StopIdx(rng() % STOPS), static_cast<std::uint32_t>(rng() % 3000)});
        direct.push_back(points::PositionCell{static_cast<std::uint32_t>(rng() % STOPS), static_cast<std::uint32_t>(rng() % 3000), 0.0});
    }
    const Arrivals expected = naive_walks(naive_fold(arrivals, egress), egress, walks, direct, 30000);
    Arrivals plain = arrivals;
    TransportNetwork::fold_final_transfers(plain, egress, walks, direct, 30000);
    EXPECT_EQ(plain, expected);
    for (const int threads : {1, 8}) {
        Arrivals pooled = arrivals;
        tbb::task_arena(threads).execute(
            [&] { TransportNetwork::fold_final_transfers_on_pool(pooled, egress, walks, direct, 30000); });
        EXPECT_EQ(pooled, expected) << threads;
    }
    // The flat row form, UNREACHED standing for none, with scratch reused.
    std::vector<std::uint64_t> scratch(3, 7);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::uint32_t> row;
        for (const auto& at : arrivals) row.push_back(at.value_or(UNREACHED));
        TransportNetwork::fold_final_transfers_in_row(row, scratch, egress, walks, direct, 30000);
        Arrivals folded;
        for (const std::uint32_t at : row) folded.push_back(at == UNREACHED ? std::nullopt : std::optional(at));
        EXPECT_EQ(folded, expected) << pass;
    }
    Arrivals short_row(STOPS - 1);
    EXPECT_THROW(TransportNetwork::fold_final_transfers_on_pool(short_row, egress, {}, {}, 0), InternalError);
}

}  // namespace
}  // namespace tarnio::network
