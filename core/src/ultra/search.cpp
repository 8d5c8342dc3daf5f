#include "ultra/search.h"

#include <algorithm>
#include <limits>

#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "support/errors.h"
#include "ultra/search_support.h"

namespace tarnio::ultra {
namespace {

constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Search::Search(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
               std::span<const StopIdx> stations, std::uint32_t stop_count)
    : Search(std::make_unique<tbtr::SlotTable>(view, timetable), footpaths, stations, stop_count) {}

Search::Search(std::unique_ptr<tbtr::SlotTable> owned, const Transfers& footpaths, std::span<const StopIdx> stations,
               std::uint32_t stop_count)
    : Search(*owned, footpaths, stations, stop_count) {
    owned_slots_ = std::move(owned);
}

Search::Search(const tbtr::SlotTable& slots, const Transfers& footpaths, std::span<const StopIdx> stations,
               std::uint32_t stop_count)
    : slots_(&slots),
      footpaths_(&footpaths),
      stations_(stations),
      stop_count_(stop_count),
      one_trip_arrival_(stop_count, UNREACHED),
      one_trip_stamp_(stop_count, 0),
      shortcut_origin_(stop_count, NONE),
      transfer_meters_(stop_count, 0.0),
      best_arrival_(stop_count, UNREACHED),
      best_stamp_(stop_count, 0),
      shortcut_end_(stop_count, NONE),
      end_stamp_(stop_count, 0),
      pending_count_(stop_count, 0),
      pending_stamp_(stop_count, 0),
      dropped_stamp_(stop_count, 0) {
    require(stations.size() == stop_count && slots.timetable().stop_count() == stop_count,
            "internal error: shortcut search inputs over different stop counts");
    require_targets_within(footpaths, stop_count);
}

std::vector<Shortcut> Search::run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure) {
    shortcuts_.clear();
    if (source.value() >= stop_count_ || stations_[source.index()] != source) return {};
    source_ = source.value();
    walk_from_into(*footpaths_, source, stop_count_, walk_, walk_heap_);
    emitted_.clear();
    collect_departures_into(*slots_, walk_, source, stations_, min_departure, max_departure, departure_scratch_,
                            departures_);
    for (std::size_t k = 0; k < departures_.size(); ++k) {
        stop_if_requested();  // a source's departures can take seconds in all
        search_departure(departures_.times[k], departures_.boardings_of(k));
    }
    return std::exchange(shortcuts_, {});
}

void Search::next_epoch() {
    if (epoch_ == std::numeric_limits<std::uint32_t>::max()) {
        for (auto* stamps : {&one_trip_stamp_, &best_stamp_, &end_stamp_, &pending_stamp_, &dropped_stamp_})
            std::fill(stamps->begin(), stamps->end(), 0);
        epoch_ = 0;
    }
    ++epoch_;
}

void Search::search_departure(std::uint32_t time, std::span<const Boarding> boardings) {
    next_epoch();
    departure_ = time;
    marked_.clear();
    settled_.clear();
    pending_entries_ = 0;
    first_trip(boardings);
    intermediate_walks();
    second_trip();
    final_walks();
}

std::uint32_t Search::seed(std::uint32_t stop) const noexcept { return saturating_sum(departure_, walk_[stop]); }

std::uint32_t Search::one_trip(std::uint32_t stop) const noexcept {
    return one_trip_stamp_[stop] == epoch_ ? one_trip_arrival_[stop] : seed(stop);
}

std::uint32_t Search::best(std::uint32_t stop) const noexcept {
    return best_stamp_[stop] == epoch_ ? best_arrival_[stop] : seed(stop);
}

std::uint32_t Search::origin(std::uint32_t stop) const noexcept {
    return one_trip_stamp_[stop] == epoch_ ? shortcut_origin_[stop] : NONE;
}

void Search::set_one_trip(std::uint32_t stop, std::uint32_t arrival, std::uint32_t origin) noexcept {
    one_trip_stamp_[stop] = epoch_;
    one_trip_arrival_[stop] = arrival;
    shortcut_origin_[stop] = origin;
}

void Search::lower_best(std::uint32_t stop, std::uint32_t arrival) noexcept {
    if (arrival >= best(stop)) return;
    best_stamp_[stop] = epoch_;
    best_arrival_[stop] = arrival;
}

std::uint32_t Search::end_of(std::uint32_t stop) const noexcept {
    if (end_stamp_[stop] != epoch_) return NONE;
    const std::uint32_t end = shortcut_end_[stop];
    return end != NONE && dropped_stamp_[end] != epoch_ ? end : NONE;
}

void Search::set_end(std::uint32_t stop, std::uint32_t end) noexcept {
    end_stamp_[stop] = epoch_;
    shortcut_end_[stop] = end;
}

bool Search::already_emitted(std::uint32_t from, std::uint32_t to) const {
    return emitted_.contains(pair_key(from, to));
}

// Queue order: arrival, then stop; a min-heap through the std heap
// functions with a "pops later" comparison.
void Search::push(std::uint32_t arrival, std::uint32_t stop) {
    queue_.push_back({arrival, stop});
    std::push_heap(queue_.begin(), queue_.end(), [](const QueueEntry& a, const QueueEntry& b) {
        return a.arrival != b.arrival ? a.arrival > b.arrival : a.stop > b.stop;
    });
}

Search::QueueEntry Search::pop() {
    std::pop_heap(queue_.begin(), queue_.end(), [](const QueueEntry& a, const QueueEntry& b) {
        return a.arrival != b.arrival ? a.arrival > b.arrival : a.stop > b.stop;
    });
    const QueueEntry entry = queue_.back();
    queue_.pop_back();
    return entry;
}

// Rides the earliest trip from each boarding point reached on foot; a ride
// boarded in the source's own station is a candidate, its walk would begin
// where it alights.
void Search::first_trip(std::span<const Boarding> boardings) {
    const StopIdx source(source_);
    for (const Boarding& boarding : boardings) {
        const StopIdx board_stop = boarding_stop(*slots_, boarding);
        const std::uint32_t time = seed(board_stop.value());
        if (time == UNREACHED) continue;
        const std::uint32_t slot = slots_->earliest_boardable(boarding.lane, boarding.position, time);
        if (slot == tbtr::NO_SLOT) continue;
        const bool candidate = stations_[board_stop.index()] == source;
        const tbtr::SlotTable::Run run = slots_->run(slot);
        for (StopPosition l = boarding.position + 1; l < run.stop_count; ++l) {
            const std::uint32_t y = run.stop(l).value();
            const std::uint32_t arrival = run.arrival(l);
            if (arrival >= one_trip(y)) continue;
            set_one_trip(y, arrival, candidate ? y : NONE);
            lower_best(y, arrival);
            marked_.push_back(y);
        }
    }
}

// Walks on from every stop a first ride reached, until no queued label is a
// candidate any more.
void Search::intermediate_walks() {
    sort_unique(marked_);
    queue_.clear();
    std::int64_t candidates = 0;
    for (const std::uint32_t y : marked_) {
        push(one_trip(y), y);
        transfer_meters_[y] = 0.0;
        candidates += origin(y) != NONE;
    }
    while (!queue_.empty()) {
        const QueueEntry entry = pop();
        const std::uint32_t x = entry.stop;
        if (entry.arrival > one_trip(x)) continue;
        settled_.push_back(x);
        const std::uint32_t x_origin = origin(x);
        candidates -= x_origin != NONE;
        for (const Transfer& t : footpaths_->edges_from(StopIdx(x))) {
            const std::uint32_t y = t.target.value();
            const std::uint32_t reached = saturating_sum(entry.arrival, t.seconds);
            if (reached >= one_trip(y)) continue;
            candidates += std::int64_t{x_origin != NONE} - std::int64_t{origin(y) != NONE};
            set_one_trip(y, reached, x_origin);
            transfer_meters_[y] = transfer_meters_[x] + t.meters;
            lower_best(y, reached);
            push(reached, y);
        }
        if (candidates == 0) break;
    }
}

// Rides a second trip from every settled stop; a ride that improves a stop
// after a candidate walk from v to z marks it as relying on that walk.
void Search::second_trip() {
    marked_.clear();
    for (const std::uint32_t z : settled_) {
        const std::uint32_t arrival_z = one_trip(z);
        if (arrival_z == UNREACHED) continue;
        const std::uint32_t v = origin(z);
        const std::uint32_t end = v != NONE && v != z && !already_emitted(v, z) ? z : NONE;
        for_each_lane_at(*slots_, z, [&](std::uint32_t lane, StopPosition position) {
            const std::uint32_t slot = slots_->earliest_boardable(lane, position, arrival_z);
            if (slot == tbtr::NO_SLOT) return;
            const tbtr::SlotTable::Run run = slots_->run(slot);
            for (StopPosition l = position + 1; l < run.stop_count; ++l) {
                const std::uint32_t w = run.stop(l).value();
                const std::uint32_t arrival = run.arrival(l);
                if (arrival >= best(w)) continue;
                best_stamp_[w] = epoch_;
                best_arrival_[w] = arrival;
                set_end(w, end);
                marked_.push_back(w);
            }
        });
    }
}

// Settles the second rides' stops with the walks after them; a candidate
// destination still held when it is settled emits its shortcut.
void Search::final_walks() {
    sort_unique(marked_);
    queue_.clear();
    for (const std::uint32_t w : marked_) {
        push(best(w), w);
        const std::uint32_t end = end_of(w);
        if (end == NONE) continue;
        if (pending_stamp_[end] != epoch_) {
            pending_stamp_[end] = epoch_;
            pending_count_[end] = 0;
        }
        if (pending_count_[end]++ == 0) ++pending_entries_;
    }
    while (!queue_.empty() && pending_entries_ > 0) {
        const QueueEntry entry = pop();
        const std::uint32_t x = entry.stop;
        if (entry.arrival > best(x)) continue;
        for (const Transfer& t : footpaths_->edges_from(StopIdx(x))) {
            const std::uint32_t y = t.target.value();
            const std::uint32_t reached = saturating_sum(entry.arrival, t.seconds);
            if (reached >= best(y)) continue;
            best_stamp_[y] = epoch_;
            best_arrival_[y] = reached;
            const std::uint32_t lost = end_of(y);
            if (lost != NONE && --pending_count_[lost] == 0) --pending_entries_;
            set_end(y, NONE);
            push(reached, y);
        }
        const std::uint32_t end = end_of(x);
        if (end != NONE) emit(end);
    }
}

void Search::emit(std::uint32_t end) {
    const std::uint32_t from = origin(end);
    if (from == NONE) unreachable("a candidate destination has a shortcut origin");
    if (emitted_.insert(pair_key(from, end)).second)
        shortcuts_.push_back({StopIdx(from), StopIdx(end), one_trip(end) - one_trip(from), transfer_meters_[end]});
    --pending_entries_;
    dropped_stamp_[end] = epoch_;
}

}  // namespace tarnio::ultra
