#pragma once
// Which arrive-by journey a matrix cell reports. Among the journeys that
// arrive by the deadline the one leaving latest wins; at an equal departure
// fewer rides win, then the earlier arrival; a full tie keeps the journey
// met first. The cell holds the winner's own duration (arrival − departure),
// not the time until the deadline.
//
// Only boarding states compete (a journey whose first leg is a ride from
// the origin stop itself): one that starts with a footpath to another stop,
// or only walks, never does. Forms with street access add their walk-only
// candidates explicitly.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/reverse/mark_sweep.h"
#include "routers/reverse/profile.h"
#include "routers/router/request.h"
#include "timetable/ids.h"

namespace tarnio::reverse::winners {

using search::BoardingStates;
using search::Candidate;
using search::FlatBoardingStates;
using search::StopState;

// The journey a stop's boarding state stands for, left at its boarding time.
constexpr Candidate boarding_candidate(const StopState& state) noexcept {
    return {state.time, state.round, state.arrival};
}

// A destination reaches itself without moving: at the deadline, no ride.
constexpr Candidate own_candidate(std::uint32_t deadline) noexcept { return {deadline, 0, deadline}; }

// Keeps the best candidate offered so far in the arrive-by order.
class Winner {
public:
    void offer(const Candidate& candidate) noexcept {
        if (!best_ || search::candidate_before(candidate, *best_)) best_ = candidate;
    }
    const std::optional<Candidate>& best() const noexcept { return best_; }
    // The winner's own duration; 4294967295 without one.
    std::uint32_t duration() const noexcept { return best_ ? best_->arrival - best_->departure : UNREACHED; }

private:
    std::optional<Candidate> best_;
};

// The direct street walk of `walk` seconds (when there is one and it fits
// before the deadline), timed to arrive exactly at the deadline.
void offer_direct_walk(Winner& winner, std::optional<std::uint32_t> walk, std::uint32_t deadline) noexcept;

// The cell of one origin stop: its boarding states in list order, then the
// destination's own candidate when `own_deadline` is given (the origin is
// the destination and the destination is not excluded).
std::uint32_t stop_cell(std::span<const StopState> states, std::optional<std::uint32_t> own_deadline) noexcept;
// The same, read in place from the origin's states of a search.
std::uint32_t stop_cell(const BoardingStates& states, StopIdx origin, std::optional<std::uint32_t> own_deadline);

// The nearest-rank percentiles over ascending deadline marks of one origin
// stop's per-mark cells, each mark's winner picked among the states that
// arrive by it (the destination's own candidate at the mark when `own`),
// written into `out` in the order of `percentiles`. `durations` is scratch
// space reused between calls.
void stop_percentiles_into(std::span<const StopState> states, std::span<const std::uint32_t> marks, bool own,
                           std::span<const double> percentiles, std::vector<std::uint32_t>& durations,
                           std::span<std::uint32_t> out);

// The same for the origins of one search's states, read in place, with
// scratch space of its own: reused from origin to origin and search to
// search, it allocates nothing once it has held an origin's states.
//
// An origin that is not the destination costs its states, not the marks: a
// mark's winner is the winner among the states arriving by it, so it
// changes only at the first mark some state arrives by, and the per-mark
// durations are runs of equal values (4294967295 before the first state
// arrives) whose counts locate every percentile's rank.
class StopPercentiles {
public:
    StopPercentiles(std::span<const std::uint32_t> marks, std::span<const double> percentiles)
        : marks_(marks), percentiles_(percentiles) {}

    void fill(const BoardingStates& states, StopIdx origin, bool own, std::span<std::uint32_t> out);

private:
    // A state and the index of the first mark it arrives by.
    struct Arriving {
        std::uint32_t first_mark = 0;
        StopState state;
    };
    // One duration over `marks` marks.
    struct DurationRun {
        std::uint32_t duration = 0;
        std::uint32_t marks = 0;
    };

    void fill_from_runs(std::span<std::uint32_t> out);

    std::span<const std::uint32_t> marks_;
    std::span<const double> percentiles_;
    std::vector<StopState> gathered_;
    std::vector<Arriving> arriving_;
    std::vector<DurationRun> runs_;
    search::MarkSweep sweep_;
    std::vector<std::uint32_t> durations_;
};

// The cell of one origin point against one destination point at
// `deadline`: per access pair (s, w) in table order the boarding states of
// s left w seconds earlier (those boarding before w are skipped), then the
// direct street walk (when there is one and it fits before the deadline),
// timed to arrive exactly at the deadline. `states` holds one list per stop.
std::uint32_t point_cell(std::span<const std::vector<StopState>> states, std::span<const StopWalk> access,
                         std::optional<std::uint32_t> direct_walk, std::uint32_t deadline);
std::uint32_t point_cell(const FlatBoardingStates& states, std::span<const StopWalk> access,
                         std::optional<std::uint32_t> direct_walk, std::uint32_t deadline);

// The egress seconds of one destination by stop: when a stop is listed
// more than once, its shortest walk counts (as every entry is a target of
// the search, the walk-only journey through the stop takes the best one),
// whatever the order of the table.
class EgressSeconds {
public:
    explicit EgressSeconds(std::span<const StopWalk> egress);
    std::optional<std::uint32_t> find(StopIdx stop) const noexcept;

private:
    std::vector<StopWalk> by_stop_;  // sorted by stop, one entry per stop
};

// A winner composed through an access table: the journey and the stop the
// origin left through.
struct AccessWinner {
    Candidate journey;
    std::uint32_t access_stop = 0;
    friend bool operator==(const AccessWinner&, const AccessWinner&) = default;
};

// The winner of one origin's access table against one destination at
// `deadline`: per access pair (s, a) in table order the boarding states of
// s left a seconds earlier (those boarding before a are skipped), then the
// walk-only candidate through s when the destination's egress holds s and
// a + e fits before the deadline. Ties of the arrive-by order go to the
// smaller access stop. `states` holds one list per stop.
std::optional<AccessWinner> access_winner(std::span<const std::vector<StopState>> states,
                                          std::span<const StopWalk> access, const EgressSeconds& egress,
                                          std::uint32_t deadline);
std::optional<AccessWinner> access_winner(const FlatBoardingStates& states, std::span<const StopWalk> access,
                                          const EgressSeconds& egress, std::uint32_t deadline);

// The point cells of one destination over ascending deadline marks, for
// every origin: per origin its access table and direct walk, per mark the
// point_cell of the states arriving by the mark, as nearest-rank
// percentiles. A mark's winner among the per-round bests of each access
// stop is the winner among all of the origin's transit candidates that
// arrive by the mark (the best of a round is its latest boarding, and an
// entry's walk shifts all its candidates alike), so each candidate is kept
// only as the best of the first mark it arrives by and the marks sweep
// those: O(candidates × log marks + marks) per origin instead of a profile
// per access entry and mark. Writes
// origins × percentiles values, origin-major.
class PointPercentiles {
public:
    PointPercentiles(std::span<const std::uint32_t> marks, std::span<const double> percentiles)
        : marks_(marks), percentiles_(percentiles) {}

    void fill(std::span<const std::vector<StopState>> states, std::span<const std::vector<StopWalk>> access_tables,
              std::span<const std::optional<std::uint32_t>> direct_walks, std::span<std::uint32_t> out);
    // The same over gathered states; reused from search to search, it
    // allocates nothing once warm.
    void fill(const FlatBoardingStates& states, std::span<const std::vector<StopWalk>> access_tables,
              std::span<const std::optional<std::uint32_t>> direct_walks, std::span<std::uint32_t> out);

private:
    template <class States>
    void fill_from(const States& states, std::span<const std::vector<StopWalk>> access_tables,
                   std::span<const std::optional<std::uint32_t>> direct_walks, std::span<std::uint32_t> out);

    std::span<const std::uint32_t> marks_;
    std::span<const double> percentiles_;
    std::vector<Winner> by_mark_;  // per mark, the best candidate first arriving by it
    std::vector<std::uint32_t> durations_;
};

}  // namespace tarnio::reverse::winners
