#include "mcultra/walk_deadlines.h"

#include <algorithm>

namespace tarnio::mcultra {

WalkDeadlines::WalkDeadlines(const Transfers& footpaths, std::uint32_t stop_count)
    : reversed_(ReversedTransfers::build(footpaths)), deadline_(stop_count, NONE) {}

void WalkDeadlines::clear() {
    for (const StopIdx stop : raised_) deadline_[stop.index()] = NONE;
    raised_.clear();
    heap_.clear();
}

bool WalkDeadlines::raise(StopIdx stop, std::int64_t deadline) {
    std::int64_t& held = deadline_[stop.index()];
    if (deadline <= held) return false;
    if (held == NONE) raised_.push_back(stop);
    held = deadline;
    heap_.push_back({deadline, stop});
    std::push_heap(heap_.begin(), heap_.end());
    return true;
}

void WalkDeadlines::add_target(StopIdx stop, std::uint32_t time) {
    // A walk's arrival saturates at 4294967295, so a target that late is
    // reached by any walk that reaches its stop.
    constexpr std::uint32_t LAST = std::numeric_limits<std::uint32_t>::max();
    raise(stop, time == LAST ? std::numeric_limits<std::int64_t>::max() / 4 : std::int64_t{time});
}

void WalkDeadlines::settle(std::int64_t floor) {
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end());
        const auto [deadline, stop] = heap_.back();
        heap_.pop_back();
        if (deadline != deadline_[stop.index()] || stop.value() >= reversed_.stop_count()) continue;
        for (const IncomingTransfer& edge : reversed_.incoming_to(stop)) {
            const std::int64_t earlier = deadline - std::int64_t{edge.seconds};
            if (earlier >= floor) raise(edge.source, earlier);
        }
    }
}

}  // namespace tarnio::mcultra
