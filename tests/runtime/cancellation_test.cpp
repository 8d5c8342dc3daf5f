// A raised cancellation flag stops a parallel loop at the next progress
// tick; a ticker built outside any batched call never stops anything.
#include <atomic>
#include <cstddef>

#include <gtest/gtest.h>

#include "runtime/cancellation.h"
#include "runtime/progress_ticker.h"
#include "support/parallel.h"

namespace tarnio {
namespace {

TEST(Cancellation, TickerOutsideACallNeverStops) {
    log::ProgressTicker ticker("test", 10);
    EXPECT_NO_THROW(ticker.tick());
}

TEST(Cancellation, TickerStopsOnceTheFlagIsRaised) {
    std::atomic<bool> cancel{false};
    // Declared after the flag, the scope is destroyed first and so never outlives the flag it
    // refers to.
    const workers::CancellationScope scope(cancel);
    log::ProgressTicker ticker("test", 10);
    EXPECT_NO_THROW(ticker.tick());
    cancel = true;
    // The same ticker passed one tick before, so the flag is read again after construction, and
    // well before the 10 ticks are used up.
    EXPECT_THROW(ticker.tick(), workers::Cancelled);
}

TEST(Cancellation, ScopesNestAndRestore) {
    std::atomic<bool> outer{false};
    std::atomic<bool> inner{false};
    const workers::CancellationScope outer_scope(outer);
    {
        const workers::CancellationScope inner_scope(inner);
        // Addresses are compared because both flags hold false, so their values could not tell the
        // scopes apart.
        EXPECT_EQ(workers::current_cancellation(), &inner);
    }
    EXPECT_EQ(workers::current_cancellation(), &outer);
}

TEST(Cancellation, ParallelLoopStopsEarly) {
    constexpr std::size_t COUNT = 100000;
    std::atomic<bool> cancel{false};
    const workers::CancellationScope scope(cancel);
    log::ProgressTicker ticker("test", COUNT);
    std::atomic<std::size_t> ran{0};
    EXPECT_THROW(for_each_with_state(
                     COUNT, [] { return 0; },
                     [&](int&, std::size_t i) {
                         ran.fetch_add(1);
                         // Only index 10 raises the flag; iterations already under way elsewhere
                         // may still be counted before their own tick throws.
                         if (i == 10) cancel = true;
                         ticker.tick();
                     }),
                 workers::Cancelled);
    // The count includes iterations whose tick threw and varies with scheduling, so only an upper
    // bound is checked.
    EXPECT_LT(ran.load(), COUNT);
}

}  // namespace
}  // namespace tarnio
