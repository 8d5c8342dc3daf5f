#pragma once
// Sizes of result buffers, computed in 64 bits: a size past what can be
// allocated is an allocation failure (std::bad_alloc, MemoryError in
// Python), never a wrapped and too small buffer.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/memory.h"

namespace tarnio {

// How a buffer's messages name it: "<what> of <count> × <width>".
inline std::string buffer_shape_text(std::string_view what, std::size_t count, std::size_t width) {
    return fmt::format("{} of {} × {}", what, count, width);
}

// count × width elements of element_size bytes each, as an element count.
// A buffer past the memory the process can get fails here, before it is
// allocated, whatever the allocator would do with the request, with a
// MemoryError naming `what` (say "the matrix of origins × destinations")
// and both numbers.
inline std::size_t checked_buffer_size(std::size_t count, std::size_t width, std::size_t element_size,
                                       std::string_view what) {
    std::size_t elements = 0;
    std::size_t bytes = 0;
    const bool addressable = !__builtin_mul_overflow(count, width, &elements) &&
                             !__builtin_mul_overflow(elements, element_size, &bytes) &&
                             bytes <= static_cast<std::size_t>(PTRDIFF_MAX);
    require_memory(addressable ? bytes : std::numeric_limits<std::uint64_t>::max(),
                   buffer_shape_text(what, count, width));
    return elements;
}

// `values` resized to count × width elements after checked_buffer_size:
// a buffer that passes the check yet cannot be allocated, because the
// process already holds too much, is still a MemoryError naming `what`,
// both numbers and the size (refuse_allocation).
template <class T>
void resize_checked(std::vector<T>& values, std::size_t count, std::size_t width, std::string_view what) {
    const std::size_t elements = checked_buffer_size(count, width, sizeof(T), what);
    sized_allocation(std::uint64_t{elements} * sizeof(T), buffer_shape_text(what, count, width),
                     [&] { values.resize(elements); });
}

}  // namespace tarnio
