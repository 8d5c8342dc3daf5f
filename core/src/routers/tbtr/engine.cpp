#include "routers/tbtr/engine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "routers/drivers/flat_rows.h"
#include "routers/drivers/time_rows.h"
#include "routers/time_sums.h"
#include "support/errors.h"
#include "transfers/improving_walks.h"

namespace tarnio::tbtr {
namespace {

// One-to-all: one best arrival per stop, whatever the round.
class StopBests {
public:
    StopBests(std::vector<std::uint32_t>& best, SelectList<std::uint32_t>& touched)
        : best_(best.data()), touched_(touched) {}

    bool improve(StopIdx stop, std::uint32_t time, std::uint32_t /*round*/) {
        std::uint32_t& held = best_[stop.index()];
        if (time >= held) return false;
        if (held == UNREACHED) touched_.push_back(stop.value());
        held = time;
        return true;
    }
    std::uint32_t at(StopIdx stop, std::uint32_t /*round*/) const { return best_[stop.index()]; }

    // improve() decided by a select rather than a branch, for the rides
    // along a scan, where whether a stop improves follows no pattern a
    // branch predictor can learn (a third of them do). A batch of at most
    // `count` such improvements opens the touched list for them
    // (select_list.h) and closes it after.
    std::uint32_t* open_batch(std::size_t count) { return touched_.open(count); }
    bool improve_in_batch(std::uint32_t stop, std::uint32_t time, std::uint32_t*& touched_end) {
        const std::uint32_t held = best_[stop];
        const bool improves = time < held;
        best_[stop] = improves ? time : held;
        *touched_end = stop;
        touched_end += static_cast<std::size_t>(improves & (held == UNREACHED));
        return improves;
    }
    void close_batch(const std::uint32_t* touched_end) { touched_.close(touched_end); }
    // improve() within a batch, still decided by a branch (for walks, where
    // few improve), only the touched list written by a select.
    bool improve_in_batch_by_branch(std::uint32_t stop, std::uint32_t time, std::uint32_t*& touched_end) {
        const std::uint32_t held = best_[stop];
        if (time >= held) return false;
        best_[stop] = time;
        *touched_end = stop;
        touched_end += static_cast<std::size_t>(held == UNREACHED);
        return true;
    }

private:
    std::uint32_t* best_;  // the state's, never resized during a search
    SelectList<std::uint32_t>& touched_;
};

// Windows: per stop and round the best arrival with at most that many
// transfers; an improvement in one round lowers the later rounds too. The
// last round's entry is also kept per stop, where the drivers read it.
class RoundLabels {
public:
    RoundLabels(std::vector<std::uint32_t>& labels, std::uint32_t rows, std::vector<std::uint32_t>& touched,
                std::vector<std::uint32_t>& best)
        : labels_(labels), rows_(rows), touched_(touched), best_(best) {}

    std::uint32_t at(StopIdx stop, std::uint32_t round) const { return labels_[stop.index() * rows_ + round]; }

    bool improve(StopIdx stop, std::uint32_t time, std::uint32_t round) {
        std::uint32_t* row = labels_.data() + stop.index() * rows_;
        if (time >= row[round]) return false;
        // Labels never increase along a row, so an untouched stop still
        // has its last round unreached.
        if (row[rows_ - 1] == UNREACHED) touched_.push_back(stop.value());
        for (std::uint32_t q = round; q < rows_ && time < row[q]; ++q) row[q] = time;
        best_[stop.index()] = row[rows_ - 1];
        return true;
    }

private:
    std::vector<std::uint32_t>& labels_;
    std::uint32_t rows_;
    std::vector<std::uint32_t>& touched_;
    std::vector<std::uint32_t>& best_;
};

// The layout of a view laid out by the caller.
std::shared_ptr<const EngineLayout> layout_of_view(const Timetable& timetable, DayView view) {
    return EngineLayout::for_day(std::make_shared<const DayTimetable>(timetable, std::move(view)));
}

void require_access_stops(std::span<const StopWalk> access, std::uint32_t stop_count) {
    for (const StopWalk& entry : access)
        require(entry.stop.value() < stop_count, "internal error: access stop outside the timetable");
}

}  // namespace

// ----------------------------------------------------------------------------
// Horizons and queues

HorizonTable::HorizonTable(const SlotTable& slots, std::uint32_t rows, bool per_round, Layout layout)
    : slots_(&slots),
      rows_(rows),
      per_round_(per_round),
      columns_(per_round ? rows : 1),
      slot_stride_(layout == Layout::by_round ? 1 : columns_),
      column_stride_(layout == Layout::by_round ? slots.slot_count() : 1),
      lowered_(slots.slot_count(), 0) {
    require(rows > 0, "internal error: search always has a round");
    entries_.resize(drivers::buffer_product(columns_, slots.slot_count()));
    for (std::uint32_t s = 0; s < slots.slot_count(); ++s) refill(s);
    if (layout == Layout::by_round && columns_ > 1)
        fresh_.assign(entries_.begin(), entries_.begin() + slots.slot_count());
}

void HorizonTable::refill(std::uint32_t s) {
    const auto fresh = static_cast<StopPosition>(slots_->stop_count(ViewTrip(s)));
    for (std::uint32_t k = 0; k < columns_; ++k) entries_[cell(s, k)] = fresh;
}

void HorizonTable::cover(ViewTrip covered, std::uint32_t round, StopPosition position) {
    // Entries never increase along a lane's slots nor along the rounds, so
    // the first entry already at or below `position` ends the sweep.
    const std::uint32_t slot = covered.value();
    const std::uint32_t end = slots_->lane_end(covered).value();
    if (columns_ == 1) {
        // One entry per slot: an entry still at the lane's stop count (every
        // slot of a lane has it) has not been lowered yet.
        const auto fresh = static_cast<StopPosition>(slots_->stop_count(covered));
        StopPosition* entries = entries_.data();
        for (std::uint32_t s = slot; s < end && entries[s] > position; ++s) {
            if (entries[s] == fresh) lowered_slots_.push_back(s);
            entries[s] = position;
        }
        return;
    }
    // The table's geometry in locals: listing a lowered slot may grow a
    // vector, after which the members would be read again at every entry.
    const std::uint32_t first_column = column(round);
    const std::uint32_t column_count = columns_;
    const std::size_t slot_stride = slot_stride_;
    const std::size_t column_stride = column_stride_;
    StopPosition* const first_entries = entries_.data() + cell(0, first_column);
    std::uint8_t* const lowered = lowered_.data();
    for (std::uint32_t s = slot; s < end; ++s) {
        StopPosition* entry = first_entries + s * slot_stride;
        if (*entry <= position) return;
        if (lowered[s] == 0) [[unlikely]] {
            lowered[s] = 1;
            lowered_slots_.push_back(s);
        }
        // Every later round, as a min rather than up to the first entry
        // already low enough: where that first entry lies varies from call
        // to call, and the loop's end cost a mispredicted branch.
        for (std::uint32_t k = first_column; k < column_count; ++k, entry += column_stride)
            *entry = std::min(*entry, position);
    }
}

void HorizonTable::cover_round(ViewTrip covered, std::uint32_t round, StopPosition position) {
    // Entries never increase along a lane's slots, so the first entry
    // already at or below `position` ends the sweep.
    const std::uint32_t end = slots_->lane_end(covered).value();
    StopPosition* const entries = entries_.data() + cell(0, column(round));
    const std::size_t stride = slot_stride_;
    std::uint8_t* const lowered = lowered_.data();
    for (std::uint32_t s = covered.value(); s < end && entries[s * stride] > position; ++s) {
        if (lowered[s] == 0) [[unlikely]] {
            lowered[s] = 1;
            lowered_slots_.push_back(s);
        }
        entries[s * stride] = position;
    }
}

void HorizonTable::carry_down(std::uint32_t round) {
    require(slot_stride_ == 1 && round > 0 && round < columns_, "internal error: horizons carried outside the table");
    // (Every entry lowered here traces back to a cover of its slot, which
    // listed it for the reset.)
    StopPosition* const entries = entries_.data() + cell(0, round);
    const StopPosition* const above = entries_.data() + cell(0, round - 1);
    const std::size_t count = slots_->slot_count();
    // Eight entries at a time: the build targets plain SSE2, where the
    // compiler leaves the loop scalar.
    using Lanes = std::uint16_t __attribute__((vector_size(16)));
    constexpr std::size_t WIDTH = sizeof(Lanes) / sizeof(StopPosition);
    static_assert(sizeof(StopPosition) == sizeof(std::uint16_t));
    const std::size_t lane_count = count - count % WIDTH;
    for (std::size_t s = 0; s < lane_count; s += WIDTH) {
        Lanes own;
        Lanes carried;
        std::memcpy(&own, entries + s, sizeof(Lanes));
        std::memcpy(&carried, above + s, sizeof(Lanes));
        const auto lower = reinterpret_cast<Lanes>(carried < own);
        own = (carried & lower) | (own & ~lower);
        std::memcpy(entries + s, &own, sizeof(Lanes));
    }
    for (std::size_t s = lane_count; s < count; ++s) entries[s] = std::min(entries[s], above[s]);
}

void HorizonTable::reset() {
    if (refills_whole()) {
        for (std::uint32_t k = 0; k < columns_; ++k)
            std::copy(fresh_.begin(), fresh_.end(), entries_.begin() + cell(0, k));
        std::fill(lowered_.begin(), lowered_.end(), std::uint8_t{0});
        lowered_slots_.clear();
        return;
    }
    for (const std::uint32_t s : lowered_slots_) {
        refill(s);
        lowered_[s] = 0;  // (unused with one column)
    }
    lowered_slots_.clear();
}

namespace set {

void enqueue(HorizonTable& horizons, std::uint32_t round, std::vector<Segment>& segments, RoundQueue& queue,
             const Segment& candidate) {
    const StopPosition horizon = horizons.at(candidate.trip, round);
    if (candidate.position >= horizon) return;
    queue.push_back(QueueEntry{static_cast<std::uint32_t>(segments.size()), horizon});
    segments.push_back(candidate);
    horizons.cover(candidate.trip, round, candidate.position);
}

}  // namespace set

void TbtrEngine::queue_segment(HorizonTable& horizons, std::uint32_t round, std::vector<Segment>& segments,
                               RoundQueue& queue, const Segment& candidate, StopPosition horizon) const {
    queue.push_back(QueueEntry{static_cast<std::uint32_t>(segments.size()), horizon});
    segments.push_back(candidate);
    horizons.cover(candidate.trip, round, candidate.position);
}

// ----------------------------------------------------------------------------
// Search state

SearchState::SearchState(const TbtrEngine& engine)
    : engine_(&engine),
      walked_(engine.stop_count()),
      rides_(engine.stop_count()),
      walk_boardings_(engine.slots().slot_count()),
      walk_boarded_slots_(std::size_t{engine.slots().slot_count()} + 1),
      best_(engine.stop_count(), UNREACHED),
      round_best_(engine.stop_count(), UNREACHED),
      egress_by_ride_(engine.footpaths().walks_between_rides() && engine.footpaths().walks_apart()) {
    if (egress_by_ride_) ride_bests_.assign(engine.stop_count(), UNREACHED);
    if (const WalkGroups* groups = engine.footpaths().walk_groups()) {
        group_bounds_.assign(groups->group_count(), 0);
        improved_groups_.reserve(groups->group_count());
        groups->reserve_found(found_walks_);
    }
}

void SearchState::prepare(std::uint32_t rows, bool per_round) {
    if (!horizons_ || horizons_->rows() != rows || horizons_->per_round() != per_round)
        horizons_.emplace(engine_->slots(), rows, per_round);
    else
        horizons_->reset();
    segments_.clear();
    queues_.resize(rows);
    for (RoundQueue& queue : queues_) queue.clear();
    clear_walked();
    clear_rides();
    for (const std::uint32_t stop : ride_bests_touched_) ride_bests_[stop] = UNREACHED;
    ride_bests_touched_.clear();
    request_ = nullptr;
}

// The rides of an open set's run are its earliest ride at each stop that
// any ride reached (a scan records every ride it alights, improving or
// not), so their least over the runs is each stop's earliest ride.
void SearchState::keep_ride_bests() {
    if (!egress_by_ride_) return;
    for (const std::uint32_t stop : ride_stops_) {
        std::uint32_t& best = ride_bests_[stop];
        if (best == UNREACHED) ride_bests_touched_.push_back(stop);
        best = std::min(best, rides_[stop].arrival);
    }
}

void SearchState::reset_best() {
    for (std::uint32_t stop : best_touched_) best_[stop] = UNREACHED;
    best_touched_.clear();
}

void SearchState::reset_labels(std::uint32_t rows) {
    for (std::uint32_t stop : label_touched_) round_best_[stop] = UNREACHED;
    if (label_rows_ != rows) {
        labels_.assign(std::size_t{engine_->stop_count()} * rows, UNREACHED);
        label_rows_ = rows;
    } else {
        for (std::uint32_t stop : label_touched_)
            std::fill_n(labels_.begin() + static_cast<std::ptrdiff_t>(std::size_t{stop} * rows), rows, UNREACHED);
    }
    label_touched_.clear();
}

void SearchState::clear_walked() {
    for (std::uint32_t stop : walked_stops_) walked_[stop].arrival = UNREACHED;
    walked_stops_.clear();
    for (std::uint32_t stop : pending_stops_) rides_[stop].pending = false;
    pending_stops_.clear();
    transfer_points_.clear();
}

void SearchState::clear_rides() {
    for (std::uint32_t stop : ride_stops_) rides_[stop].arrival = UNREACHED;
    ride_stops_.clear();
}

// ----------------------------------------------------------------------------
// Construction

TbtrEngine::TbtrEngine(const Transfers& footpaths, std::shared_ptr<const EngineLayout> layout,
                       std::shared_ptr<const TransferSet> owned_set, const TransferSet* set)
    : layout_(std::move(layout)),
      owned_set_(std::move(owned_set)),
      set_(set != nullptr ? set : owned_set_.get()),
      view_(&layout_->day().view()),
      timetable_(&layout_->day().timetable()),
      footpaths_(&footpaths),
      slots_(layout_->day().slots()),
      boardings_(layout_->day().boardings()),
      stop_lanes_(layout_->stop_lanes()),
      has_walks_(!footpaths.transfers().empty()),
      slot_arrival_begin_(layout_->slot_arrival_begin()),
      slot_arrivals_(layout_->slot_arrivals()) {
    require_targets_within(footpaths, timetable_->stop_count());
    require(set_->fits(slots_), "internal error: transfer set does not belong to the day view");
}

TbtrEngine TbtrEngine::build_engine(const Timetable& timetable, const Transfers& footpaths, DayView view,
                                    TransferSet&& owned_set) {
    return build_engine(footpaths, layout_of_view(timetable, std::move(view)),
                        std::make_shared<const TransferSet>(std::move(owned_set)));
}

TbtrEngine TbtrEngine::build_engine(const Timetable& timetable, const Transfers& footpaths, DayView view,
                                    const TransferSet& cached_set) {
    return build_engine(footpaths, layout_of_view(timetable, std::move(view)), cached_set);
}

TbtrEngine TbtrEngine::build_engine(const Transfers& footpaths, std::shared_ptr<const EngineLayout> layout,
                                    std::shared_ptr<const TransferSet> shared_set) {
    require(shared_set != nullptr, "internal error: engine without a transfer set");
    return TbtrEngine(footpaths, std::move(layout), std::move(shared_set), nullptr);
}

TbtrEngine TbtrEngine::build_engine(const Transfers& footpaths, std::shared_ptr<const EngineLayout> layout,
                                    const TransferSet& cached_set) {
    return TbtrEngine(footpaths, std::move(layout), nullptr, &cached_set);
}

TransferSet TbtrEngine::transfers_for_date(const Timetable& timetable, const std::vector<bool>& services_today,
                                           const std::vector<bool>& services_previous_day) {
    return transfers_for_view(DayView::for_date(timetable, services_today, services_previous_day), timetable);
}

TransferSet TbtrEngine::transfers_for_view(const DayView& view, const Timetable& timetable) {
    return TransferSet::for_view(view, timetable, Transfers::empty(timetable.stop_count()));
}

TbtrEngine TbtrEngine::for_date(const Timetable& timetable, const Transfers& footpaths,
                                const std::vector<bool>& services_today,
                                const std::vector<bool>& services_previous_day) {
    auto day = DayTimetable::for_date(timetable, services_today, services_previous_day);
    auto set = std::make_shared<const TransferSet>(transfers_for_view(day->view(), timetable));
    return build_engine(footpaths, EngineLayout::for_day(std::move(day)), std::move(set));
}

// ----------------------------------------------------------------------------
// Boarding

void TbtrEngine::board_at_stop(StopIdx stop, std::uint32_t time, SegmentOrigin origin, HorizonTable& horizons,
                               std::uint32_t round, std::vector<Segment>& segments, RoundQueue& queue) const {
    const HorizonTable::Column column = horizons.round_column(round);
    const std::uint32_t* rows = slots_.departure_rows();
    const std::uint16_t* packed = stop_lanes_.packed_rows();
    for (const StopLanes::Entry& boarding : stop_lanes_.at(stop)) {
        // Horizons never increase along a lane's slots: when its first slot
        // is covered here, every slot is, and no look-up is needed.
        if (column.at(ViewTrip(boarding.first_slot)) <= boarding.position) continue;
        const ViewTrip slot = boarding.earliest_boardable(rows, packed, time);
        if (slot == NO_SLOT) continue;
        const StopPosition horizon = column.at(slot);
        if (boarding.position < horizon)
            queue_segment(horizons, round, segments, queue, Segment{origin, slot, boarding.position}, horizon);
    }
}

void TbtrEngine::seed(std::uint32_t departure, std::span<const StopWalk> access, HorizonTable& horizons,
                      std::vector<Segment>& segments, RoundQueue& round_queue) const {
    for (const StopWalk& entry : access)
        board_at_stop(entry.stop, saturating_sum(departure, entry.seconds),
                      SegmentOrigin::access(entry.stop, entry.seconds, departure), horizons, 0, segments,
                      round_queue);
}

void TbtrEngine::board_walked(StopIdx stop, std::uint32_t arrival, SegmentIdx parent, StopPosition alight_position,
                              HorizonTable& horizons, std::uint32_t round, std::vector<Segment>& segments,
                              RoundQueue& queue) const {
    board_at_stop(stop, arrival, SegmentOrigin::transfer(alight_position, parent), horizons, round, segments, queue);
}

// ----------------------------------------------------------------------------
// Rounds

template <class Arrivals>
void TbtrEngine::walk_from(SearchState& state, Arrivals& arrivals, StopIdx stop, std::uint32_t time,
                           SegmentIdx segment, StopPosition position, std::uint32_t round) const {
    SearchState::Walked* walked = state.walked_.data();
    const std::span<const Walk> walks = footpaths_->walks_from(stop);
    if constexpr (std::is_same_v<Arrivals, StopBests>) {
        // Whether a walk improves its target stays a branch (one in eight
        // does: selects would store to every target). Whether an improved
        // target is new to the touched and walked lists is a coin toss of
        // its own: both lists are written in place and kept by a select.
        std::uint32_t* touched_end = arrivals.open_batch(walks.size());
        std::uint32_t* const walked_begin = state.walked_stops_.open(walks.size());
        std::uint32_t* walked_end = walked_begin;
        const auto try_walk = [&](const Walk& walk) {
            const std::uint32_t arrival = saturating_sum(time, walk.seconds);
            if (!arrivals.improve_in_batch_by_branch(walk.target.value(), arrival, touched_end)) return false;
            SearchState::Walked& at_target = walked[walk.target.index()];
            *walked_end = walk.target.value();
            walked_end += static_cast<std::size_t>(at_target.arrival == UNREACHED);
            at_target = SearchState::Walked{arrival, segment.value(), position};
            return true;
        };
        if (const WalkGroups* groups = footpaths_->walk_groups()) {
            // Only the walks of the runs the group bounds let through, run
            // by run rather than in the slice's (target) order. A stop's
            // walks lead to distinct targets, so whether one improves does
            // not depend on another, and the bests and walk labels end as
            // in target order. Of what order changes, only the walked list
            // is read in order (its boardings' tie rules): the stops this
            // call adds to it are put back in target order, a few of the
            // walks found (most improve stops walked earlier in the round).
            // The touched list is read as a set. The groups whose bests
            // fell are bounded again for the walks that follow.
            std::vector<std::uint32_t>& improved_groups = state.improved_groups_;
            improved_groups.clear();
            groups->for_each_run_below_bounds(
                stop, time, state.group_bounds_.data(), false, [&](std::uint32_t group, std::span<const Walk> run) {
                    bool improved = false;
                    for (const Walk& walk : run) improved |= try_walk(walk);
                    if (improved) improved_groups.push_back(group);
                });
            std::sort(walked_begin, walked_end);
            groups->rebound_groups(improved_groups, state.best_, state.group_bounds_.data());
        } else {
            for_each_walk_below_bests(walks, time, state.best_.data(), try_walk);
        }
        arrivals.close_batch(touched_end);
        state.walked_stops_.close(walked_end);
        return;
    }
    const auto take_walk = [&](const Walk& walk) {
        const std::uint32_t arrival = saturating_sum(time, walk.seconds);
        if (!arrivals.improve(walk.target, arrival, round)) return;
        SearchState::Walked& at_target = walked[walk.target.index()];
        if (at_target.arrival == UNREACHED) state.walked_stops_.push_back(walk.target.value());
        at_target = SearchState::Walked{arrival, segment.value(), position};
    };
    const WalkGroups* groups = footpaths_->walk_groups();
    if (groups == nullptr) {
        for (const Walk& walk : walks) take_walk(walk);
        return;
    }
    // Over a dense set only the runs whose fastest walk beats their group's
    // bound, their walks taken in target order as above; the groups where
    // labels fell are bounded again.
    const auto improves = [&](const Walk& walk) {
        return saturating_sum(time, walk.seconds) < arrivals.at(walk.target, round);
    };
    for (const Walk& walk :
         groups->walks_to_try(stop, time, state.group_bounds_.data(), false, improves, state.found_walks_))
        take_walk(walk);
    groups->rebound_groups_by(
        state.found_walks_.groups(), stop_count(),
        [&](std::size_t member) { return arrivals.at(StopIdx(static_cast<std::uint32_t>(member)), round); },
        state.group_bounds_.data());
}

template <class Arrivals>
void TbtrEngine::bound_walk_groups(SearchState& state, const Arrivals& arrivals, std::uint32_t round) const {
    const WalkGroups* groups = footpaths_->walk_groups();
    if (groups == nullptr) return;
    groups->bound_groups_by(
        stop_count(), [&](std::size_t stop) { return arrivals.at(StopIdx(static_cast<std::uint32_t>(stop)), round); },
        state.group_bounds_);
}

template <class Arrivals>
void TbtrEngine::scan_segment(SearchState& state, Arrivals& arrivals, QueueEntry entry, std::uint32_t round) const {
    HorizonTable& horizons = *state.horizons_;
    const bool boards_next = round + 1 < horizons.rows();
    const auto [slot, run, first, last] = scan_range(state.segments_, entry);
    const std::uint32_t* arrival_at = slot_arrivals(slot);
    if (footpaths_->transitive() && has_walks_) {
        // A closed footpath set: a ride walks on, and transfers, as it is
        // scanned; a stop reached earlier by a walk stops a later ride
        // there. (Without footpaths both rules agree.)
        for (std::uint32_t i = first; i <= last; ++i) {
            const auto position = static_cast<StopPosition>(i);
            const std::uint32_t arrival = arrival_at[i];
            const StopIdx stop = run.stops[i];
            if (arrivals.improve(stop, arrival, round))
                walk_from(state, arrivals, stop, arrival, SegmentIdx(entry.segment), position, round);
            if (boards_next) transfer_from(state, round, SegmentIdx(entry.segment), slot, position);
        }
        return;
    }
    // An open footpath set: a ride walks on from every stop where it is the
    // earliest ride so far, whatever the walks reached; arrivals then do
    // not depend on the order of the round's scans. Walks and transfers
    // wait for the round's end: a stop reached by several rides walks once,
    // from the earliest (four in ten walks were repeats), and transfers
    // only if no later ride or walk of the round got there earlier (that
    // arrival boards everything the later one could). A ride that does not
    // improve its stop transfers nowhere either: the earlier arrival there,
    // with no more rides, has boarded what it could.
    if constexpr (std::is_same_v<Arrivals, StopBests>) {
        scan_in_batch(state, arrivals, entry.segment, slot, run, arrival_at, first, last, boards_next);
        return;
    }
    const bool walks = has_walks_;
    SearchState::Ride* rides = state.rides_.data();
    for (std::uint32_t i = first; i <= last; ++i) {
        const auto position = static_cast<StopPosition>(i);
        const std::uint32_t arrival = arrival_at[i];
        const StopIdx stop = run.stops[i];
        const bool improved = arrivals.improve(stop, arrival, round);
        SearchState::Ride& ride = rides[stop.index()];
        if (walks && arrival < ride.arrival) {
            if (ride.arrival == UNREACHED) state.ride_stops_.push_back(stop.value());
            if (!ride.pending) state.pending_stops_.push_back(stop.value());
            ride = SearchState::Ride{arrival, entry.segment, position, true};
        }
        if (boards_next && improved)
            state.transfer_points_.push_back(
                SearchState::TransferPoint{entry.segment, slot.value(), stop.value(), arrival, i});
    }
}

template <class Arrivals>
void TbtrEngine::scan_in_batch(SearchState& state, Arrivals& arrivals, std::uint32_t segment, ViewTrip slot,
                              const SlotTable::Run& run, const std::uint32_t* arrival_at, std::uint32_t first,
                              std::uint32_t last, bool boards_next) const {
    if (first > last) return;
    // The rules of the scan above, each list written in place and kept by
    // moving its end on: whether a ride improves its stop, and so leaves a
    // transfer point, is decided by a select (a coin toss to a branch
    // predictor). The earliest-ride record stays behind a branch: writing
    // it by selects stores to every scanned stop's record and was slower.
    const std::size_t count = last + 1 - first;
    std::uint32_t* touched_end = arrivals.open_batch(count);
    SearchState::TransferPoint* point_end = state.transfer_points_.open(count);
    if (has_walks_) {
        SearchState::Ride* rides = state.rides_.data();
        std::uint32_t* ride_end = state.ride_stops_.open(count);
        std::uint32_t* pending_end = state.pending_stops_.open(count);
        for (std::uint32_t i = first; i <= last; ++i) {
            const std::uint32_t arrival = arrival_at[i];
            const std::uint32_t stop = run.stops[i].value();
            const bool improved = arrivals.improve_in_batch(stop, arrival, touched_end);
            SearchState::Ride& ride = rides[stop];
            if (arrival < ride.arrival) {
                *ride_end = stop;
                ride_end += static_cast<std::size_t>(ride.arrival == UNREACHED);
                *pending_end = stop;
                pending_end += static_cast<std::size_t>(!ride.pending);
                ride = SearchState::Ride{arrival, segment, static_cast<StopPosition>(i), true};
            }
            *point_end = SearchState::TransferPoint{segment, slot.value(), stop, arrival, i};
            point_end += static_cast<std::size_t>(boards_next & improved);
        }
        state.ride_stops_.close(ride_end);
        state.pending_stops_.close(pending_end);
    } else {
        for (std::uint32_t i = first; i <= last; ++i) {
            const std::uint32_t arrival = arrival_at[i];
            const std::uint32_t stop = run.stops[i].value();
            const bool improved = arrivals.improve_in_batch(stop, arrival, touched_end);
            *point_end = SearchState::TransferPoint{segment, slot.value(), stop, arrival, i};
            point_end += static_cast<std::size_t>(boards_next & improved);
        }
    }
    arrivals.close_batch(touched_end);
    state.transfer_points_.close(point_end);
}

void TbtrEngine::transfer_from(SearchState& state, std::uint32_t round, SegmentIdx segment, ViewTrip slot,
                               StopPosition position) const {
    HorizonTable& horizons = *state.horizons_;
    const HorizonTable::Column column = horizons.round_column(round + 1);
    for (const TripTransfer& target : set_->targets(slot, position)) {
        const StopPosition horizon = column.at(target.trip);
        if (target.position >= horizon) continue;
        queue_segment(horizons, round + 1, state.segments_, state.queues_[round + 1],
                      Segment{SegmentOrigin::transfer(position, segment), target.trip, target.position}, horizon);
    }
}

template <class Arrivals>
void TbtrEngine::transfer_from_points(SearchState& state, const Arrivals& arrivals, std::uint32_t round) const {
    for (const SearchState::TransferPoint& point : state.transfer_points_)
        if (arrivals.at(StopIdx(point.stop), round) == point.arrival)
            transfer_from(state, round, SegmentIdx(point.segment), ViewTrip(point.slot),
                          static_cast<StopPosition>(point.position));
}

template <class Arrivals>
void TbtrEngine::run_rounds(SearchState& state, Arrivals& arrivals) const {
    HorizonTable& horizons = *state.horizons_;
    const std::uint32_t rows = horizons.rows();
    state.clear_rides();
    for (std::uint32_t round = 0; round < rows; ++round) {
        RoundQueue& queue = state.queues_[round];
        if (queue.empty()) return;
        state.clear_walked();
        // A closed set walks as the rides are scanned (an open one after
        // them, bounding its groups then).
        if (footpaths_->transitive()) bound_walk_groups(state, arrivals, round);
        // The queue of this round does not grow while it is scanned: new
        // segments go to the next round.
        for (std::size_t e = 0; e < queue.size(); ++e) scan_segment(state, arrivals, queue[e], round);
        queue.clear();
        walk_and_board(state, arrivals, round);
    }
}

template <class Arrivals>
void TbtrEngine::walk_and_board(SearchState& state, Arrivals& arrivals, std::uint32_t round) const {
    // Walking from each stop's earliest ride of the round reaches every
    // stop as early as walking from each of its rides would.
    const std::span<const std::uint32_t> pending = state.pending_stops_;
    if (!pending.empty()) bound_walk_groups(state, arrivals, round);
    for (std::size_t p = 0; p < pending.size(); ++p) {
        // The walks two stops ahead start loading meanwhile.
        if (p + 2 < pending.size()) footpaths_->prefetch_walks(StopIdx(pending[p + 2]));
        const StopIdx stop(pending[p]);
        const SearchState::Ride& ride = state.rides_[stop.index()];
        walk_from(state, arrivals, stop, ride.arrival, SegmentIdx(ride.segment), ride.alight_position, round);
    }
    HorizonTable& horizons = *state.horizons_;
    if (round + 1 == horizons.rows()) return;
    transfer_from_points(state, arrivals, round);
    if (!footpaths_->transitive()) {
        board_after_walks(state, arrivals, round);
        return;
    }
    // A closed set boards stop by stop, in the order the walks reached
    // them (the order its rule depends on).
    for (const std::uint32_t walked_stop : state.walked_stops_) {
        const StopIdx stop(walked_stop);
        const SearchState::Walked& walked = state.walked_[stop.index()];
        // A ride that reached the stop earlier since has transferred there
        // already.
        if (arrivals.at(stop, round) < walked.arrival) continue;
        board_walked(stop, walked.arrival, SegmentIdx(walked.segment), walked.alight_position, horizons, round + 1,
                     state.segments_, state.queues_[round + 1]);
    }
}

template <class Arrivals>
void TbtrEngine::board_after_walks(SearchState& state, const Arrivals& arrivals, std::uint32_t round) const {
    HorizonTable& horizons = *state.horizons_;
    const HorizonTable::Column column = horizons.round_column(round + 1);
    const std::uint32_t* rows = slots_.departure_rows();
    const std::uint16_t* packed = stop_lanes_.packed_rows();
    SearchState::WalkBoarding* boardings = state.walk_boardings_.data();
    // Every slot is listed at most once a round (its entry is then held
    // until the list is drained), so the list never outgrows the slots; its
    // one spare place takes the write of a slot not listed when all are.
    std::uint32_t* boarded = state.walk_boarded_slots_.data();
    std::size_t boarded_count = 0;
    // A run passing several walked stops is boarded at the first it can:
    // boarding it further on too would only split one scan in two.
    for (const std::uint32_t walked_stop : state.walked_stops_) {
        const StopIdx stop(walked_stop);
        const SearchState::Walked& walked = state.walked_[stop.index()];
        // A ride that reached the stop earlier since has transferred there
        // already.
        if (arrivals.at(stop, round) < walked.arrival) continue;
        for (const StopLanes::Entry& lane : stop_lanes_.at(stop)) {
            // Horizons never increase along a lane's slots: when its first
            // slot is covered here, every slot is.
            if (column.at(ViewTrip(lane.first_slot)) <= lane.position) continue;
            // Whether the lane's earliest boardable slot is offered, and
            // whether it is listed for the first time, decided by selects:
            // both outcomes are coin tosses to a branch predictor. A lane
            // with nothing boardable reads its first slot's entries and
            // offers nothing.
            const std::uint32_t found = lane.first_departing(rows, packed, walked.arrival);
            const bool none = found == lane.size;
            const std::uint32_t slot = lane.first_slot + (none ? 0 : found);
            SearchState::WalkBoarding& boarding = boardings[slot];
            const StopPosition held = boarding.position;
            // NO_POSITION lies above every boardable position.
            const bool offered = !none & (column.at(ViewTrip(slot)) > lane.position) & (held > lane.position);
            boarded[boarded_count] = slot;
            boarded_count += static_cast<std::size_t>(offered & (held == SearchState::NO_POSITION));
            boarding.position = offered ? lane.position : held;
            boarding.stop = offered ? stop.value() : boarding.stop;
        }
    }
    for (std::size_t b = 0; b < boarded_count; ++b) {
        const std::uint32_t slot = boarded[b];
        SearchState::WalkBoarding& boarding = boardings[slot];
        const StopPosition horizon = column.at(ViewTrip(slot));
        if (boarding.position < horizon) {
            const SearchState::Walked& walked = state.walked_[boarding.stop];
            queue_segment(horizons, round + 1, state.segments_, state.queues_[round + 1],
                          Segment{SegmentOrigin::transfer(walked.alight_position, SegmentIdx(walked.segment)),
                                  ViewTrip(slot), boarding.position},
                          horizon);
        }
        boarding.position = SearchState::NO_POSITION;
    }
}

// ----------------------------------------------------------------------------
// Entry points

std::vector<std::optional<std::uint32_t>> TbtrEngine::one_to_all(std::uint32_t departure,
                                                                 std::span<const StopWalk> access,
                                                                 std::uint8_t max_transfers) const {
    SearchState state(*this);
    return one_to_all(state, departure, access, max_transfers);
}

std::vector<std::optional<std::uint32_t>> TbtrEngine::one_to_all(SearchState& state, std::uint32_t departure,
                                                                 std::span<const StopWalk> access,
                                                                 std::uint8_t max_transfers) const {
    start_one_to_all(state, access, std::uint32_t{max_transfers} + 1);
    search_one_to_all(state, departure, access, true);
    std::vector<std::optional<std::uint32_t>> result(stop_count());
    for (std::uint32_t stop : state.best_touched_) result[stop] = state.best_[stop];
    return result;
}

void TbtrEngine::start_one_to_all(SearchState& state, std::span<const StopWalk> access, std::uint32_t rows) const {
    require(state.engine_ == this, "internal error: search state of another engine");
    require_access_stops(access, stop_count());
    state.prepare(rows, false);
    state.reset_best();
}

void TbtrEngine::search_one_to_all(SearchState& state, std::uint32_t departure, std::span<const StopWalk> access,
                                   bool access_arrives) const {
    StopBests bests(state.best_, state.best_touched_);
    if (access_arrives)
        for (const StopWalk& entry : access) bests.improve(entry.stop, saturating_sum(departure, entry.seconds), 0);
    seed(departure, access, *state.horizons_, state.segments_, state.queues_[0]);
    run_rounds(state, bests);
    state.keep_ride_bests();
}

drivers::FlatRows TbtrEngine::one_to_all_many_with_progress(std::span<const Request> requests,
                                                            ProgressSink* progress) const {
    return drivers::one_to_all_rows(OneToAllTimes{*this}, requests, stop_count(), progress);
}

drivers::FlatRows TbtrEngine::one_to_points_many_with_progress(std::span<const Request> requests,
                                                               std::span<const std::vector<StopWalk>> points,
                                                               ProgressSink* progress) const {
    return drivers::point_rows(OneToAllTimes{*this}, requests, stop_count(), points, progress);
}

void TbtrEngine::start_one_run(SearchState& state, const Request& request) const {
    start_one_to_all(state, request.access, request.max_rides());
    state.request_ = &request;
}

void TbtrEngine::run_once(SearchState& state, std::uint32_t departure) const {
    require(state.request_ != nullptr, "internal error: one-to-all search run twice or before its request was set");
    search_one_to_all(state, departure, state.request_->access, state.request_->access_arrives);
    state.request_ = nullptr;
}

void TbtrEngine::start_runs(SearchState& state, const Request& request) const {
    require(state.engine_ == this, "internal error: search state of another engine");
    require_access_stops(request.access, stop_count());
    const std::uint32_t rows = request.max_rides();
    state.prepare(rows, true);
    state.reset_labels(rows);
    state.request_ = &request;
}

void TbtrEngine::run_at(SearchState& state, std::uint32_t departure) const {
    require(state.request_ != nullptr, "internal error: search run before its request was set");
    const std::span<const StopWalk> access = state.request_->access;
    RoundLabels labels(state.labels_, state.label_rows_, state.label_touched_, state.round_best_);
    if (state.request_->access_arrives)
        for (const StopWalk& entry : access) labels.improve(entry.stop, saturating_sum(departure, entry.seconds), 0);
    seed(departure, access, *state.horizons_, state.segments_, state.queues_[0]);
    run_rounds(state, labels);
    state.keep_ride_bests();
}

std::vector<WindowSample> TbtrEngine::window_samples(const Request& request, std::uint32_t window) const {
    SearchState state(*this);
    return window_samples(state, request, window);
}

std::vector<WindowSample> TbtrEngine::window_samples(SearchState& state, const Request& request,
                                                     std::uint32_t window) const {
    return drivers::window_samples(SearchTimes{*this}, state, request, window);
}

}  // namespace tarnio::tbtr
