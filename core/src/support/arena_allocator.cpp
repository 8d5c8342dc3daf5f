/*
 * Hands out memory by moving a pointer through the current block, and when a request with its
 * padding no longer fits, leaves the rest unused and starts another block, doubling the size up to
 * a cap.
 */
#include "support/arena_allocator.h"

#include <algorithm>
#include <cstdint>

namespace tarnio {

void* NodeArena::allocate(std::size_t bytes, std::size_t alignment) {
    const auto address = reinterpret_cast<std::uintptr_t>(free_);
    // Address 13 with alignment 8 gets 3 bytes of padding, an aligned one 0.
    std::size_t padding = (alignment - address % alignment) % alignment;
    if (free_ == nullptr || bytes + padding > left_) {
        const std::size_t size = std::max(next_block_, bytes);
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        free_ = blocks_.back().get();
        left_ = size;
        padding = 0;  // new[] aligns for any fundamental type
        next_block_ = std::min(next_block_ * 2, MAX_BLOCK);
    }
    void* const start = free_ + padding;
    free_ += padding + bytes;
    left_ -= padding + bytes;
    return start;
}

}  // namespace tarnio
