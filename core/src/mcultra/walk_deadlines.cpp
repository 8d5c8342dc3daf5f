#include "mcultra/walk_deadlines.h"

#include <algorithm>

namespace tarnio::mcultra {

WalkDeadlines::WalkDeadlines(const Transfers& footpaths, std::uint32_t stop_count, std::size_t levels)
    : reversed_(ReversedTransfers::build(footpaths)),
      stop_count_(stop_count),
      deadline_(levels * stop_count, NONE),
      heaps_(levels) {}

void WalkDeadlines::clear() {
    for (const std::size_t entry : raised_) deadline_[entry] = NONE;
    raised_.clear();
    for (auto& heap : heaps_) heap.clear();
}

bool WalkDeadlines::raise(std::size_t level, StopIdx stop, std::int64_t deadline) {
    const std::size_t entry = level * stop_count_ + stop.index();
    std::int64_t& held = deadline_[entry];
    if (deadline <= held) return false;
    if (held == NONE) raised_.push_back(entry);
    held = deadline;
    auto& heap = heaps_[level];
    heap.push_back({deadline, stop});
    std::push_heap(heap.begin(), heap.end());
    return true;
}

void WalkDeadlines::add_target(std::size_t level, StopIdx stop, std::uint32_t time) {
    // A walk's arrival saturates at 4294967295, so a target that late is
    // reached by any walk that reaches its stop.
    constexpr std::uint32_t LAST = std::numeric_limits<std::uint32_t>::max();
    raise(level, stop, time == LAST ? std::numeric_limits<std::int64_t>::max() / 4 : std::int64_t{time});
}

void WalkDeadlines::settle(std::int64_t floor) {
    for (std::size_t level = 0; level < heaps_.size(); ++level) settle_level(level, floor);
}

void WalkDeadlines::settle_level(std::size_t level, std::int64_t floor) {
    auto& heap = heaps_[level];
    const std::int64_t* deadlines = deadline_.data() + level * stop_count_;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        const auto [deadline, stop] = heap.back();
        heap.pop_back();
        if (deadline != deadlines[stop.index()] || stop.value() >= reversed_.stop_count()) continue;
        for (const IncomingTransfer& edge : reversed_.incoming_to(stop)) {
            const std::int64_t earlier = deadline - std::int64_t{edge.seconds};
            if (earlier >= floor) raise(level, edge.source, earlier);
        }
    }
}

}  // namespace tarnio::mcultra
