#pragma once
// A list of trivially copyable entries that a hot loop can append to
// without a branch per candidate: it makes room for a batch first, writes
// each candidate at the cursor, and keeps it by moving the cursor on by
// the outcome of a comparison (0 or 1). Whether a candidate is kept is
// often a coin toss to a branch predictor; a select is not.
//
// Cleared in place: its storage only grows, so a warm list allocates
// nothing.
#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace tarnio::tbtr {

template <class T>
class SelectList {
    static_assert(std::is_trivially_copyable_v<T>, "entries are written in place ahead of being kept");

public:
    const T* begin() const noexcept { return storage_.data(); }
    const T* end() const noexcept { return storage_.data() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T& operator[](std::size_t i) const noexcept { return storage_[i]; }
    operator std::span<const T>() const noexcept { return {storage_.data(), size_}; }

    void clear() noexcept { size_ = 0; }
    void push_back(const T& value) {
        make_room(1);
        storage_[size_++] = value;
    }
    // A cursor at the end with room for `count` more entries; close() with
    // the cursor where it stopped keeps what lies before it.
    T* open(std::size_t count) {
        make_room(count);
        return storage_.data() + size_;
    }
    void close(const T* cursor) noexcept { size_ = static_cast<std::size_t>(cursor - storage_.data()); }

    std::size_t capacity() const noexcept { return storage_.capacity(); }

private:
    void make_room(std::size_t count) {
        if (storage_.size() - size_ < count) storage_.resize(std::max(size_ + count, 2 * storage_.size()));
    }

    std::vector<T> storage_;
    std::size_t size_ = 0;
};

}  // namespace tarnio::tbtr
