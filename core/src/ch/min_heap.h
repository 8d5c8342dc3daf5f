#pragma once
// A binary min-heap of (key, vertex) entries over one reusable vector.
// Entries compare as pairs, so equal keys pop the smaller vertex first and
// the pop order is fully determined by the pushes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tarnio::ch {

template <class Key>
class MinHeap {
public:
    using Entry = std::pair<Key, std::uint32_t>;

    bool empty() const noexcept { return entries_.empty(); }
    const Entry& top() const noexcept { return entries_.front(); }

    // Empties the heap and keeps its capacity.
    void clear() noexcept { entries_.clear(); }

    void push(Key key, std::uint32_t vertex) {
        entries_.emplace_back(key, vertex);
        std::push_heap(entries_.begin(), entries_.end(), std::greater<>{});
    }

    Entry pop() {
        std::pop_heap(entries_.begin(), entries_.end(), std::greater<>{});
        const Entry entry = entries_.back();
        entries_.pop_back();
        return entry;
    }

private:
    std::vector<Entry> entries_;
};

}  // namespace tarnio::ch
