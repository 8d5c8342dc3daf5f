// Support helpers of the street searches: rounding with saturation,
// NaN-ignoring min/max, the once-computed cell and the per-thread scratch.
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.h"
#include "support/once_cell.h"
#include "support/parallel.h"
#include "support/rounding.h"
#include "support/thread_scratch.h"

namespace tarnio {
namespace {

TEST(Rounding, HalfEvenWithSaturation) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Ties go to the even neighbour, so 1.5 and 2.5 both give 2. The limits are tested from both
    // sides: 2147483646.6 rounds up to the maximum while 2147483646.4 stays one below, and values
    // beyond the range stop at the limit instead of overflowing the cast.
    const std::vector<std::pair<double, std::int32_t>> cases{
        {0.5, 0},       {1.5, 2},        {2.5, 2},   {-0.5, 0},   {-1.5, -2},    {-2.5, -2},
        {0.49999, 0},   {1.2, 1},        {-1.7, -2}, {nan, 0},    {inf, hi},     {-inf, lo},
        {3e9, hi},      {-3e9, lo},      {2147483646.6, hi},      {-2147483648.4, lo},
        {-51.2345678 * 1e7, -512345678}, {2147483646.4, 2147483646},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(round_half_even_i32(value), expected) << value;
}

TEST(Rounding, NanIgnoringMinMax) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is tried on both sides because a plain `a < b ? a : b` would ignore it in one position
    // and return it in the other.
    EXPECT_EQ(nan_min(nan, 3.0), 3.0);
    EXPECT_EQ(nan_min(3.0, nan), 3.0);
    EXPECT_EQ(nan_min(2.0, 3.0), 2.0);
    EXPECT_EQ(nan_max(nan, 3.0), 3.0);
    EXPECT_EQ(nan_max(4.0, nan), 4.0);
    EXPECT_EQ(nan_max(2.0, 3.0), 3.0);
    EXPECT_TRUE(std::isnan(nan_min(nan, nan)));
    EXPECT_TRUE(std::isnan(nan_max(nan, nan)));
}

TEST(OnceCell, ComputesOnceUnderConcurrentCallersAndMoves) {
    OnceCell<std::vector<int>> cell;
    std::atomic<int> calls{0};
    std::vector<const std::vector<int>*> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread writes its own element, so the vector needs no lock; the elements are
            // read after the joins.
            seen[t] = &cell.get_or_init([&] {
                ++calls;
                // The pause keeps the first computation open long enough for the other threads to
                // arrive while it is still running.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return std::vector<int>{1, 2, 3};
            });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(calls.load(), 1);
    for (const auto* value : seen) EXPECT_EQ(value, seen[0]);
    OnceCell<std::vector<int>> moved = std::move(cell);
    EXPECT_TRUE(moved.is_set());
    // The initialiser returning 9 must not run: the moved cell still holds the first value.
    EXPECT_EQ(moved.get_or_init([] { return std::vector<int>{9}; }), (std::vector<int>{1, 2, 3}));
}

struct ScratchA {
    std::vector<int> values;
};
struct ScratchB {
    int value = 0;
};
constexpr ThreadScratch<ScratchA> SCRATCH_A{};
constexpr ThreadScratch<ScratchB> SCRATCH_B{};

TEST(ThreadScratch, NestedBorrowOfOneKindThrowsAndStateIsKept) {
    {
        auto a = SCRATCH_A.borrow();
        a->values.push_back(7);
        // The refusal comes from the first borrow still being alive; the one after the block
        // succeeds.
        EXPECT_THROW((void)SCRATCH_A.borrow(), InternalError);
        auto b = SCRATCH_B.borrow();  // another kind may be held at the same time
        b->value = 1;
    }
    auto again = SCRATCH_A.borrow();
    // State outlives a borrow and belongs to the thread, so this expects that no earlier borrow
    // here has filled `values`.
    EXPECT_EQ(again->values, std::vector<int>{7});
}

TEST(ThreadScratch, ParallelMapRefusesToStartWhileBorrowed) {
    // Held for the whole test, so the map has to throw on the calling thread.
    const auto a = SCRATCH_A.borrow();
    EXPECT_THROW(map_with_state(
                     4, [] { return 0; }, [](int&, std::size_t i) { return i; }),
                 InternalError);
}

TEST(ThreadScratch, EachThreadHasItsOwnState) {
    { SCRATCH_B.borrow()->value = 42; }
    // Starts at -1 so that a 0 proves the thread read a fresh default.
    int other = -1;
    std::thread([&] { other = SCRATCH_B.borrow()->value; }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(SCRATCH_B.borrow()->value, 42);
}

}  // namespace
}  // namespace tarnio
