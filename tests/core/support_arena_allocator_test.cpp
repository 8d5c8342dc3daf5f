#include "support/arena_allocator.h"

#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <utility>

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "mode_transfers/rental_token.h"

namespace tarnio {
namespace {

using mode_transfers::EdgeKey;
using mode_transfers::EdgeMap;

EdgeKey key(std::uint32_t from, std::uint32_t to) { return {StopIdx(from), StopIdx(to)}; }

// The same writes and reads against a plain map: inserts, overwrites and
// misses, across several bucket-array growths (the last far larger than a
// block).
TEST(ArenaAllocator, AMapOnAnArenaHoldsWhatAPlainMapHolds) {
    EdgeMap<double> arena_map;
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> reference;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> stop(0, 999);
    for (int i = 0; i < 300'000; ++i) {
        const std::uint32_t from = stop(random), to = stop(random);
        const double value = i;
        if (i % 3 == 0)
            arena_map.insert_or_assign(key(from, to), value);
        else
            arena_map[key(from, to)] = value;
        reference[{from, to}] = value;
    }
    ASSERT_EQ(arena_map.size(), reference.size());
    for (const auto& [pair, value] : reference) {
        const auto found = arena_map.find(key(pair.first, pair.second));
        ASSERT_NE(found, arena_map.end());
        EXPECT_EQ(found->second, value);
    }
    EXPECT_EQ(arena_map.find(key(1000, 0)), arena_map.end());
    for (const auto& [k, value] : arena_map) EXPECT_EQ((reference.at({k.from.value(), k.to.value()})), value);
}

// Copies share the arena and keep it alive; a moved-from map still takes
// entries; assigning one map to another keeps the entries readable.
TEST(ArenaAllocator, CopiesAndMovedFromMapsStayUsable) {
    EdgeMap<int> copy;
    EdgeMap<int> moved_to;
    {
        EdgeMap<int> original;
        for (std::uint32_t i = 0; i < 5'000; ++i) original[key(i, i + 1)] = static_cast<int>(i);
        copy = original;
        moved_to = std::move(original);
        original[key(1, 1)] = -1;  // allocates from a live arena
        EXPECT_EQ(original.size(), 1u);
    }
    ASSERT_EQ(copy.size(), 5'000u);
    ASSERT_EQ(moved_to.size(), 5'000u);
    for (std::uint32_t i = 0; i < 5'000; ++i) {
        EXPECT_EQ(copy.at(key(i, i + 1)), static_cast<int>(i));
        EXPECT_EQ(moved_to.at(key(i, i + 1)), static_cast<int>(i));
    }
    EdgeMap<int> swapped;
    swapped.swap(copy);
    EXPECT_EQ(swapped.at(key(4'999, 5'000)), 4'999);
    EXPECT_TRUE(copy.empty());
}

// What makes dropping a big map cheap: its nodes take a block each few
// thousand entries, not an allocation each.
TEST(ArenaAllocator, NodesComeFromBlocksNotFromOneAllocationEach) {
    constexpr std::uint32_t ENTRIES = 200'000;
    const std::size_t with_arena = test::allocations_of([&] {
        EdgeMap<mode_transfers::RentalToken> tokens;
        tokens.reserve(ENTRIES);
        for (std::uint32_t i = 0; i < ENTRIES; ++i) tokens[key(i / 100, i % 100)] = {};
    });
    const std::size_t plain = test::allocations_of([&] {
        std::unordered_map<EdgeKey, mode_transfers::RentalToken, mode_transfers::EdgeKeyHash> tokens;
        tokens.reserve(ENTRIES);
        for (std::uint32_t i = 0; i < ENTRIES; ++i) tokens[key(i / 100, i % 100)] = {};
    });
    EXPECT_GE(plain, ENTRIES);
    EXPECT_LT(with_arena, 100u);
}

TEST(ArenaAllocator, CarvedPiecesAreAlignedForTheirType) {
    ArenaAllocator<char> chars;
    ArenaAllocator<double> doubles(chars);
    ArenaAllocator<long double> wide(chars);
    for (int i = 0; i < 10'000; ++i) {
        const char* const c = chars.allocate(1 + i % 7);
        const double* const d = doubles.allocate(1 + i % 3);
        const long double* const w = wide.allocate(1);
        EXPECT_NE(c, nullptr);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(d) % alignof(double), 0u);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(w) % alignof(long double), 0u);
    }
    EXPECT_TRUE(chars == doubles);
    EXPECT_FALSE(chars == ArenaAllocator<char>());
}

}  // namespace
}  // namespace tarnio
