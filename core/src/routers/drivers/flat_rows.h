#pragma once
// Rows of equal width in one flat buffer, as every batched driver returns
// them, and the sizing rules of that buffer: a product past the address
// space, or a buffer past what a vector can hold, is a memory failure
// (std::bad_alloc, MemoryError in Python), never a wrapped, too small
// buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/errors.h"

namespace tarnio::drivers {

// An allocator whose value-less construction leaves a value unset, so that
// a vector grows without writing every element first. A matrix buffer of
// tens of megabytes is then written once, row by row by the workers that
// compute the rows (its memory first touched on their threads), instead of
// also being filled with zeros on the calling thread beforehand.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// The values of rows: a vector whose resize leaves new values unset.
using RowValues = std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>;

// Rows of equal width in one buffer, row after row in request order.
struct FlatRows {
    std::size_t width = 0;
    std::size_t count = 0;  // rows, also when they are empty
    RowValues values;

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
// The same rows with their values unset, for a caller that writes every
// one of them.
FlatRows unset_flat_rows(std::size_t count, std::size_t width);

}  // namespace tarnio::drivers
