#pragma once
// A dense footpath set's walks regrouped by where they lead, so that a walk
// step can pass over whole groups of targets its walks cannot improve.
//
// A closed set (every stop joined to every stop a chain of walks reaches)
// gives each stop thousands of walks, nearly all of them to stops that other
// walks have already reached earlier; streaming them all is the cost of such
// a step. Here the stops fall into small groups of stops near each other (a
// stop and the nearest stops its own walks reach), and each stop's walks are
// held again group by group, with the least seconds of each group's run.
// A search that knows, per group, an upper bound on its members' arrivals
// skips a run when its fastest walk already arrives no earlier than that
// bound: none of the run's walks can improve a member.
//
// Only sets whose slices ascend strictly by target are grouped (every set
// built from edges does): a run holds its walks in the slice's order, so a
// search that applies what it found in target order applies it in the
// slice's order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "timetable/ids.h"
#include "transfers/found_walks.h"
#include "transfers/walk.h"

namespace tarnio {

class WalkGroups {
public:
    // One stop's walks to one group: the group, the least seconds among
    // them, and where they end in walks() (they start where the stop's
    // previous run ends, or at the stop's offset).
    struct Run {
        std::uint32_t group = 0;
        std::uint32_t min_seconds = 0;
        std::uint32_t end = 0;
    };

    // Groups of at most `group_size` stops over a set given as its offsets
    // and walks; none when some slice does not ascend strictly by target.
    static std::optional<WalkGroups> build(std::span<const std::uint32_t> offsets, std::span<const Walk> walks,
                                           std::uint32_t group_size);

    std::uint32_t group_count() const noexcept { return group_count_; }
    // The group of each stop of the set.
    std::span<const std::uint32_t> group_of() const noexcept { return group_of_; }
    // The walks, each stop's slice regrouped run by run.
    std::span<const Walk> walks() const noexcept { return walks_; }
    std::span<const Run> runs_from(StopIdx stop) const noexcept {
        const std::uint32_t begin = run_offsets_[stop.index()];
        return std::span(runs_).subspan(begin, run_offsets_[stop.index() + 1] - begin);
    }
    // Per group the latest of its members' `arrivals` (by stop) into
    // `bounds` (group_count() entries): while the arrivals only fall, a
    // bound taken earlier stays one. Members beyond the arrivals count for
    // nothing: a search's walks never lead beyond its stops.
    void bound_groups(std::span<const std::uint32_t> arrivals, std::span<std::uint32_t> bounds) const noexcept;
    // The same over the arrivals of the first `stop_count` stops read as
    // `arrival_of(stop)`, for arrivals not laid out one per stop.
    template <class ArrivalOf>
    void bound_groups_by(std::size_t stop_count, ArrivalOf&& arrival_of, std::span<std::uint32_t> bounds) const {
        std::fill(bounds.begin(), bounds.end(), 0);
        const std::uint32_t* group_of = group_of_.data();
        std::uint32_t* bound = bounds.data();
        const std::size_t count = std::min(stop_count, group_of_.size());
        for (std::size_t stop = 0; stop < count; ++stop)
            bound[group_of[stop]] = std::max(bound[group_of[stop]], arrival_of(stop));
    }

    // Calls visit(group, walks) for each run of `stop`'s walks whose
    // fastest walk, taken at `time`, arrives before its group's bound (or,
    // with `ties`, at it), in the stop's run order; the walks of the other
    // runs improve (or tie) no member of a group whose arrivals lie at or
    // below their bounds. A stop beyond the set has no walks.
    template <class Visit>
    void for_each_run_below_bounds(StopIdx stop, std::uint32_t time, const std::uint32_t* bounds, bool ties,
                                   Visit&& visit) const {
        if (stop.index() >= group_of_.size()) return;
        const std::uint64_t reach = ties ? 1 : 0;
        const std::span<const Run> runs = runs_from(stop);
        const Walk* walks = walks_.data();
        std::uint32_t begin = walk_offsets_[stop.index()];
        // The runs let through are found a batch at a time and their walks
        // start loading before the first is visited: a stop's walks span
        // kilobytes, and those of the runs let through lie apart. The
        // bounds do not change while the runs are visited.
        struct Passed {
            std::uint32_t group;
            std::uint32_t begin;
            std::uint32_t end;
        };
        constexpr std::size_t BATCH = 16;
        Passed passed[BATCH];
        std::size_t next = 0;
        while (next < runs.size()) {
            std::size_t count = 0;
            for (; next < runs.size() && count < BATCH; ++next) {
                const Run& run = runs[next];
                if (std::uint64_t{time} + run.min_seconds < bounds[run.group] + reach) {
                    __builtin_prefetch(walks + begin);
                    passed[count++] = Passed{run.group, begin, run.end};
                }
                begin = run.end;
            }
            for (std::size_t k = 0; k < count; ++k)
                visit(passed[k].group, std::span(walks_).subspan(passed[k].begin, passed[k].end - passed[k].begin));
        }
    }

    // The walks of `stop` a step must still try when taken at `time`:
    // those `keeps` lets through among the runs below their bounds,
    // gathered in `found` (reserved through reserve_found) and read back in
    // target (slice) order. The groups of the runs that kept a walk stay in
    // `found` until its next step.
    template <class Keeps>
    std::span<const Walk> walks_to_try(StopIdx stop, std::uint32_t time, const std::uint32_t* bounds, bool ties,
                                       Keeps&& keeps, FoundWalks& found) const {
        found.forget_groups();
        for_each_run_below_bounds(stop, time, bounds, ties, [&](std::uint32_t group, std::span<const Walk> run) {
            bool kept = false;
            for (const Walk& walk : run) {
                if (!keeps(walk)) continue;
                found.add(walk);
                kept = true;
            }
            if (kept) found.add_group(group);
        });
        return found.read_in_target_order();
    }

    // Lowers the bound of each of `groups` to the latest of its members'
    // `arrivals` now: once a step has lowered arrivals in those groups, its
    // later sources pass over more runs.
    void rebound_groups(std::span<const std::uint32_t> groups, std::span<const std::uint32_t> arrivals,
                        std::uint32_t* bounds) const noexcept;
    // The same over arrivals read as `arrival_of(stop)` (see bound_groups_by).
    template <class ArrivalOf>
    void rebound_groups_by(std::span<const std::uint32_t> groups, std::size_t stop_count, ArrivalOf&& arrival_of,
                           std::uint32_t* bounds) const {
        const std::uint32_t* member = members_.data();
        for (const std::uint32_t group : groups) {
            std::uint32_t latest = 0;
            for (std::uint32_t k = member_offsets_[group]; k < member_offsets_[group + 1]; ++k)
                if (member[k] < stop_count) latest = std::max(latest, arrival_of(member[k]));
            bounds[group] = latest;
        }
    }

    // Room in `found` for what any one stop's walks can find (a set's walks
    // lead to its own stops).
    void reserve_found(FoundWalks& found) const {
        found.reserve(group_of_.size(), max_walks_per_stop_, group_count_);
    }

private:
    std::uint32_t group_count_ = 0;
    std::uint32_t max_walks_per_stop_ = 0;  // room enough for one stop's finds
    std::vector<std::uint32_t> group_of_;
    std::vector<std::uint32_t> member_offsets_;  // group_count + 1
    std::vector<std::uint32_t> members_;         // stops, group by group
    std::vector<std::uint32_t> walk_offsets_;  // the set's
    std::vector<Walk> walks_;
    std::vector<Run> runs_;
    std::vector<std::uint32_t> run_offsets_;
};

}  // namespace tarnio
