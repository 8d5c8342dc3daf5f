#pragma once
// The heap of a witness search: one entry per reached vertex, keyed by its
// tentative metres (as graph_search::heap_key bits), ties popping the smaller
// vertex. A lower tentative value moves the vertex's entry up instead of
// adding another, so the search pops no stale entries; since no two entries
// share a (key, vertex) pair, it pops the vertices in the order a heap with
// stale entries pops their current ones.
#include <cstdint>
#include <limits>
#include <vector>

#include "graph_search/min_heap.h"

namespace tarnio::ch {

class WitnessHeap {
public:
    using Entry = graph_search::HeapEntry;

    // Empties the heap; makes room for vertex_count vertices.
    void clear(std::size_t vertex_count) {
        for (const Entry& entry : entries_) position_[entry.vertex] = ABSENT;
        entries_.clear();
        if (position_.size() < vertex_count) position_.resize(vertex_count, ABSENT);
    }
    bool empty() const noexcept { return entries_.empty(); }

    // Adds the vertex, or lowers its key when it is in the heap already
    // (the key must not be greater than its current one).
    void push_or_lower(Entry entry) {
        std::uint32_t at = position_[entry.vertex];
        if (at == ABSENT) {
            at = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back(entry);
        }
        sift_up(at, entry);
    }

    Entry pop() {
        const Entry top = entries_.front();
        position_[top.vertex] = ABSENT;
        const Entry last = entries_.back();
        entries_.pop_back();
        if (!entries_.empty()) sift_down(0, last);
        return top;
    }

private:
    static constexpr std::uint32_t ABSENT = std::numeric_limits<std::uint32_t>::max();

    static bool before(const Entry& a, const Entry& b) noexcept {
        return a.key < b.key || (a.key == b.key && a.vertex < b.vertex);
    }
    void place(std::uint32_t at, const Entry& entry) {
        entries_[at] = entry;
        position_[entry.vertex] = at;
    }
    void sift_up(std::uint32_t at, const Entry& entry) {
        while (at > 0) {
            const std::uint32_t parent = (at - 1) / 2;
            if (!before(entry, entries_[parent])) break;
            place(at, entries_[parent]);
            at = parent;
        }
        place(at, entry);
    }
    void sift_down(std::uint32_t at, const Entry& entry) {
        const auto size = static_cast<std::uint32_t>(entries_.size());
        while (true) {
            std::uint32_t child = 2 * at + 1;
            if (child >= size) break;
            if (child + 1 < size && before(entries_[child + 1], entries_[child])) ++child;
            if (!before(entries_[child], entry)) break;
            place(at, entries_[child]);
            at = child;
        }
        place(at, entry);
    }

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> position_;  // index in entries_, ABSENT when not in the heap
};

}  // namespace tarnio::ch
