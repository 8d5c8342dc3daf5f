#include <sys/resource.h>

#include <cstdint>
#include <limits>
#include <new>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "routers/drivers/samples.h"
#include "support/memory.h"

namespace tarnio {
namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

TEST(MemoryCeiling, SaturatingArithmeticNeverWraps) {
    EXPECT_EQ(saturating_mul(1u << 31, 1u << 31), std::uint64_t{1} << 62);
    EXPECT_EQ(saturating_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 32), most);
    EXPECT_EQ(saturating_add(most - 1, 1), most);
    EXPECT_EQ(saturating_add(most, 1), most);
}

TEST(MemoryCeiling, FollowsTheAddressSpaceLimitAndRefusesPastIt) {
    EXPECT_GT(memory_ceiling(), 0u);
    EXPECT_NO_THROW(require_memory(1 << 20));
    EXPECT_THROW(require_memory(most), std::bad_alloc);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_DATA, &saved), 0);
    const rlim_t lowered = saved.rlim_cur == RLIM_INFINITY || saved.rlim_cur > (rlim_t{1} << 40) ? rlim_t{1} << 40
                                                                                                  : saved.rlim_cur;
    struct rlimit limit = saved;
    limit.rlim_cur = lowered;
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &limit), 0);
    EXPECT_LE(memory_ceiling(), lowered);
    EXPECT_THROW(require_memory(std::uint64_t{lowered} + 1), std::bad_alloc);
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &saved), 0);
}

TEST(WindowMemory, SizedPerTaskFromTheWindowAndStopsAlone) {
    EXPECT_EQ(drivers::sample_count(0), 1u);
    EXPECT_EQ(drivers::sample_count(60), 1u);
    EXPECT_EQ(drivers::sample_count(61), 2u);
    EXPECT_EQ(drivers::sample_count(4294967295u), 71582789u);
    // More samples or stops cost more; points add the stop-major copy.
    EXPECT_LT(drivers::window_task_bytes(3600, 10, false), drivers::window_task_bytes(7200, 10, false));
    EXPECT_LT(drivers::window_task_bytes(3600, 10, false), drivers::window_task_bytes(3600, 20, false));
    EXPECT_EQ(drivers::window_task_bytes(3600, 10, true) - drivers::window_task_bytes(3600, 10, false), 60u * 40u);
    EXPECT_EQ(drivers::window_task_bytes(4294967295u, std::numeric_limits<std::size_t>::max(), true), most);
    // A small call fits; a window past memory fails before anything runs,
    // whatever the number of rows.
    EXPECT_NO_THROW(drivers::require_window_memory(100, 10, 3600, 10, false));
    EXPECT_THROW(drivers::require_window_memory(1, 1, 4294967295u, 1u << 20, false), std::bad_alloc);
    EXPECT_THROW(drivers::require_window_memory(most / 2, 4, 60, 1, false), std::bad_alloc);
    // Each task that can run at once holds its own window.
    const std::uint64_t one_task = drivers::window_task_bytes(4294967295u, 8, false);
    if (one_task * 8 > memory_ceiling() && one_task < memory_ceiling()) {
        EXPECT_NO_THROW(tbb::task_arena(1).execute([] { drivers::require_window_memory(8, 1, 4294967295u, 8, false); }));
        EXPECT_THROW(tbb::task_arena(8).execute([] { drivers::require_window_memory(8, 1, 4294967295u, 8, false); }),
                     std::bad_alloc);
    }
}

}  // namespace
}  // namespace tarnio
