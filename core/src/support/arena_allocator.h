#pragma once
// An allocator for node-based containers of millions of small entries that
// are built once and dropped whole (the token and ride maps of a vehicle
// transfer set). Nodes are carved from blocks owned by one shared arena and
// are given back only when the last container or allocator using the arena
// goes: dropping the container frees a few hundred blocks instead of
// millions of nodes, which took most of a second for seven million tokens,
// all of it on the path of a Ctrl-C that throws a half-built set away.
// Requests larger than a block (a hash map's bucket array) go to the heap
// and back. Copies of an allocator share its arena, so a copied container
// keeps it alive; one arena is never written from two threads at once.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tarnio {

class NodeArena {
public:
    // The largest request carved from a block; blocks grow from 4 KiB to this.
    static constexpr std::size_t MAX_BLOCK = std::size_t{1} << 20;

    // `bytes` (at most MAX_BLOCK) aligned to `alignment` (at most that of
    // std::max_align_t), valid until the arena is destroyed.
    void* allocate(std::size_t bytes, std::size_t alignment);

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t next_block_ = std::size_t{4} << 10;
    std::byte* free_ = nullptr;
    std::size_t left_ = 0;
};

template <class T>
class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    ArenaAllocator() : arena_(std::make_shared<NodeArena>()) {}
    // Copying, never moving, the arena's owner: a moved-from container
    // still allocates from a live arena.
    ArenaAllocator(const ArenaAllocator&) noexcept = default;
    ArenaAllocator& operator=(const ArenaAllocator&) noexcept = default;
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena_) {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned types are not carved from blocks");
        if (count > NodeArena::MAX_BLOCK / sizeof(T)) return std::allocator<T>{}.allocate(count);
        return static_cast<T*>(arena_->allocate(count * sizeof(T), alignof(T)));
    }

    void deallocate(T* pointer, std::size_t count) noexcept {
        if (count > NodeArena::MAX_BLOCK / sizeof(T)) std::allocator<T>{}.deallocate(pointer, count);
    }

    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept {
        return arena_ == other.arena_;
    }

private:
    template <class U>
    friend class ArenaAllocator;

    std::shared_ptr<NodeArena> arena_;
};

}  // namespace tarnio
