#pragma once
// Floors under the labels of a backward search whose folds read only the
// winners of some stops (the matrices): per round and stop, a time below
// which no label can lead to such a winner or to a tie with it, found by
// two single-criterion passes before the search.
//
//  1. Backward, one time per (round, stop) as RAPTOR keeps it: the latest
//     time at each stop from which the destination is still reached, so
//     per read stop the winner's departure W and the fewest rides R it is
//     reached with (the winner's own rides).
//  2. Forward, from every read stop at its W, riding from level R down:
//     the earliest a traveller leaving the read stop at W can be at each
//     stop with each number of rides left. A label of round k at stop s
//     can be an ancestor of the winner (or of a tie) only when it is no
//     earlier than that (see the proof beside ReverseSearch::cannot_win).
//     The traveller goes on from a stop only while no later than the
//     latest label of pass 1 there: later, it is no label's ancestor.
//
// The forward pass takes every running trip and footpath the backward one
// could use (exclusions are ignored there: more journeys only lower the
// floors). Scratch buffers keep their capacity between runs.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "timetable/ids.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::reverse::search {

// What a fold reads of its searches' winners, built once per call and
// shared read-only by the searches: the stops whose winners are read and
// the footpaths leaving each stop (the reversed set turned around).
class WinnerReads {
public:
    WinnerReads(const ReversedTransfers& reversed, std::span<const StopIdx> read_stops);
    // Every one of `stop_count` stops read: for folds over every stop's winner.
    WinnerReads(const ReversedTransfers& reversed, std::uint32_t stop_count);

    std::span<const StopIdx> stops() const noexcept { return stops_; }
    const ReversedTransfers& reversed() const noexcept { return *reversed_; }
    // The footpaths leaving every stop (incoming_to(stop) gives a stop's as
    // (target, seconds)), grouped by target when the reversed set is
    // grouped by source.
    const ReversedTransfers& leaving_set() const noexcept { return leaving_; }

private:
    const ReversedTransfers* reversed_;
    std::vector<StopIdx> stops_;  // ascending, each once
    ReversedTransfers leaving_;   // grouped by source, `source` holding the target
};

// Which boarding states of each read stop the floors keep: the winner
// alone, the latest state of every number of rides that leaves later than
// all states with fewer rides (what the arrive-by profiles read of a stop
// at one deadline), or those states at every deadline of a window (what
// they read over a window). The forward pass starts a traveller from each,
// or, over a window, from a time no later than any of them.
enum class FloorSources : std::uint8_t { winner, every_ride_count, every_deadline };

class WinnerFloors {
public:
    // The floors for the winners (or, with `sources`, the states of every
    // ride count) of `reads` at the request's deadline; for
    // `every_deadline`, at every deadline from `first_deadline` up to the
    // request's.
    void compute(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                 const WinnerReads& reads, FloorSources sources = FloorSources::winner,
                 std::uint32_t first_deadline = 0);

    // The floors of round `round` >= 1: a boarding label (by_ride) or a
    // walk label of that round at `stop` earlier than its floor leads to no
    // winner. UNREACHED where nothing there can.
    std::uint32_t floor(std::uint32_t round, bool by_ride, StopIdx stop) const noexcept {
        const std::size_t at = std::size_t{round} * stop_count_ + stop.index();
        return by_ride ? early_ride_[at] : early_walk_[at];
    }
    // Every floor of a boarding label (by_ride) or a walk label, by round
    // and stop.
    std::span<const std::uint32_t> floors(bool by_ride) const noexcept { return by_ride ? early_ride_ : early_walk_; }

private:
    void latest_pass(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                     const ReversedTransfers& reversed, std::uint32_t deadline);
    void scan_backward(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                       std::uint32_t round, PatternIdx pattern, StopPosition start);
    void collect_sources(const WinnerReads& reads, FloorSources sources);
    // Keeps the read stops' latest boarding times of the backward pass just
    // run, as those by a window's first deadline.
    void keep_first_latest(const WinnerReads& reads);
    void collect_window_sources(const WinnerReads& reads);
    void earliest_pass(const Timetable& timetable, const tbtr::DayTimetable& day, const WinnerReads& reads);
    void scan_forward(const Timetable& timetable, const tbtr::DayTimetable& day, std::uint32_t level,
                      PatternIdx pattern, StopPosition start);
    void queue(const tbtr::DayTimetable& day, bool latest_first);
    void raise_latest(std::uint32_t round, StopIdx stop, std::uint32_t time, bool by_ride);
    // One footpath back from every stop whose boarding time rose in `round`.
    void walk_back(const Request& request, const ReversedTransfers& reversed, std::uint32_t round);
    // One footpath on from every stop a ride reached in `level`.
    void walk_on(const WinnerReads& reads, std::uint32_t level);
    // One footpath from each alighted stop over `set` (its edges at the
    // stop, `source` naming the other end): walk_to(stop, other, seconds)
    // takes one and says whether it changed the other end. A step's outcome
    // does not depend on the order of its walks (each moves a time to a
    // maximum or minimum). Over walk groups it passes over the runs whose
    // shortest walk, from key_of(stop), lies beyond their group's bound
    // (with `ties`, only past it): the largest bound_of(member), a value a
    // walk must beat, which walks only lower. Bounds are taken as the step
    // starts, and again for the groups a stop's walks changed.
    template <class KeyOf, class BoundOf, class WalkTo>
    void walk_from_alighted(const ReversedTransfers& set, bool ties, KeyOf&& key_of, BoundOf&& bound_of,
                            WalkTo&& walk_to);
    void lower_earliest(std::uint32_t level, StopIdx stop, std::uint32_t time, bool alighted);

    std::uint32_t stop_count_ = 0;
    std::uint32_t rounds_ = 0;
    std::uint32_t last_round_ = 0;  // the backward pass's last round with a label
    bool previous_day_active_ = false;
    // Backward: per (round, stop) one more than the latest time of any
    // label, of a boarding label (0: none), over the rounds up to it.
    std::vector<std::uint32_t> late_any_;
    std::vector<std::uint32_t> late_ride_;
    // Forward: per (level, stop) the earliest time as a boarding label,
    // as a walk label (UNREACHED: never), over the levels from it up.
    std::vector<std::uint32_t> early_ride_;
    std::vector<std::uint32_t> early_walk_;

    std::vector<std::uint32_t> marked_;  // stops improved in the step before
    std::vector<std::uint32_t> improved_;
    std::vector<std::uint8_t> is_improved_;
    // Forward: stops whose walk floor fell this level; backward: stops
    // whose boarding time rose this round.
    std::vector<std::uint32_t> alighted_;
    std::vector<std::uint8_t> is_alighted_;
    std::vector<StopPosition> queue_position_;
    std::vector<PatternIdx> queued_;
    struct Source {
        std::uint32_t level;
        StopIdx stop;
        std::uint32_t time;
    };
    std::vector<Source> sources_;
    // Windows: per read stop and round, the backward pass's latest boarding
    // time by the first deadline (plus one, 0 for none).
    std::vector<std::uint32_t> first_latest_;
    std::vector<Source> sorted_sources_;
    std::vector<std::uint32_t> by_level_;
    // Over a set with walk groups: per group a bound on how late its members
    // can already be left (see walk_back) or reached (see walk_on), and the
    // groups a stop's walks changed.
    std::vector<std::uint32_t> group_bounds_;
    std::vector<std::uint32_t> changed_groups_;
};

}  // namespace tarnio::reverse::search
