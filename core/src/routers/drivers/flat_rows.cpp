#include "routers/drivers/flat_rows.h"

#include <algorithm>
#include <limits>
#include <new>

#include "support/memory.h"

namespace tarnio::drivers {

std::size_t buffer_product(std::size_t a, std::size_t b) {
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) throw std::bad_alloc();
    return a * b;
}

FlatRows flat_rows(std::size_t count, std::size_t width) {
    FlatRows rows = unset_flat_rows(count, width);
    std::fill(rows.values.begin(), rows.values.end(), 0u);
    return rows;
}

FlatRows unset_flat_rows(std::size_t count, std::size_t width) {
    FlatRows rows;
    rows.width = width;
    rows.count = count;
    const std::size_t size = buffer_product(count, width);
    if (size > rows.values.max_size()) throw std::bad_alloc();  // not a length error: memory ran out
    // Checked before allocating, so the failure does not depend on how the
    // allocator treats a request it cannot meet.
    require_memory(saturating_mul(size, sizeof(std::uint32_t)));
    rows.values.resize(size);
    return rows;
}

}  // namespace tarnio::drivers
