#pragma once
// Rows of equal width in one flat buffer, as every batched driver returns
// them, and the sizing rules of that buffer: a product past the address
// space, or a buffer past what a vector can hold, is a memory failure
// (std::bad_alloc, MemoryError in Python), never a wrapped, too small
// buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/errors.h"

namespace tarnio::drivers {

// Rows of equal width in one buffer, row after row in request order.
struct FlatRows {
    std::size_t width = 0;
    std::size_t count = 0;  // rows, also when they are empty
    std::vector<std::uint32_t> values;

    std::size_t row_count() const noexcept { return count; }
    // InternalError past the last row.
    std::span<const std::uint32_t> row(std::size_t index) const {
        require(index < row_count(), "flat row outside the rows");
        return std::span(values).subspan(index * width, width);
    }
};

// a × b for buffer sizes: a product past the address space is an
// allocation failure (std::bad_alloc), never a wrapped (too small) buffer.
std::size_t buffer_product(std::size_t a, std::size_t b);

// `count` rows of `width` zeros; std::bad_alloc when they cannot fit.
FlatRows flat_rows(std::size_t count, std::size_t width);

}  // namespace tarnio::drivers
