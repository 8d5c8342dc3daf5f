/*
 * Sorts the states by round, then arrival, and cuts them into one group per round, whose cursors
 * advance only moves forward.
 */
#include "routers/reverse/mark_sweep.h"

#include <algorithm>

#include "support/errors.h"

namespace tarnio::reverse::search {

MarkSweep::MarkSweep(std::span<const StopState> states) { restart(states); }

void MarkSweep::restart(std::span<const StopState> states) {
    sorted_.assign(states.begin(), states.end());
    groups_.clear();
    last_mark_.reset();
    std::sort(sorted_.begin(), sorted_.end(), [](const StopState& a, const StopState& b) {
        if (a.round != b.round) return a.round < b.round;
        if (a.arrival != b.arrival) return a.arrival < b.arrival;
        return a.time < b.time;
    });
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
        // Rounds 0, 0, 2 give the groups [0, 2) and [2, 3); a round without states gets none.
        if (i == 0 || sorted_[i].round != sorted_[i - 1].round) groups_.push_back({i, i, std::nullopt});
        groups_.back().end = i + 1;
    }
}

void MarkSweep::require_rising(std::uint32_t mark) {
    // An equal mark passes; an earlier one cannot, since the groups' bests may already hold later
    // arrivals.
    require(!last_mark_ || *last_mark_ <= mark, "arrival marks out of order");
    last_mark_ = mark;
}

}  // namespace tarnio::reverse::search
