// Walking searches allocate nothing once the thread's state has grown.
#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "streets/walking.h"
#include "streets/walking_search.h"
#include "support/street_fixture.h"

namespace tarnio::graph {
namespace {

using test::allocations_of;

TEST(StreetAllocations, WarmSearchesAllocateOnlyTheirResults) {
    const StreetNetwork n = test::random_street_graph(31, 30, 40).build();
    const LatLon point{-29.99, -50.99};
    const auto snapped = n.snap(point.first, point.second, 1600.0);
    ASSERT_TRUE(snapped.has_value());
    const Snap origin = *snapped;
    const std::vector<std::optional<Snap>> destinations{origin, std::nullopt};
    // Warm up this thread's states with searches at least as large.
    for (int round = 0; round < 2; ++round) {
        (void)n.snap(-30.5, -51.5, 1e6);
        (void)n.reachable_from_snaps(std::span(&origin, 1), 1.0, 1e6);
        (void)walk_to_snaps(n, origin, destinations, 1.0, 1e6);
    }
    EXPECT_EQ(allocations_of([&] { (void)n.snap(point.first, point.second, 1600.0); }), 0u);
    EXPECT_EQ(allocations_of([&] {
                  auto state = streets::SEARCH_STATE.borrow();
                  state->seeds.clear();
                  seeds_of(n, origin, 0.0, state->seeds);
                  bounded_dijkstra(n, state->seeds, *state, 5000.0);
              }),
              0u);
    // The result list is the only allocation of a join.
    EXPECT_EQ(allocations_of([&] { (void)n.reachable_from_snaps(std::span(&origin, 1), 1.0, 3000.0); }), 1u);
    EXPECT_EQ(allocations_of([&] { (void)walk_to_snaps(n, origin, destinations, 1.0, 3000.0); }), 1u);
}

}  // namespace
}  // namespace tarnio::graph
