/*
 * Cuts a footpath set's stops into small groups and lays out a copy of each stop's walks run by
 * run, one run for each group the stop reaches. The group of each stop is settled first, because
 * the member lists, the sort of the walks and the runs all read it. Afterwards the two bound
 * methods turn a search's arrivals into one limit per group, which a run's least seconds are held
 * against to pass over the run as a whole.
 */
#include "transfers/walk_groups.h"

#include <algorithm>
#include <limits>

#include "support/cancellation.h"

namespace tarnio {
namespace {

constexpr std::uint32_t NO_GROUP = std::numeric_limits<std::uint32_t>::max();

// Stops in index order found a group each unless already in one: the stop
// and the nearest stops its walks reach that are in no group yet (by
// seconds, then index), up to `group_size` in all.
std::vector<std::uint32_t> group_stops(std::span<const std::uint32_t> offsets, std::span<const Walk> walks,
                                       std::uint32_t group_size, std::uint32_t& group_count) {
    const std::size_t stop_count = offsets.size() - 1;
    std::vector<std::uint32_t> group_of(stop_count, NO_GROUP);
    std::vector<Walk> nearest;
    group_count = 0;
    for (std::size_t founder = 0; founder < stop_count; ++founder) {
        if (group_of[founder] != NO_GROUP) continue;
        const std::uint32_t group = group_count++;
        group_of[founder] = group;
        nearest.assign(walks.begin() + offsets[founder], walks.begin() + offsets[founder + 1]);
        std::sort(nearest.begin(), nearest.end(), [](const Walk& a, const Walk& b) {
            return a.seconds != b.seconds ? a.seconds < b.seconds : a.target < b.target;
        });
        std::uint32_t members = 1;
        for (const Walk& walk : nearest) {
            if (members == group_size) break;
            std::uint32_t& member = group_of[walk.target.index()];
            // Stops already in a group, the founder included if it has a walk to itself, use up no
            // room: with group_size 3 and nearest stops 4, 7 and 9, of which 4 is taken, the
            // founder is joined by 7 and 9.
            if (member != NO_GROUP) continue;
            member = group;
            ++members;
        }
    }
    return group_of;
}

}  // namespace

std::optional<WalkGroups> WalkGroups::build(std::span<const std::uint32_t> offsets, std::span<const Walk> walks,
                                            std::uint32_t group_size) {
    // Without any offsets the stop count, offsets.size() - 1, would wrap around.
    if (offsets.empty() || group_size == 0 || !slices_ascend_strictly(offsets, walks)) return std::nullopt;
    WalkGroups result;
    result.group_of_ = group_stops(offsets, walks, group_size, result.group_count_);
    const std::size_t stop_count = offsets.size() - 1;
    result.member_offsets_.assign(result.group_count_ + 1, 0);
    // Counts go one place to the right so that the running sum turns them into starts: groups of
    // 2, 3 and 1 stops give 0, 2, 3, 1 and then 0, 2, 5, 6.
    for (const std::uint32_t group : result.group_of_) ++result.member_offsets_[group + 1];
    for (std::uint32_t g = 0; g < result.group_count_; ++g) result.member_offsets_[g + 1] += result.member_offsets_[g];
    result.members_.resize(stop_count);
    {
        std::vector<std::uint32_t> next(result.member_offsets_.begin(), result.member_offsets_.end() - 1);
        for (std::uint32_t stop = 0; stop < stop_count; ++stop) result.members_[next[result.group_of_[stop]]++] = stop;
    }
    result.walk_offsets_.assign(offsets.begin(), offsets.end());
    result.walks_.assign(walks.begin(), walks.end());
    result.run_offsets_.assign(stop_count + 1, 0);
    const std::uint32_t* group_of = result.group_of_.data();
    // Sorting millions of walks takes a while: stoppable between stops.
    const std::atomic<bool>* const stop_flag = current_stop_flag();
    for (std::size_t stop = 0; stop < stop_count; ++stop) {
        stop_if_raised(stop_flag);
        const auto begin = result.walks_.begin() + offsets[stop];
        const auto end = result.walks_.begin() + offsets[stop + 1];
        result.max_walks_per_stop_ = std::max(result.max_walks_per_stop_, offsets[stop + 1] - offsets[stop]);
        // Within a group the slice's (target) order stays.
        std::stable_sort(begin, end, [group_of](const Walk& a, const Walk& b) {
            return group_of[a.target.index()] < group_of[b.target.index()];
        });
        for (auto walk = begin; walk != end; ++walk) {
            const std::uint32_t group = group_of[walk->target.index()];
            const auto position = static_cast<std::uint32_t>(walk - result.walks_.begin());
            // A stop's first walk opens a run even if the previous stop's last run has the same
            // group; otherwise that run would grow across the boundary between the two stops.
            if (walk == begin || result.runs_.back().group != group)
                result.runs_.push_back(Run{group, walk->seconds, position + 1});
            Run& run = result.runs_.back();
            run.min_seconds = std::min(run.min_seconds, walk->seconds);
            run.end = position + 1;
        }
        // A stop without walks repeats the previous offset and so has no runs.
        result.run_offsets_[stop + 1] = static_cast<std::uint32_t>(result.runs_.size());
    }
    return result;
}

// Members arriving at 900 and 960 give a bound of 960: a run of at least 60 seconds taken at 900
// is then passed over, unless ties count.
void WalkGroups::bound_groups(std::span<const std::uint32_t> arrivals, std::span<std::uint32_t> bounds) const noexcept {
    bound_groups_by(arrivals.size(), [arrivals](std::size_t stop) { return arrivals[stop]; }, bounds);
}

// Recomputes the listed groups from their member lists alone; the other bounds keep their values,
// which still hold as long as arrivals only fall.
void WalkGroups::rebound_groups(std::span<const std::uint32_t> groups, std::span<const std::uint32_t> arrivals,
                                std::uint32_t* bounds) const noexcept {
    rebound_groups_by(groups, arrivals.size(), [arrivals](std::size_t stop) { return arrivals[stop]; }, bounds);
}

}  // namespace tarnio
