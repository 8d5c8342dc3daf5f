#pragma once
// Per stop, the latest arrival from which walking can still reach one of a
// set of targets in time: the largest (target's time - shortest chain of
// footpaths from the stop to the target). A label arriving at a stop after
// its deadline reaches no target in time, whatever it walks.
//
// Filled by one backward search over the reversed footpaths per set of
// targets; allocates nothing once warm.
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "timetable/ids.h"
#include "transfers/transfers.h"

namespace tarnio::mcultra {

class WalkDeadlines {
public:
    WalkDeadlines(const Transfers& footpaths, std::uint32_t stop_count);

    // Forgets every deadline and target.
    void clear();
    // A target: `stop` by `time`.
    void add_target(StopIdx stop, std::uint32_t time);
    // Walks back from the targets; deadlines below `floor` are not followed
    // (no label of interest arrives that early) and read as none.
    void settle(std::int64_t floor);

    // Whether walking from `stop` at `arrival` may reach a target in time.
    bool may_reach(StopIdx stop, std::uint32_t arrival) const noexcept {
        return std::int64_t{arrival} <= deadline_[stop.index()];
    }

private:
    static constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min();

    bool raise(StopIdx stop, std::int64_t deadline);

    ReversedTransfers reversed_;
    std::vector<std::int64_t> deadline_;
    std::vector<StopIdx> raised_;                         // stops whose deadline is set
    std::vector<std::pair<std::int64_t, StopIdx>> heap_;  // max-heap by deadline
};

}  // namespace tarnio::mcultra
