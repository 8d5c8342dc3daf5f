#include <sys/resource.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "routers/drivers/samples.h"
#include "support/errors.h"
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
    EXPECT_NO_THROW(require_memory(1 << 20, "a megabyte"));
    EXPECT_THROW(require_memory(most, "everything"), std::bad_alloc);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_DATA, &saved), 0);
    const rlim_t lowered = saved.rlim_cur == RLIM_INFINITY || saved.rlim_cur > (rlim_t{1} << 40) ? rlim_t{1} << 40
                                                                                                  : saved.rlim_cur;
    struct rlimit limit = saved;
    limit.rlim_cur = lowered;
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &limit), 0);
    EXPECT_LE(memory_ceiling(), lowered);
    EXPECT_THROW(require_memory(std::uint64_t{lowered} + 1, "one byte too many"), std::bad_alloc);
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &saved), 0);
}

TEST(MemoryCeiling, ARefusalSaysWhatAskedForHowMuch) {
    EXPECT_EQ(byte_size_text(0), "0 bytes");
    EXPECT_EQ(byte_size_text(1023), "1023 bytes");
    EXPECT_EQ(byte_size_text(1536), "1.5 KiB");
    EXPECT_EQ(byte_size_text(std::uint64_t{64} << 30), "64.0 GiB");
    EXPECT_EQ(byte_size_text(most), "16.0 EiB");
    try {
        require_memory(most - 1, "vertex_count=4294967295");
        FAIL() << "no refusal";
    } catch (const MemoryError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("vertex_count=4294967295 needs 16.0 EiB, more than the ", 0), 0u)
            << e.what();
        const MemoryError copy = e;  // exceptions are copied when caught by value or rethrown
        EXPECT_STREQ(copy.what(), e.what());
    }
}

TEST(GrowthGuard, StopsAResultOnCourseForMoreThanHalfOfMemory) {
    const std::uint64_t half = memory_ceiling() / 2;
    // Units that stay well inside pass, however many.
    GrowthGuard small(1000, "origins", "small rows");
    for (int k = 0; k < 1000; ++k) EXPECT_NO_THROW(small.add(1024));
    EXPECT_EQ(small.held(), 1024u * 1000u);
    // Before a sixteenth of the units is done nothing is projected ...
    GrowthGuard early(1600, "origins", "big rows");
    for (int k = 0; k < 99; ++k) EXPECT_NO_THROW(early.add(half / 100));
    // ... at a sixteenth, 100 units of half/100 project to 16 halves.
    try {
        early.add(half / 100);
        FAIL() << "no refusal";
    } catch (const MemoryError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("big rows holds ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(" after 100 of 1600 origins, on course for about "), std::string::npos)
            << e.what();
    }
    // What is held counts at once, projected or not.
    GrowthGuard held(1u << 20, "origins", "held rows");
    EXPECT_THROW(held.add(half + 1), MemoryError);
}

// What a call holds beside its result counts from the first unit on: the
// working bytes it was given, and every worker's search as large as the
// largest seen (as many workers as the arena has, no more than units).
TEST(GrowthGuard, CountsWorkingMemoryAndTheLargestSearchPerWorker) {
    const std::uint64_t half = memory_ceiling() / 2;
    GrowthGuard working(1000, "origins", "rows", half - 10);
    EXPECT_NO_THROW(working.add(10));
    EXPECT_THROW(working.add(1), MemoryError);

    tbb::task_arena four(4);
    four.execute([&] {
        const std::uint64_t quarter = half / 4;
        GrowthGuard searches(1000, "origins", "rows");
        EXPECT_NO_THROW(searches.add(0, quarter));
        EXPECT_NO_THROW(searches.add(0, 1));  // the largest so far stands for every worker
        try {
            searches.add(half - 4 * quarter + 1, 0);
            FAIL() << "no refusal";
        } catch (const MemoryError& e) {
            EXPECT_NE(std::string(e.what()).find("rows holds "), std::string::npos) << e.what();
        }
        GrowthGuard two_units(2, "origins", "rows");
        EXPECT_NO_THROW(two_units.add(0, half / 2));  // two workers at most
    });
}

// Once it has refused, a guard refuses every later unit with the same
// text, so a parallel job ends with one message whichever worker's unit
// comes first: the one that first went past.
TEST(GrowthGuard, RepeatsItsFirstRefusal) {
    const std::uint64_t half = memory_ceiling() / 2;
    GrowthGuard guard(1600, "origins", "big rows");
    for (int k = 0; k < 99; ++k) guard.add(half / 100);
    std::string first;
    try {
        guard.add(half / 100);
    } catch (const MemoryError& e) {
        first = e.what();
    }
    EXPECT_NE(first.find(" after 100 of 1600 origins, "), std::string::npos) << first;
    for (const std::uint64_t bytes : {std::uint64_t{0}, half}) {
        try {
            guard.add(bytes);
            FAIL() << "no refusal";
        } catch (const MemoryError& e) {
            EXPECT_EQ(e.what(), first);
        }
    }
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
