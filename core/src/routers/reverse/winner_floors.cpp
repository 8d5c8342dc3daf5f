#include "routers/reverse/winner_floors.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "routers/raptor/search.h"
#include "routers/reverse/lane_arrivals.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

namespace {

constexpr std::uint32_t NONE = UNREACHED;
constexpr std::uint32_t LATEST_PREVIOUS_DAY_TIME = UNREACHED - raptor::search::PREVIOUS_DAY_OFFSET;

std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) noexcept {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + b, UNREACHED));
}

// The latest slot of `lane` a label at `position` with `time` (the date's
// clock) alights, as the backward search picks it: the latest trip that
// reaches the position in time, is not excluded and does not reach it
// before the lane's midnight; NONE without one.
std::uint32_t latest_alighted(const tbtr::SlotTable& slots, std::span<const TripIdx> slot_trip, const Request& request,
                              std::uint32_t lane, StopPosition position, std::uint32_t time) {
    const std::uint32_t day_offset = slots.lane_offset(lane);
    const std::uint32_t first = slots.lane_first_slot(lane).value();
    const std::uint32_t end = first + slots.lane_size(lane);
    const auto arrival_at = [&](std::uint32_t slot) { return lane_arrival(slots, slot, position); };
    if (arrival_at(end - 1) < day_offset) return NONE;
    const std::uint32_t low = first_slot_arriving_after(slots, lane, position, std::uint64_t{time} + day_offset);
    for (std::uint32_t slot = low; slot-- > first;) {
        if (request.excludes_trip(slot_trip[slot])) continue;
        return arrival_at(slot) < day_offset ? NONE : slot;
    }
    return NONE;
}

// The footpaths leaving each stop, grouped by target where the reversed set
// is grouped by source (a dense set): the forward pass walks them.
ReversedTransfers grouped_leaving(const ReversedTransfers& reversed) {
    ReversedTransfers leaving = reversed.turned_around();
    if (reversed.walk_groups() != nullptr) leaving.group_walks(Transfers::WALK_GROUP_SIZE);
    return leaving;
}

}  // namespace

WinnerReads::WinnerReads(const ReversedTransfers& reversed, std::span<const StopIdx> read_stops)
    : reversed_(&reversed), stops_(read_stops.begin(), read_stops.end()), leaving_(grouped_leaving(reversed)) {
    std::sort(stops_.begin(), stops_.end());
    stops_.erase(std::unique(stops_.begin(), stops_.end()), stops_.end());
}

WinnerReads::WinnerReads(const ReversedTransfers& reversed, std::uint32_t stop_count)
    : reversed_(&reversed), leaving_(grouped_leaving(reversed)) {
    stops_.reserve(stop_count);
    for (std::uint32_t stop = 0; stop < stop_count; ++stop) stops_.push_back(StopIdx(stop));
}

void WinnerFloors::compute(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                           const WinnerReads& reads, FloorSources sources, std::uint32_t first_deadline) {
    stop_count_ = timetable.stop_count();
    rounds_ = std::uint32_t{request.max_transfers} + 2;
    previous_day_active_ = request.any_previous_day_service();
    is_improved_.assign(stop_count_, 0);
    is_alighted_.assign(stop_count_, 0);
    queue_position_.assign(timetable.pattern_count(), NO_POSITION);
    // The stop lists swap buffers step by step: each holds room for every
    // stop, so a warm state allocates nothing.
    for (auto* stops : {&marked_, &improved_, &alighted_}) stops->reserve(stop_count_);
    queued_.reserve(timetable.pattern_count());
    const std::size_t most_sources = reads.stops().size() * (sources == FloorSources::winner ? 1 : rounds_);
    sources_.reserve(most_sources);
    sorted_sources_.reserve(most_sources);
    if (sources == FloorSources::every_deadline) {
        latest_pass(timetable, day, request, reads.reversed(), std::min(first_deadline, request.departure));
        keep_first_latest(reads);
    }
    // The pass at the deadline last: its latest times bound the forward pass.
    latest_pass(timetable, day, request, reads.reversed(), request.departure);
    if (sources == FloorSources::every_deadline)
        collect_window_sources(reads);
    else
        collect_sources(reads, sources);
    earliest_pass(timetable, day, reads);
}

void WinnerFloors::keep_first_latest(const WinnerReads& reads) {
    first_latest_.resize(reads.stops().size() * rounds_);
    for (std::size_t i = 0; i < reads.stops().size(); ++i) {
        const StopIdx stop = reads.stops()[i];
        require(stop.value() < stop_count_, "read stop outside the timetable");
        for (std::uint32_t round = 0; round < rounds_; ++round)
            first_latest_[i * rounds_ + round] = late_ride_[std::size_t{round} * stop_count_ + stop.index()];
    }
}

// Over a window, per read stop and every round by which the stop is reached
// at the deadline: a source no later than every state of that round the
// profiles read at any deadline of the window. Such a state is the latest
// of its round by its deadline m and leaves later than every state with
// fewer rides by m. Latest times only rise with the deadline, and the
// search's states arriving by the first deadline F leave as late as the
// backward pass's by F (every journey arriving by F arrives by m; a label
// of the search covers each, see ReverseSearch::cannot_win): so the state
// leaves no earlier than the latest by F with as many rides, and later
// than the latest by F with fewer. A stop not reached by F has no such
// bound: its source leaves at 0. All rounds, not only those up to the
// pass's last: at an earlier deadline a state with more rides may lead.
void WinnerFloors::collect_window_sources(const WinnerReads& reads) {
    sources_.clear();
    for (std::size_t i = 0; i < reads.stops().size(); ++i) {
        const StopIdx stop = reads.stops()[i];
        require(stop.value() < stop_count_, "read stop outside the timetable");
        const std::uint32_t* const by_first = first_latest_.data() + i * rounds_;
        for (std::uint32_t round = 1; round < rounds_; ++round) {
            if (late_ride_[std::size_t{round} * stop_count_ + stop.index()] == 0) continue;
            const std::uint32_t latest = by_first[round];
            const std::uint32_t fewer = by_first[round - 1];
            sources_.push_back({round, stop, latest == 0 ? 0 : (latest > fewer ? latest - 1 : fewer)});
        }
    }
}

// Per read stop with a winner, its departure and its level: the fewest
// rides it is reached with. For every ride count, one source per round in
// which the stop's latest boarding time rose (the times are kept over the
// rounds up to each): that round's latest time, at that round's level.
void WinnerFloors::collect_sources(const WinnerReads& reads, FloorSources sources) {
    sources_.clear();
    const std::size_t last = std::size_t{last_round_} * stop_count_;
    for (const StopIdx stop : reads.stops()) {
        require(stop.value() < stop_count_, "read stop outside the timetable");
        const std::uint32_t beyond = late_ride_[last + stop.index()];
        if (beyond == 0) continue;
        if (sources == FloorSources::every_ride_count) {
            std::uint32_t below = 0;
            for (std::uint32_t round = 1; round <= last_round_; ++round) {
                const std::uint32_t latest = late_ride_[std::size_t{round} * stop_count_ + stop.index()];
                if (latest > below) sources_.push_back({round, stop, latest - 1});
                below = latest;
            }
            continue;
        }
        std::uint32_t fewest = last_round_;
        while (fewest > 1 && late_ride_[std::size_t{fewest - 1} * stop_count_ + stop.index()] == beyond) --fewest;
        sources_.push_back({fewest, stop, beyond - 1});
    }
}

void WinnerFloors::raise_latest(std::uint32_t round, StopIdx stop, std::uint32_t time, bool by_ride) {
    const std::size_t at = std::size_t{round} * stop_count_ + stop.index();
    const std::uint32_t beyond = time + 1;
    if (by_ride && beyond > late_ride_[at]) {
        late_ride_[at] = beyond;
        if (!is_alighted_[stop.index()]) {
            is_alighted_[stop.index()] = 1;
            alighted_.push_back(stop.value());
        }
    }
    if (beyond <= late_any_[at]) return;
    late_any_[at] = beyond;
    if (!is_improved_[stop.index()]) {
        is_improved_[stop.index()] = 1;
        improved_.push_back(stop.value());
    }
}

void WinnerFloors::queue(const tbtr::DayTimetable& day, bool latest_first) {
    queued_.clear();
    for (const std::uint32_t stop : marked_) {
        for (const PatternStop& occurrence : day.boardings().at(StopIdx(stop))) {
            StopPosition& at = queue_position_[occurrence.pattern.index()];
            if (at == NO_POSITION) {
                queued_.push_back(occurrence.pattern);
                at = occurrence.position;
            } else {
                at = latest_first ? std::max(at, occurrence.position) : std::min(at, occurrence.position);
            }
        }
    }
}

// The backward search's latest times, one per (round, stop) over the
// rounds up to it: the latest label of a round alights the latest trip any
// label of it alights, so every round's latest time is the full search's
// (a label too late to move back a day never occurs: the search turns the
// floors off for such deadlines).
void WinnerFloors::latest_pass(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                               const ReversedTransfers& reversed, std::uint32_t deadline) {
    const std::size_t cells = std::size_t{rounds_} * stop_count_;
    late_any_.assign(cells, 0);
    late_ride_.assign(cells, 0);
    improved_.clear();
    for (const StopWalk& entry : request.egress) {
        require(entry.stop.value() < stop_count_, "egress stop outside the timetable");
        if (deadline < entry.seconds || request.excludes_stop(entry.stop)) continue;
        const std::uint32_t leave = deadline - entry.seconds;
        raise_latest(0, entry.stop, leave, false);
        if (entry.stop.value() >= reversed.stop_count()) continue;
        for (const IncomingTransfer& edge : reversed.incoming_to(entry.stop))
            if (!request.excludes_stop(edge.source) && leave >= edge.seconds)
                raise_latest(0, edge.source, leave - edge.seconds, false);
    }
    last_round_ = 0;
    for (std::uint32_t round = 1; round < rounds_; ++round) {
        marked_.swap(improved_);
        improved_.clear();
        for (const std::uint32_t stop : marked_) is_improved_[stop] = 0;
        if (marked_.empty()) break;
        const std::size_t row = std::size_t{round} * stop_count_;
        std::copy_n(late_any_.begin() + static_cast<std::ptrdiff_t>(row - stop_count_), stop_count_,
                    late_any_.begin() + static_cast<std::ptrdiff_t>(row));
        std::copy_n(late_ride_.begin() + static_cast<std::ptrdiff_t>(row - stop_count_), stop_count_,
                    late_ride_.begin() + static_cast<std::ptrdiff_t>(row));
        last_round_ = round;
        queue(day, true);
        for (const PatternIdx pattern : queued_)
            scan_backward(timetable, day, request, round,
                          pattern, std::exchange(queue_position_[pattern.index()], NO_POSITION));
        walk_back(request, reversed, round);
    }
    for (const std::uint32_t stop : improved_) is_improved_[stop] = 0;
    improved_.clear();
    // No label arises after the last round: its times hold for the rest.
    const auto last = static_cast<std::ptrdiff_t>(std::size_t{last_round_} * stop_count_);
    for (std::uint32_t round = last_round_ + 1; round < rounds_; ++round) {
        const auto row = static_cast<std::ptrdiff_t>(std::size_t{round} * stop_count_);
        std::copy_n(late_any_.begin() + last, stop_count_, late_any_.begin() + row);
        std::copy_n(late_ride_.begin() + last, stop_count_, late_ride_.begin() + row);
    }
}

template <class KeyOf, class BoundOf, class WalkTo>
void WinnerFloors::walk_from_alighted(const ReversedTransfers& set, bool ties, KeyOf&& key_of, BoundOf&& bound_of,
                                      WalkTo&& walk_to) {
    const WalkGroups* groups = set.walk_groups();
    if (groups != nullptr && !alighted_.empty()) {
        group_bounds_.resize(groups->group_count());
        groups->bound_groups_by(stop_count_, bound_of, group_bounds_);
    }
    for (const std::uint32_t stop : alighted_) {
        is_alighted_[stop] = 0;
        if (stop >= set.stop_count()) continue;
        if (groups == nullptr) {
            for (const IncomingTransfer& edge : set.incoming_to(StopIdx(stop))) walk_to(stop, edge.source, edge.seconds);
            continue;
        }
        changed_groups_.clear();
        groups->for_each_run_below_bounds(StopIdx(stop), key_of(stop), group_bounds_.data(), ties,
                                          [&](std::uint32_t group, std::span<const Walk> run) {
                                              bool changed = false;
                                              for (const Walk& walk : run)
                                                  changed |= walk_to(stop, walk.target, walk.seconds);
                                              if (changed) changed_groups_.push_back(group);
                                          });
        groups->rebound_groups_by(changed_groups_, stop_count_, bound_of, group_bounds_.data());
    }
    alighted_.clear();
}

// A walk back of w seconds from a stop left at time t raises its source
// only where the source's latest time is still below t - w. Over walk
// groups, times are taken mirrored (LATEST - t), so that a later time is a
// smaller one and a group's bound, the largest mirrored latest time of its
// members, reads as for forward walks; a tie still raises.
void WinnerFloors::walk_back(const Request& request, const ReversedTransfers& reversed, std::uint32_t round) {
    constexpr std::uint32_t LATEST = UNREACHED;
    const std::size_t row = std::size_t{round} * stop_count_;
    const auto leave_time = [&](std::uint32_t stop) { return late_ride_[row + stop] - 1; };
    walk_from_alighted(
        reversed, true, [&](std::uint32_t stop) { return LATEST - leave_time(stop); },
        [&](std::size_t stop) { return LATEST - late_any_[row + stop]; },
        [&](std::uint32_t stop, StopIdx source, std::uint32_t seconds) {
            const std::uint32_t time = leave_time(stop);
            if (request.excludes_stop(source) || time < seconds) return false;
            const std::uint32_t before = late_any_[row + source.index()];
            raise_latest(round, source, time - seconds, false);
            return late_any_[row + source.index()] != before;
        });
}

void WinnerFloors::scan_backward(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                                 std::uint32_t round, PatternIdx pattern, StopPosition start) {
    if (request.excludes_route(timetable.route_of(pattern))) return;
    const tbtr::SlotTable& slots = day.slots();
    const std::span<const TripIdx> slot_trip = day.view().slot_trip();
    const tbtr::PatternLanes& lanes = day.view().pattern_lanes()[pattern.index()];
    const std::span<const StopIdx> stops = timetable.stops_of(pattern);
    const std::size_t before = std::size_t{round - 1} * stop_count_;
    std::uint32_t held[2] = {NONE, NONE};
    const std::optional<std::uint32_t> lane_of[2] = {lanes.today,
                                                     previous_day_active_ ? lanes.overnight : std::nullopt};
    for (std::size_t i = std::size_t{start} + 1; i-- > 0;) {
        const auto position = static_cast<StopPosition>(i);
        const StopIdx stop = stops[i];
        if (request.excludes_stop(stop)) continue;
        for (int l = 0; l < 2; ++l) {
            if (held[l] == NONE) continue;
            const std::uint32_t departure = slots.run(tbtr::ViewTrip(held[l])).times[position].departure;
            const std::uint32_t day_offset = slots.lane_offset(*lane_of[l]);
            if (departure >= day_offset) raise_latest(round, stop, departure - day_offset, true);
        }
        const std::uint32_t beyond = late_any_[before + stop.index()];
        if (beyond == 0) continue;
        for (int l = 0; l < 2; ++l) {
            if (!lane_of[l]) continue;
            // A later trip than the held one must reach this stop in time.
            if (held[l] != NONE && (held[l] + 1 == slots.lane_end(tbtr::ViewTrip(held[l])).value() ||
                                    lane_arrival(slots, held[l] + 1, position) >
                                        std::uint64_t{beyond - 1} + slots.lane_offset(*lane_of[l])))
                continue;
            const std::uint32_t slot = latest_alighted(slots, slot_trip, request, *lane_of[l], position, beyond - 1);
            if (slot != NONE && (held[l] == NONE || slot > held[l])) held[l] = slot;
        }
    }
}

// A traveller later than every label of its kind at the stop (over the
// rounds up to the level) is no label's ancestor: nothing is noted, and
// nothing rides or walks on from there.
void WinnerFloors::lower_earliest(std::uint32_t level, StopIdx stop, std::uint32_t time, bool alighted) {
    const std::size_t at = std::size_t{level} * stop_count_ + stop.index();
    if (alighted && time < early_walk_[at] && time < late_any_[at]) {
        early_walk_[at] = time;
        if (!is_alighted_[stop.index()]) {
            is_alighted_[stop.index()] = 1;
            alighted_.push_back(stop.value());
        }
    }
    if (time >= early_ride_[at] || time >= late_ride_[at]) return;
    early_ride_[at] = time;
    if (!is_improved_[stop.index()]) {
        is_improved_[stop.index()] = 1;
        improved_.push_back(stop.value());
    }
}

// From every source (a read stop left at a winner's departure with its
// rides), the earliest time at each stop per number of rides left, over
// the levels from there up.
void WinnerFloors::earliest_pass(const Timetable& timetable, const tbtr::DayTimetable& day,
                                 const WinnerReads& reads) {
    const std::size_t cells = std::size_t{rounds_} * stop_count_;
    early_ride_.assign(cells, UNREACHED);
    early_walk_.assign(cells, UNREACHED);
    // Levels descending, by counting: a handful of levels, thousands of sources.
    by_level_.assign(rounds_ + std::size_t{1}, 0);
    for (const Source& source : sources_) ++by_level_[rounds_ - source.level];
    for (std::uint32_t i = 0; i < rounds_; ++i) by_level_[i + 1] += by_level_[i];
    sorted_sources_.resize(sources_.size());
    for (const Source& source : sources_) sorted_sources_[by_level_[rounds_ - 1 - source.level]++] = source;
    sources_.swap(sorted_sources_);
    improved_.clear();
    alighted_.clear();
    std::size_t next_source = 0;
    for (std::uint32_t level = rounds_ - 1; level >= 1; --level) {
        const std::size_t row = std::size_t{level} * stop_count_;
        if (level + 1 < rounds_) {
            std::copy_n(early_ride_.begin() + static_cast<std::ptrdiff_t>(row + stop_count_), stop_count_,
                        early_ride_.begin() + static_cast<std::ptrdiff_t>(row));
            std::copy_n(early_walk_.begin() + static_cast<std::ptrdiff_t>(row + stop_count_), stop_count_,
                        early_walk_.begin() + static_cast<std::ptrdiff_t>(row));
            // Ride down from the stops that improved one level up.
            queue(day, false);
            for (const PatternIdx pattern : queued_)
                scan_forward(timetable, day, level, pattern,
                             std::exchange(queue_position_[pattern.index()], NO_POSITION));
            walk_on(reads, level);
        }
        for (; next_source < sources_.size() && sources_[next_source].level == level; ++next_source)
            lower_earliest(level, sources_[next_source].stop, sources_[next_source].time, false);
        marked_.swap(improved_);
        improved_.clear();
        for (const std::uint32_t stop : marked_) is_improved_[stop] = 0;
    }
    marked_.clear();
}

// A walk on lowers its target only below the target's earliest ride and
// latest boarding time there: over walk groups, a group's bound is the
// latest such threshold among its members.
void WinnerFloors::walk_on(const WinnerReads& reads, std::uint32_t level) {
    const std::size_t row = std::size_t{level} * stop_count_;
    walk_from_alighted(
        reads.leaving_set(), false, [&](std::uint32_t stop) { return early_walk_[row + stop]; },
        [&](std::size_t stop) { return std::min(early_ride_[row + stop], late_ride_[row + stop]); },
        [&](std::uint32_t stop, StopIdx target, std::uint32_t seconds) {
            const std::uint32_t before = early_ride_[row + target.index()];
            lower_earliest(level, target, saturating_sum(early_walk_[row + stop], seconds), false);
            return early_ride_[row + target.index()] != before;
        });
}

// Riding forward into `level` from the boarding floors one level up.
void WinnerFloors::scan_forward(const Timetable& timetable, const tbtr::DayTimetable& day, std::uint32_t level,
                                PatternIdx pattern, StopPosition start) {
    const tbtr::SlotTable& slots = day.slots();
    const tbtr::PatternLanes& lanes = day.view().pattern_lanes()[pattern.index()];
    const std::span<const StopIdx> stops = timetable.stops_of(pattern);
    const std::size_t above = std::size_t{level + 1} * stop_count_;
    std::uint32_t held[2] = {NONE, NONE};
    const std::optional<std::uint32_t> lane_of[2] = {lanes.today, lanes.overnight};
    for (std::size_t i = start; i < stops.size(); ++i) {
        const auto position = static_cast<StopPosition>(i);
        const StopIdx stop = stops[i];
        for (int l = 0; l < 2; ++l) {
            if (held[l] == NONE) continue;
            const std::int64_t arrival = slots.signed_arrival(tbtr::ViewTrip(held[l]), position);
            lower_earliest(level, stop, static_cast<std::uint32_t>(std::clamp<std::int64_t>(arrival, 0, UNREACHED)),
                           true);
        }
        const std::uint32_t from = early_ride_[above + stop.index()];
        if (from == UNREACHED) continue;
        for (int l = 0; l < 2; ++l) {
            if (!lane_of[l]) continue;
            // An earlier trip departs here no later than the held one.
            if (held[l] != NONE && (held[l] == slots.lane_first_slot(*lane_of[l]).value() ||
                                    slots.signed_departure(tbtr::ViewTrip(held[l] - 1), position) < std::int64_t{from}))
                continue;
            const tbtr::ViewTrip found = slots.earliest_boardable(*lane_of[l], position, from);
            if (found != tbtr::NO_SLOT && (held[l] == NONE || found.value() < held[l])) held[l] = found.value();
        }
    }
}

}  // namespace tarnio::reverse::search
