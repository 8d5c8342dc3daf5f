// The flat row buffers of the batched drivers: rows start as zeros whatever
// memory the allocator hands out, and every row lands at its item's place
// with any number of workers.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "routers/drivers/batch.h"
#include "routers/drivers/flat_rows.h"

namespace tarnio::drivers {
namespace {

// Leaves freed memory full of ones, so that a buffer made from it shows
// whether its rows were zeroed.
void dirty_the_heap(std::size_t values) {
    std::vector<std::uint32_t> dirty(values);
    std::iota(dirty.begin(), dirty.end(), 1u);
}

TEST(FlatRows, RowsStartAsZerosWhatTheFillLeavesAlone) {
    constexpr std::size_t count = 300;
    constexpr std::size_t width = 50;
    for (const int workers : {1, 8}) {
        dirty_the_heap(count * width);
        tbb::task_arena arena(workers);
        const FlatRows rows = arena.execute([&] {
            // Each row writes only its first value, its item's index.
            return fixed_width_rows(count, width, nullptr, [] { return 0; },
                                    [](int&, std::size_t i, std::span<std::uint32_t> row) {
                                        row[0] = static_cast<std::uint32_t>(i);
                                    });
        });
        ASSERT_EQ(rows.row_count(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto row = rows.row(i);
            EXPECT_EQ(row[0], i) << workers << " workers";
            EXPECT_TRUE(std::all_of(row.begin() + 1, row.end(), [](std::uint32_t v) { return v == 0; }))
                << "row " << i << ", " << workers << " workers";
        }
        dirty_the_heap(count * width);
        const FlatRows zeros = flat_rows(count, width);
        EXPECT_TRUE(std::all_of(zeros.values.begin(), zeros.values.end(), [](std::uint32_t v) { return v == 0; }));
    }
}

}  // namespace
}  // namespace tarnio::drivers
