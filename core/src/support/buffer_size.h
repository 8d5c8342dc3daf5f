#pragma once
// Sizes of result buffers, computed in 64 bits: a size past what can be
// allocated is an allocation failure (std::bad_alloc, MemoryError in
// Python), never a wrapped and too small buffer.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "support/memory.h"

namespace tarnio {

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
                   fmt::format("{} of {} × {}", what, count, width));
    return elements;
}

}  // namespace tarnio
