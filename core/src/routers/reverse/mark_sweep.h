#pragma once
// The best boarding state of each round among the states that arrive by a
// deadline, for a rising sequence of deadlines: one pass over the states
// whatever the number of deadlines, so a window of many arrival marks
// costs its states once and holds no per-mark lists.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/reverse/profile.h"

namespace tarnio::reverse::search {

class MarkSweep {
public:
    MarkSweep() = default;
    explicit MarkSweep(std::span<const StopState> states);

    // Starts afresh over `states`, before any deadline, keeping the
    // buffers' capacity: a sweep reused this way allocates nothing once
    // it has held as many states.
    void restart(std::span<const StopState> states);

    // Moves the deadline on to `mark`, which must be no earlier than the
    // last one, and calls visit(state) with the best state of each round
    // (the latest time, then the earliest arrival) among the states arriving
    // by it, rounds ascending.
    template <class Visit>
    void advance(std::uint32_t mark, Visit&& visit) {
        require_rising(mark);
        for (Group& group : groups_) {
            for (; group.cursor < group.end && sorted_[group.cursor].arrival <= mark; ++group.cursor)
                group.offer(sorted_[group.cursor]);
            if (group.best) visit(*group.best);
        }
    }

private:
    // The states of one round, arrival ascending, swept by a cursor; the
    // best seen so far carries over to later marks.
    struct Group {
        std::size_t cursor = 0;
        std::size_t end = 0;
        std::optional<StopState> best;

        void offer(const StopState& state) noexcept {
            if (!best || state.time > best->time || (state.time == best->time && state.arrival < best->arrival))
                best = state;
        }
    };

    void require_rising(std::uint32_t mark);

    std::vector<StopState> sorted_;
    std::vector<Group> groups_;
    std::optional<std::uint32_t> last_mark_;
};

}  // namespace tarnio::reverse::search
