#pragma once
// Per stop, the latest arrival from which walking can still reach one of a
// set of targets in time: the largest (target's time - shortest chain of
// footpaths from the stop to the target). A label arriving at a stop after
// its deadline reaches no target in time, whatever it walks.
//
// Several such sets (levels) are kept side by side, each filled by one
// backward search over the reversed footpaths; allocates nothing once
// warm.
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "timetable/ids.h"
#include "transfers/transfers.h"

namespace tarnio::mcultra {

class WalkDeadlines {
public:
    WalkDeadlines(const Transfers& footpaths, std::uint32_t stop_count, std::size_t levels = 1);

    // Forgets every deadline and target.
    void clear();
    // A target of a level: `stop` by `time`.
    void add_target(std::size_t level, StopIdx stop, std::uint32_t time);
    // Walks back from the targets of every level; deadlines below `floor`
    // are not followed (no label of interest arrives that early) and read
    // as none.
    void settle(std::int64_t floor);

    // The footpaths it walks back over.
    const ReversedTransfers& reversed() const noexcept { return reversed_; }

    // Whether walking from `stop` at `arrival` may reach a target of the
    // level in time.
    bool may_reach(std::size_t level, StopIdx stop, std::uint32_t arrival) const noexcept {
        return std::int64_t{arrival} <= deadline_[level * stop_count_ + stop.index()];
    }

private:
    static constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min();

    bool raise(std::size_t level, StopIdx stop, std::int64_t deadline);
    void settle_level(std::size_t level, std::int64_t floor);

    ReversedTransfers reversed_;
    std::size_t stop_count_;
    std::vector<std::int64_t> deadline_;                         // level-major
    std::vector<std::size_t> raised_;                            // entries of deadline_ that are set
    std::vector<std::vector<std::pair<std::int64_t, StopIdx>>> heaps_;  // per level, a max-heap by deadline
};

}  // namespace tarnio::mcultra
