/*
 * Keeps the A* queue as a binary heap in a vector, std::greater putting the least entry on top;
 * pop needs a non-empty queue.
 */
#include "streets/directed_state.h"

#include <algorithm>
#include <functional>

namespace tarnio::directed {

void AstarHeap::push(const AstarEntry& entry) {
    entries_.push_back(entry);
    std::push_heap(entries_.begin(), entries_.end(), std::greater<>{});
}

AstarEntry AstarHeap::pop() {
    std::pop_heap(entries_.begin(), entries_.end(), std::greater<>{});
    const AstarEntry top = entries_.back();
    entries_.pop_back();
    return top;
}

}  // namespace tarnio::directed
