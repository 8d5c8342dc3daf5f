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
    // Empties the list and makes room for `capacity` items (and a slack
    // slot for push_back_if on a full list).
    void set_capacity(std::size_t capacity) {
        items_.assign(capacity + 1, T{});
        capacity_ = capacity;
        size_ = 0;
    }
    std::size_t capacity() const noexcept { return capacity_; }

    void push_back(const T& item) {
        if (size_ == capacity_) [[unlikely]]
            unreachable("bounded list outgrew its capacity");
        items_[size_++] = item;
    }
    // Appends `item` when `keep`, without a branch on `keep` (whether a
    // hot loop lists a candidate may be a coin toss to a branch
    // predictor): the item is written past the end either way and the size
    // moves on by `keep`.
    void push_back_if(const T& item, bool keep) {
        items_[size_] = item;
        const std::size_t grown = size_ + static_cast<std::size_t>(keep);
        if (grown > capacity_) [[unlikely]]
            unreachable("bounded list outgrew its capacity");
        size_ = grown;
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
        std::swap(a.capacity_, b.capacity_);
        std::swap(a.size_, b.size_);
    }

private:
    std::vector<T> items_ = std::vector<T>(1);  // the capacity, then the slack slot
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

}  // namespace tarnio
