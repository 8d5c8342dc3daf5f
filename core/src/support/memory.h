#pragma once
// Sizing requests against the memory the process can actually get, before
// anything is allocated. A request past it fails as std::bad_alloc (a
// MemoryError in Python) at once and in the same way whichever allocator is
// linked: a sanitizer's allocator aborts on huge requests instead of
// throwing, and an optimistic allocator may hand out memory that later runs
// out page by page.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnio {

// The most bytes the process can hold at once: the machine's physical
// memory, lowered by the address-space and data-size limits when set.
std::uint64_t memory_ceiling() noexcept;

// a × b, saturating at the largest u64 instead of wrapping.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept;

// a + b, saturating at the largest u64.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept;

// std::bad_alloc when `bytes` exceed memory_ceiling().
void require_memory(std::uint64_t bytes);

// The bytes the buffer of `values` holds.
template <class T>
std::size_t held_bytes(const std::vector<T>& values) noexcept {
    return values.capacity() * sizeof(T);
}

}  // namespace tarnio
