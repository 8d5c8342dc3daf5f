#pragma once
// The priority queue of every shortest-path search: a binary min-heap of
// (u64 key, vertex) entries over a reusable vector, ties popping the smaller
// vertex. A metric turns its costs into keys that order like the costs.
#include <cstdint>
#include <vector>

namespace tarnio::graph_search {

struct HeapEntry {
    std::uint64_t key = 0;
    std::uint32_t vertex = 0;
};

class MinHeap {
public:
    void clear() noexcept { entries_.clear(); }
    bool empty() const noexcept { return entries_.empty(); }
    void push(HeapEntry entry);
    HeapEntry pop();

private:
    std::vector<HeapEntry> entries_;
};

}  // namespace tarnio::graph_search
