#pragma once
// The label queue of the time-only shortcut search's walks: at most one
// entry per stop, popped by arrival, then stop. A push for a stop already
// queued lowers its arrival in place, so the queue never holds an entry a
// later label made stale: a walk pops each stop once instead of once per
// label it ever had. The pop order is that of a heap holding every pushed
// (arrival, stop) with the stale ones skipped.
#include <cstdint>
#include <vector>

#include "timetable/ids.h"

namespace tarnio::ultra {

class StopQueue {
public:
    struct Entry {
        std::uint32_t arrival;
        StopIdx stop;
    };

    explicit StopQueue(std::uint32_t stop_count) : slot_(stop_count, ABSENT) {}

    void clear() noexcept {
        for (const Entry& entry : heap_) slot_[entry.stop.index()] = ABSENT;
        heap_.clear();
    }
    bool empty() const noexcept { return heap_.empty(); }

    // Queues the stop at `arrival`, below the arrival it is queued at, if
    // it is.
    void push(const Entry& entry) {
        std::uint32_t at = slot_[entry.stop.index()];
        if (at == ABSENT) {
            at = static_cast<std::uint32_t>(heap_.size());
            heap_.push_back(entry);
        }
        sift_up(at, entry);
    }

    Entry pop() {
        const Entry top = heap_.front();
        slot_[top.stop.index()] = ABSENT;
        const Entry last = heap_.back();
        heap_.pop_back();
        if (!heap_.empty()) sift_down(last);
        return top;
    }

private:
    static constexpr std::uint32_t ABSENT = 0xFFFFFFFF;

    static bool before(const Entry& a, const Entry& b) noexcept {
        return a.arrival != b.arrival ? a.arrival < b.arrival : a.stop < b.stop;
    }
    void put(std::uint32_t at, const Entry& entry) noexcept {
        heap_[at] = entry;
        slot_[entry.stop.index()] = at;
    }
    void sift_up(std::uint32_t at, const Entry& entry) noexcept {
        while (at > 0) {
            const std::uint32_t parent = (at - 1) / 2;
            if (!before(entry, heap_[parent])) break;
            put(at, heap_[parent]);
            at = parent;
        }
        put(at, entry);
    }
    // Places `entry` from the root down, the root's slot being free.
    void sift_down(const Entry& entry) noexcept {
        const auto size = static_cast<std::uint32_t>(heap_.size());
        std::uint32_t at = 0;
        for (;;) {
            std::uint32_t child = 2 * at + 1;
            if (child >= size) break;
            if (child + 1 < size && before(heap_[child + 1], heap_[child])) ++child;
            if (!before(heap_[child], entry)) break;
            put(at, heap_[child]);
            at = child;
        }
        put(at, entry);
    }

    std::vector<Entry> heap_;
    std::vector<std::uint32_t> slot_;  // per stop: its index in heap_, or ABSENT
};

}  // namespace tarnio::ultra
