#pragma once
// The label queue of the shortcut searches.
#include <algorithm>
#include <utility>
#include <vector>

namespace tarnio::ultra {

// A min-heap through the std heap functions; `LeavesLater` is the
// "pops later" comparison of its entries.
template <class Entry, class LeavesLater>
class MinQueue {
public:
    void clear() noexcept { heap_.clear(); }
    bool empty() const noexcept { return heap_.empty(); }
    void push(const Entry& entry) {
        heap_.push_back(entry);
        std::push_heap(heap_.begin(), heap_.end(), LeavesLater{});
    }
    Entry pop() {
        std::pop_heap(heap_.begin(), heap_.end(), LeavesLater{});
        Entry entry = std::move(heap_.back());
        heap_.pop_back();
        return entry;
    }

private:
    std::vector<Entry> heap_;
};

}  // namespace tarnio::ultra
