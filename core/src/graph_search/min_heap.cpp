/*
 * Keeps the heap as an implicit tree in the vector, the children of slot i at 2i + 1 and 2i + 2,
 * and moves a hole along instead of swapping.
 */
#include "graph_search/min_heap.h"

namespace tarnio::graph_search {
namespace {

bool before(const HeapEntry& a, const HeapEntry& b) noexcept {
    return a.key != b.key ? a.key < b.key : a.vertex < b.vertex;
}

}  // namespace

void MinHeap::push(HeapEntry entry) {
    entries_.push_back(entry);
    std::size_t i = entries_.size() - 1;
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!before(entry, entries_[parent])) break;
        entries_[i] = entries_[parent];
        i = parent;
    }
    entries_[i] = entry;
}

// The heap must not be empty. The last entry fills the hole at the root: popping from keys 1, 3, 2
// leaves 2, 3.
HeapEntry MinHeap::pop() {
    const HeapEntry top = entries_.front();
    const HeapEntry last = entries_.back();
    entries_.pop_back();
    const std::size_t n = entries_.size();
    if (n == 0) return top;
    std::size_t i = 0;
    while (true) {
        std::size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && before(entries_[child + 1], entries_[child])) ++child;
        if (!before(entries_[child], last)) break;
        entries_[i] = entries_[child];
        i = child;
    }
    entries_[i] = last;
    return top;
}

}  // namespace tarnio::graph_search
