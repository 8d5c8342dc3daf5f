#include "runtime/access/arrive_by_reaches.h"

#include <algorithm>
#include <optional>

#include "routers/drivers/percentiles.h"
#include "routers/reverse/winners.h"

namespace tarnio::access {

namespace {

using reverse::search::Candidate;
using reverse::winners::boarding_candidate;
using reverse::winners::Winner;

Reach reach_of(std::uint32_t stop, const Candidate& winner) {
    return {stop, winner.departure, static_cast<std::uint32_t>(winner.rounds), winner.arrival};
}

// The marks from a winner's first one on, until the next state arrives in
// time: the stop's winner does not change within them.
struct WinnerRun {
    std::uint32_t duration = 0;
    std::uint32_t first_mark = 0;
    std::uint32_t marks = 0;
    Candidate winner;
};

// A state waiting for the first mark it arrives by.
struct ArrivingState {
    std::uint32_t first_mark = 0;
    std::uint32_t index = 0;  // in the stop's list, for the order of full ties
};

// One stop's percentile pick, with its buffers reused from stop to stop.
class PercentilePicker {
public:
    PercentilePicker(const options::ArrivalWindow& window, double percentile)
        : window_(window), percentile_(percentile) {}

    std::optional<Candidate> pick(std::span<const StopState> states) {
        collect_runs(states);
        if (runs_.empty()) return std::nullopt;
        // The sorted durations are the runs' durations, each repeated over
        // its marks, then 4294967295 for every mark before the first run.
        const std::uint64_t without_winner = runs_.front().first_mark;
        const std::size_t rank = drivers::percentile_index(percentile_, window_.count);
        if (rank >= window_.count - without_winner) return std::nullopt;
        // By duration, then mark: the first run of the selected duration is
        // its earliest mark.
        std::sort(runs_.begin(), runs_.end(), [](const WinnerRun& a, const WinnerRun& b) {
            return a.duration != b.duration ? a.duration < b.duration : a.first_mark < b.first_mark;
        });
        std::uint64_t below = 0;
        std::size_t first_of_duration = 0;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            if (runs_[i].duration != runs_[first_of_duration].duration) first_of_duration = i;
            below += runs_[i].marks;
            if (rank < below) return runs_[first_of_duration].winner;
        }
        return std::nullopt;  // unreachable: the rank lies within the runs' marks
    }

private:
    // The first mark a state arrives by: arrival ≤ first + 60 k.
    std::uint64_t first_mark_of(const StopState& state) const noexcept {
        if (state.arrival <= window_.first) return 0;
        return (std::uint64_t{state.arrival} - window_.first + 59) / 60;
    }

    void collect_runs(std::span<const StopState> states) {
        arriving_.clear();
        for (std::size_t i = 0; i < states.size(); ++i) {
            const std::uint64_t mark = first_mark_of(states[i]);
            if (mark < window_.count)
                arriving_.push_back({static_cast<std::uint32_t>(mark), static_cast<std::uint32_t>(i)});
        }
        std::sort(arriving_.begin(), arriving_.end(), [](const ArrivingState& a, const ArrivingState& b) {
            return a.first_mark != b.first_mark ? a.first_mark < b.first_mark : a.index < b.index;
        });
        runs_.clear();
        // A mark's winner is the arrive-by winner among every state arriving
        // by it, so it changes only where a state first arrives in time.
        Winner winner;
        for (std::size_t i = 0; i < arriving_.size();) {
            const std::uint32_t mark = arriving_[i].first_mark;
            for (; i < arriving_.size() && arriving_[i].first_mark == mark; ++i)
                winner.offer(boarding_candidate(states[arriving_[i].index]));
            const std::uint32_t next = i < arriving_.size() ? arriving_[i].first_mark : window_.count;
            runs_.push_back({winner.duration(), mark, next - mark, *winner.best()});
        }
    }

    options::ArrivalWindow window_;
    double percentile_;
    std::vector<ArrivingState> arriving_;
    std::vector<WinnerRun> runs_;
};

}  // namespace

namespace {

// The states of stop s of per-stop lists, or of gathered ones.
std::span<const StopState> states_at(std::span<const std::vector<StopState>> states, std::size_t stop) {
    return states[stop];
}

std::span<const StopState> states_at(const FlatBoardingStates& states, std::size_t stop) {
    return states.at(StopIdx(static_cast<std::uint32_t>(stop)));
}

template <class States>
std::vector<Reach> stop_reaches_of(const States& states, std::size_t stop_count) {
    std::vector<Reach> reaches;
    for (std::size_t stop = 0; stop < stop_count; ++stop) {
        const std::span<const StopState> at_stop = states_at(states, stop);
        if (at_stop.empty()) continue;
        Winner winner;
        for (const StopState& state : at_stop) winner.offer(boarding_candidate(state));
        reaches.push_back(reach_of(static_cast<std::uint32_t>(stop), *winner.best()));
    }
    return reaches;
}

template <class States>
std::vector<Reach> percentile_reaches_of(const States& states, std::size_t stop_count,
                                         const options::ArrivalWindow& window, double percentile) {
    std::vector<Reach> reaches;
    if (window.count == 0) return reaches;
    PercentilePicker picker(window, percentile);
    for (std::size_t stop = 0; stop < stop_count; ++stop)
        if (const auto winner = picker.pick(states_at(states, stop)))
            reaches.push_back(reach_of(static_cast<std::uint32_t>(stop), *winner));
    return reaches;
}

}  // namespace

std::vector<Reach> stop_reaches(std::span<const std::vector<StopState>> states) {
    return stop_reaches_of(states, states.size());
}

std::vector<Reach> stop_reaches(const FlatBoardingStates& states) {
    return stop_reaches_of(states, states.stop_count());
}

std::vector<Reach> percentile_reaches(std::span<const std::vector<StopState>> states,
                                      const options::ArrivalWindow& window, double percentile) {
    return percentile_reaches_of(states, states.size(), window, percentile);
}

std::vector<Reach> percentile_reaches(const FlatBoardingStates& states, const options::ArrivalWindow& window,
                                      double percentile) {
    return percentile_reaches_of(states, states.stop_count(), window, percentile);
}

}  // namespace tarnio::access
