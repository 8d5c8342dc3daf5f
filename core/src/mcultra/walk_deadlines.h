#pragma once
// Per stop, the latest arrival from which walking can still reach one of a
// set of targets in time: the largest (target's time - shortest chain of
// footpaths from the stop to the target). A label arriving at a stop after
// its deadline reaches no target in time, whatever it walks.
//
// Several such sets (levels) are kept side by side, each filled by one
// backward search over the turned-around footpaths; allocates nothing once
// warm.
#include <cstdint>
#include <limits>
#include <vector>

#include "mcultra/onward_steps.h"
#include "timetable/ids.h"
#include "transfers/transfers.h"
#include "ultra/walk_steps.h"

namespace tarnio::mcultra {

// The footpaths turned around (an edge s -> u becomes u -> s, with its
// seconds) as steps by seconds, and which of them a stop reached back over
// an edge still has to try: the backward searches share them as the
// forward walks share theirs. Built once per call; read by every worker.
class WalkBackSteps {
public:
    explicit WalkBackSteps(const Transfers& footpaths);

    // The turned footpaths: a stop's walks are the footpaths into it.
    const Transfers& turned() const noexcept { return turned_; }
    const ultra::WalkSteps& steps() const noexcept { return steps_; }
    const OnwardSteps& onward() const noexcept { return onward_; }

private:
    Transfers turned_;
    ultra::WalkSteps steps_;
    OnwardSteps onward_;
};

class WalkDeadlines {
public:
    WalkDeadlines(const WalkBackSteps& back, std::uint32_t stop_count, std::size_t levels = 1);

    // Forgets every deadline and target.
    void clear();
    // A target of a level: `stop` by `time`.
    void add_target(std::size_t level, StopIdx stop, std::uint32_t time);
    // Walks back from the targets of every level; deadlines below `floor`
    // are not followed (no label of interest arrives that early) and read
    // as none.
    void settle(std::int64_t floor);

    // The footpaths it walks back over.
    const WalkBackSteps& back_steps() const noexcept { return back_; }

    // Whether walking from `stop` at `arrival` may reach a target of the
    // level in time.
    bool may_reach(std::size_t level, StopIdx stop, std::uint32_t arrival) const noexcept {
        return std::int64_t{arrival} <= deadline_[level * stop_count_ + stop.index()];
    }

private:
    static constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min();

    // A stop whose deadline was raised, and the step it was raised over
    // (its position in the back steps plus 1; 0: none, a target's own
    // time).
    struct Raised {
        std::int64_t deadline;
        StopIdx stop;
        std::uint32_t via;

        // The max-heap's order: the later deadline first, then the higher
        // stop.
        friend bool operator<(const Raised& a, const Raised& b) noexcept {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.stop < b.stop;
        }
    };

    bool raise(std::size_t level, StopIdx stop, std::int64_t deadline, std::uint32_t via);
    template <class StepRecord>
    void settle_level(std::size_t level, std::int64_t floor);

    const WalkBackSteps& back_;
    std::size_t stop_count_;
    std::vector<std::int64_t> deadline_;       // level-major
    std::vector<std::size_t> raised_;          // entries of deadline_ that are set
    std::vector<std::vector<Raised>> heaps_;   // per level, a max-heap by deadline
};

}  // namespace tarnio::mcultra
