/*
 * Sizes and allocates flat row buffers, checking an oversized request before the vector is asked
 * to grow.
 */
#include "routers/drivers/flat_rows.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "support/memory.h"

namespace tarnio::drivers {

std::size_t buffer_product(std::size_t a, std::size_t b) {
    // Dividing the maximum by b tests the product without computing it, so nothing wraps; a b of 0
    // is let through because it cannot be divided by and its product is 0.
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b)
        require_memory(std::numeric_limits<std::uint64_t>::max(), fmt::format("a result of {} × {} rows", a, b));
    return a * b;
}

FlatRows flat_rows(std::size_t count, std::size_t width) {
    FlatRows rows = unset_flat_rows(count, width);
    // The resize left the values unset, so the zeros have to be written here.
    std::fill(rows.values.begin(), rows.values.end(), 0u);
    return rows;
}

FlatRows unset_flat_rows(std::size_t count, std::size_t width) {
    FlatRows rows;
    rows.width = width;
    rows.count = count;
    const std::size_t size = buffer_product(count, width);
    // Checked before allocating, so the failure does not depend on how the
    // allocator treats a request it cannot meet.
    require_memory(size > rows.values.max_size() ? std::numeric_limits<std::uint64_t>::max()
                                                 : saturating_mul(size, sizeof(std::uint32_t)),
                   fmt::format("a matrix of {} rows × {} columns", count, width));
    rows.values.resize(size);
    return rows;
}

}  // namespace tarnio::drivers
