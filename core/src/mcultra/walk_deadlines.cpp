#include "mcultra/walk_deadlines.h"

#include <algorithm>

namespace tarnio::mcultra {
namespace {

Transfers turned_around(const Transfers& footpaths) {
    std::vector<TransferEdge> edges;
    edges.reserve(footpaths.transfers().size());
    for (std::uint32_t stop = 0; stop < footpaths.stop_count(); ++stop)
        for (const Transfer& t : footpaths.from_stop(StopIdx(stop)))
            edges.push_back({t.target, StopIdx(stop), t.seconds, t.meters});
    return Transfers::from_edges(footpaths.stop_count(), edges);
}

}  // namespace

WalkBackSteps::WalkBackSteps(const Transfers& footpaths)
    : turned_(turned_around(footpaths)), steps_(turned_), onward_(steps_, turned_) {}

WalkDeadlines::WalkDeadlines(const WalkBackSteps& back, std::uint32_t stop_count, std::size_t levels)
    : back_(back),
      stop_count_(stop_count),
      deadline_(levels * stop_count, NONE),
      heaps_(levels) {}

void WalkDeadlines::clear() {
    for (const std::size_t entry : raised_) deadline_[entry] = NONE;
    raised_.clear();
    for (auto& heap : heaps_) heap.clear();
}

bool WalkDeadlines::raise(std::size_t level, StopIdx stop, std::int64_t deadline, std::uint32_t via) {
    const std::size_t entry = level * stop_count_ + stop.index();
    std::int64_t& held = deadline_[entry];
    if (deadline <= held) return false;
    if (held == NONE) raised_.push_back(entry);
    held = deadline;
    auto& heap = heaps_[level];
    heap.push_back({deadline, stop, via});
    std::push_heap(heap.begin(), heap.end());
    return true;
}

void WalkDeadlines::add_target(std::size_t level, StopIdx stop, std::uint32_t time) {
    // A walk's arrival saturates at 4294967295, so a target that late is
    // reached by any walk that reaches its stop.
    constexpr std::uint32_t LAST = std::numeric_limits<std::uint32_t>::max();
    raise(level, stop, time == LAST ? std::numeric_limits<std::int64_t>::max() / 4 : std::int64_t{time}, 0);
}

void WalkDeadlines::settle(std::int64_t floor) {
    for (std::size_t level = 0; level < heaps_.size(); ++level) {
        if (back_.steps().compact())
            settle_level<ultra::CompactStep>(level, floor);
        else
            settle_level<ultra::WideStep>(level, floor);
    }
}

// A stop s whose deadline came over the step back from u (the footpath
// s -> u) skips the steps back to the stops r that u covers (onward_steps.h
// on the turned footpaths): r = u, or r -> u no slower than r -> s -> u.
// When u left the heap, before s, r's deadline reached at least u's
// deadline less r -> u (directly, or over the step back from u's own
// predecessor, which covers r -> u the same way; by induction over the
// pops), unless that fell below the floor; that is no earlier than s's
// deadline less r -> s, so the step raises nothing. The deadlines are the
// same as a search over every step.
template <class StepRecord>
void WalkDeadlines::settle_level(std::size_t level, std::int64_t floor) {
    auto& heap = heaps_[level];
    const std::int64_t* deadlines = deadline_.data() + level * stop_count_;
    const ultra::WalkSteps& steps = back_.steps();
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        const Raised raised = heap.back();
        heap.pop_back();
        if (raised.deadline != deadlines[raised.stop.index()]) continue;
        const std::span<const StepRecord> back = steps.from<StepRecord>(raised.stop);
        const std::uint32_t first = steps.first(raised.stop);
        const auto step_back = [&](std::uint32_t i) {
            const std::int64_t earlier = raised.deadline - std::int64_t{back[i].seconds};
            if (earlier >= floor) raise(level, StopIdx(std::uint32_t{back[i].target}), earlier, first + i + 1);
        };
        back_.onward().for_each_to_try(static_cast<std::uint32_t>(back.size()), raised.via, step_back);
    }
}

}  // namespace tarnio::mcultra
