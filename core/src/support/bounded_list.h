#pragma once
// A list whose capacity is set once, for scratch lists of the searches that
// can never outgrow a known bound (each stop listed at most once, say).
// Appending never allocates, so the loops that append stay small enough to
// inline; appending beyond the capacity is an internal error, not a write
// out of bounds.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "support/errors.h"

namespace tarnio {

template <class T>
class BoundedList {
public:
    // Empties the list and makes room for `capacity` items.
    void set_capacity(std::size_t capacity) {
        items_.assign(capacity, T{});
        size_ = 0;
    }

    void push_back(const T& item) {
        if (size_ == items_.size()) [[unlikely]]
            unreachable("bounded list outgrew its capacity");
        items_[size_++] = item;
    }
    void clear() noexcept { size_ = 0; }

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    const T& operator[](std::size_t index) const noexcept { return items_[index]; }
    const T* begin() const noexcept { return items_.data(); }
    const T* end() const noexcept { return items_.data() + size_; }
    std::span<const T> items() const noexcept { return {items_.data(), size_}; }

    friend void swap(BoundedList& a, BoundedList& b) noexcept {
        a.items_.swap(b.items_);
        std::swap(a.size_, b.size_);
    }

private:
    std::vector<T> items_;
    std::size_t size_ = 0;
};

}  // namespace tarnio
