// Handing items out one at a time in a given order: every listed item runs
// once on any number of workers, one worker takes them in that order, the
// results land by item, and a failing or stopped item keeps the workers
// from starting more. A loop run inside an item of another loop never
// returns with items it skipped once that outer loop is abandoned.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "support/cancellation.h"
#include "support/parallel.h"

namespace tarnio {
namespace {

// 0..count-1 listed from the back, every third item left out.
std::vector<std::size_t> backwards_without_thirds(std::size_t count) {
    std::vector<std::size_t> order;
    for (std::size_t i = count; i-- > 0;)
        if (i % 3 != 0) order.push_back(i);
    return order;
}

TEST(ParallelInOrder, OneWorkerTakesTheItemsInTheOrderGiven) {
    const std::vector<std::size_t> order = backwards_without_thirds(50);
    std::vector<std::size_t> seen;
    tbb::task_arena(1).execute([&] {
        for_each_in_order_with_state(
            order, [] { return 0; }, [&](int& state, std::size_t item) {
                ++state;
                seen.push_back(item);
            });
    });
    EXPECT_EQ(seen, order);
}

TEST(ParallelInOrder, EveryListedItemRunsOnceAndKeepsItsResult) {
    constexpr std::size_t COUNT = 5000;
    const std::vector<std::size_t> order = backwards_without_thirds(COUNT);
    for (const int workers : {1, 3, 8}) {
        std::vector<std::atomic<int>> runs(COUNT);
        std::vector<std::size_t> results;
        tbb::task_arena(workers).execute([&] {
            results = map_in_order_with_state(
                COUNT, order, [] { return std::size_t{0}; },
                [&](std::size_t& taken_by_this_worker, std::size_t item) {
                    ++taken_by_this_worker;
                    runs[item].fetch_add(1);
                    return item * item + 1;
                });
        });
        ASSERT_EQ(results.size(), COUNT);
        for (std::size_t item = 0; item < COUNT; ++item) {
            const bool listed = item % 3 != 0;
            EXPECT_EQ(runs[item].load(), listed ? 1 : 0) << workers << " workers, item " << item;
            EXPECT_EQ(results[item], listed ? item * item + 1 : 0) << workers << " workers, item " << item;
        }
    }
}

TEST(ParallelInOrder, AFailingOrStoppedItemEndsTheLoop) {
    constexpr std::size_t COUNT = 100000;
    std::vector<std::size_t> order(COUNT);
    for (std::size_t i = 0; i < COUNT; ++i) order[i] = i;
    std::atomic<bool> stop{false};
    const StopFlagScope scope(&stop);
    for (const bool by_flag : {false, true}) {
        stop = false;
        std::atomic<std::size_t> ran{0};
        const auto run = [&] {
            tbb::task_arena(8).execute([&] {
                for_each_in_order_with_state(
                    order, [] { return 0; }, [&](int&, std::size_t item) {
                        ran.fetch_add(1);
                        if (item != 10) return;
                        if (by_flag)
                            stop = true;
                        else
                            throw std::runtime_error("item 10 failed");
                    });
            });
        };
        if (by_flag)
            EXPECT_THROW(run(), Cancelled);
        else
            EXPECT_THROW(run(), std::runtime_error);
        EXPECT_LT(ran.load(), COUNT) << (by_flag ? "stop flag" : "exception");
    }
}

// A map of `count` items each answering 1, the way a loop inside an item
// of another loop runs it.
using NestedMap = std::function<std::vector<int>(std::size_t count)>;

std::vector<int> ones_by_range(std::size_t count) {
    return map_with_state(count, [] { return 0; }, [](int&, std::size_t) { return 1; });
}

std::vector<int> ones_in_order(std::size_t count) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    return map_in_order_with_state(count, order, [] { return 0; }, [](int&, std::size_t) { return 1; });
}

TEST(ParallelNested, ALoopInsideAnAbandonedLoopNeverReturnsItemsItSkipped) {
    // Item 0 of the outer loop fails once the other items are busy running
    // nested maps over and over (as a search repeated until its items
    // report progress does). Those maps must either answer every item or
    // throw; a map returning with items missing would leave such a caller
    // repeating forever.
    constexpr std::size_t NESTED_ITEMS = 64;
    constexpr int REPEATS = 200000;
    for (const NestedMap& nested : {NestedMap(ones_by_range), NestedMap(ones_in_order)})
        for (const int workers : {2, 4, 8}) {
            std::atomic<int> busy{0};
            std::atomic<int> short_maps{0};
            const auto outer_item = [&](int&, std::size_t item) {
                if (item == 0) {
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while (busy.load() < workers - 1 && std::chrono::steady_clock::now() < give_up)
                        std::this_thread::yield();
                    throw std::runtime_error("item 0 failed");
                }
                busy.fetch_add(1);
                for (int k = 0; k < REPEATS; ++k) {
                    const std::vector<int> ones = nested(NESTED_ITEMS);
                    if (std::count(ones.begin(), ones.end(), 1) != static_cast<std::ptrdiff_t>(NESTED_ITEMS)) {
                        short_maps.fetch_add(1);
                        return;
                    }
                }
            };
            tbb::task_arena arena(workers);
            const auto outer_loop = [&] {
                for_each_with_state(static_cast<std::size_t>(workers), [] { return 0; }, outer_item);
            };
            EXPECT_THROW(arena.execute(outer_loop), std::runtime_error) << workers << " workers";
            EXPECT_EQ(short_maps.load(), 0) << workers << " workers";
        }
}

}  // namespace
}  // namespace tarnio
