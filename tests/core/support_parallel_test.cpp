// Handing items out one at a time in a given order: every listed item runs
// once on any number of workers, one worker takes them in that order, the
// results land by item, and a failing or stopped item keeps the workers
// from starting more.
#include <atomic>
#include <cstddef>
#include <stdexcept>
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

}  // namespace
}  // namespace tarnio
