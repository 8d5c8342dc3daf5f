// Walking searches allocate nothing once the thread's state has grown: the
// allocations of this binary are counted on the current thread while a
// counter is armed.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "support/street_fixture.h"

namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

// These replace the global allocation functions of the test binary; the
// compiler cannot see that the pair matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tarnio::graph {
namespace {

template <class Run>
std::size_t allocations_of(Run&& run) {
    allocations = 0;
    counting = true;
    run();
    counting = false;
    return allocations;
}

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
        (void)n.walk_to_snaps(origin, destinations, 1.0, 1e6);
    }
    EXPECT_EQ(allocations_of([&] { (void)n.snap(point.first, point.second, 1600.0); }), 0u);
    EXPECT_EQ(allocations_of([&] {
                  auto state = streets::SEARCH_STATE.borrow();
                  state->seeds.clear();
                  n.seeds_of(origin, 0.0, state->seeds);
                  n.bounded_dijkstra(state->seeds, *state, 5000.0);
              }),
              0u);
    // The result list is the only allocation of a join.
    EXPECT_EQ(allocations_of([&] { (void)n.reachable_from_snaps(std::span(&origin, 1), 1.0, 3000.0); }), 1u);
    EXPECT_EQ(allocations_of([&] { (void)n.walk_to_snaps(origin, destinations, 1.0, 3000.0); }), 1u);
}

}  // namespace
}  // namespace tarnio::graph
