#pragma once
// The candidate destinations of the time-only search's final walks, per
// shortcut end: how many stops still rely on that end, and whether the end
// was settled and dropped at this departure. The walks may stop as soon as
// no end is pending.
#include <cstdint>
#include <vector>

#include "ultra/search_scaffold.h"

namespace tarnio::ultra {

class PendingDestinations {
public:
    explicit PendingDestinations(std::uint32_t stop_count) : stamps_(KINDS, stop_count), count_(stop_count, 0) {}

    // Forgets every end; once per departure.
    void reset() {
        stamps_.next_epoch();
        entries_ = 0;
    }
    // One more stop relies on `end`.
    void add(StopIdx end) {
        if (stamps_.stamp_first(COUNTED, end)) count_[end.index()] = 0;
        if (count_[end.index()]++ == 0) ++entries_;
    }
    // A stop relying on `end` was reached earlier by another journey.
    void lose(StopIdx end) {
        if (--count_[end.index()] == 0) --entries_;
    }
    // `end` was settled: no stop relies on it any more.
    void drop(StopIdx end) {
        --entries_;
        stamps_.stamp(DROPPED, end);
    }
    bool dropped(StopIdx end) const noexcept { return stamps_.current(DROPPED, end); }
    bool empty() const noexcept { return entries_ == 0; }

private:
    enum Kind : std::size_t { COUNTED, DROPPED, KINDS };

    EpochStamps stamps_;
    std::vector<std::uint32_t> count_;
    std::uint32_t entries_ = 0;
};

}  // namespace tarnio::ultra
