#include "ultra/search.h"

#include <algorithm>
#include <limits>

#include "routers/time_sums.h"
#include "support/errors.h"
#include "ultra/search_support.h"

namespace tarnio::ultra {

Search::Search(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
               std::span<const StopIdx> stations, std::uint32_t stop_count)
    : Search(std::make_unique<tbtr::SlotTable>(view, timetable), std::make_unique<WalkSteps>(footpaths), footpaths,
             stations, stop_count) {}

Search::Search(std::unique_ptr<tbtr::SlotTable> owned_slots, std::unique_ptr<WalkSteps> owned_steps,
               const Transfers& footpaths, std::span<const StopIdx> stations, std::uint32_t stop_count)
    : Search(*owned_slots, *owned_steps, footpaths, stations, stop_count) {
    owned_slots_ = std::move(owned_slots);
    owned_steps_ = std::move(owned_steps);
}

Search::Search(const tbtr::SlotTable& slots, const WalkSteps& steps, const Transfers& footpaths,
               std::span<const StopIdx> stations, std::uint32_t stop_count)
    : scaffold_(slots, footpaths, stations, stop_count, MARK_KINDS),
      slots_(slots),
      steps_(steps),
      one_trip_arrival_(stop_count, UNREACHED),
      shortcut_origin_(stop_count, NONE),
      walked_over_(stop_count, NONE),
      best_arrival_(stop_count, UNREACHED),
      shortcut_end_(stop_count, NONE),
      covered_edges_(stop_count, 0),
      pending_(stop_count),
      ridden_(slots.slot_count()),
      queue_(stop_count) {}

std::vector<Shortcut> Search::run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure) {
    return scaffold_.run(source, min_departure, max_departure,
                         [this](std::span<const Boarding> boardings) { search_departure(boardings); });
}

void Search::search_departure(std::span<const Boarding> boardings) {
    pending_.reset();
    seed_labels();
    first_trip(boardings);
    intermediate_walks();
    second_trip();
    final_walks();
}

// Every stop starts the departure at its seed, without a shortcut: one pass
// over the stops, a small part of what a departure's walks read, so that
// the walks compare with plain array entries.
void Search::seed_labels() {
    for (std::uint32_t stop = 0; stop < one_trip_arrival_.size(); ++stop) {
        const std::uint32_t seed = scaffold_.seed(StopIdx(stop));
        one_trip_arrival_[stop] = seed;
        best_arrival_[stop] = seed;
    }
    std::fill(shortcut_origin_.begin(), shortcut_origin_.end(), NONE);
    std::fill(shortcut_end_.begin(), shortcut_end_.end(), NONE);
}

void Search::set_one_trip(StopIdx stop, std::uint32_t arrival, std::uint32_t origin) noexcept {
    one_trip_arrival_[stop.index()] = arrival;
    shortcut_origin_[stop.index()] = origin;
}

void Search::lower_best(StopIdx stop, std::uint32_t arrival) noexcept {
    if (arrival < best(stop)) set_best(stop, arrival);
}

std::uint32_t Search::end_of(StopIdx stop) const noexcept {
    const std::uint32_t end = shortcut_end_[stop.index()];
    return end != NONE && !pending_.dropped(StopIdx(end)) ? end : NONE;
}

// Rides the earliest trip from each boarding point reached on foot; a ride
// boarded in the source's own station is a candidate, its walk would begin
// where it alights.
void Search::first_trip(std::span<const Boarding> boardings) {
    std::vector<StopIdx>& marked = scaffold_.marked();
    for (const Boarding& boarding : boardings) {
        const StopIdx board_stop = boarding_stop(slots_, boarding);
        const std::uint32_t time = scaffold_.seed(board_stop);
        if (time == UNREACHED) continue;
        const tbtr::ViewTrip slot = slots_.earliest_boardable(boarding.lane, boarding.position, time);
        if (slot == tbtr::NO_SLOT) continue;
        const bool candidate = scaffold_.in_source_station(board_stop);
        const tbtr::SlotTable::Run run = slots_.run(slot);
        for (StopPosition l = boarding.position + 1; l < run.stop_count; ++l) {
            const StopIdx y = run.stop(l);
            const std::uint32_t arrival = run.arrival(l);
            if (arrival >= one_trip(y)) continue;
            set_one_trip(y, arrival, candidate ? y.value() : NONE);
            lower_best(y, arrival);
            if (scaffold_.stamps().stamp_first(RIDDEN_ONCE, y)) marked.push_back(y);
        }
    }
}

// Walks on from every stop a first ride reached, until no queued label is a
// candidate any more.
void Search::intermediate_walks() {
    // Each stop is marked once (the queue's order does not depend on the
    // order of its pushes: no two entries share arrival and stop).
    const std::vector<StopIdx>& marked = scaffold_.marked();
    queue_.clear();
    std::int64_t candidates = 0;
    for (const StopIdx y : marked) {
        queue_.push({one_trip(y), y});
        walked_over_[y.index()] = NONE;
        covered_edges_[y.index()] = 0;
        candidates += origin(y) != NONE;
    }
    while (!queue_.empty()) {
        const QueueEntry entry = queue_.pop();
        const StopIdx x = entry.stop;
        if (entry.arrival > one_trip(x)) continue;
        scaffold_.settled().push_back(x);
        const std::uint32_t x_origin = origin(x);
        candidates -= x_origin != NONE;
        relax_from(
            x, entry.arrival, [this](StopIdx y) { return one_trip(y); },
            [&](StopIdx y, std::uint32_t reached, std::uint32_t position) {
                candidates += std::int64_t{x_origin != NONE} - std::int64_t{origin(y) != NONE};
                set_one_trip(y, reached, x_origin);
                walked_over_[y.index()] = position;
                lower_best(y, reached);
            });
        if (candidates == 0) break;
    }
}

// Rides a second trip from every settled stop; a ride that improves a stop
// after a candidate walk from v to z marks it as relying on that walk.
//
// A trip boarded again at a later position than before in this departure
// changes nothing: its arrivals there were compared with best() before,
// best() has only fallen since, and a stop is written only when strictly
// improved. So each trip is ridden from where it is boarded up to the
// earliest position it was boarded at before, and not at all from a later
// one; what is written, marked and ended is the same as when every boarding
// rode to the trip's last stop.
void Search::second_trip() {
    std::vector<StopIdx>& marked = scaffold_.marked();
    marked.clear();
    ridden_.next_departure();
    for (const StopIdx z : scaffold_.settled()) {
        const std::uint32_t arrival_z = one_trip(z);
        if (arrival_z == UNREACHED) continue;
        const std::uint32_t v = origin(z);
        const std::uint32_t end =
            v != NONE && v != z.value() && !scaffold_.already_emitted(StopIdx(v), z) ? z.value() : NONE;
        for_each_lane_at(slots_, z, [&](std::uint32_t lane, StopPosition position) {
            const tbtr::ViewTrip slot = slots_.earliest_boardable(lane, position, arrival_z);
            if (slot == tbtr::NO_SLOT) return;
            const tbtr::SlotTable::Run run = slots_.run(slot);
            const std::uint32_t ride_end = ridden_.board(slot, position, run.stop_count);
            for (StopPosition l = position + 1; l < ride_end; ++l) {
                const StopIdx w = run.stop(l);
                const std::uint32_t arrival = run.arrival(l);
                if (arrival >= best(w)) continue;
                set_best(w, arrival);
                set_end(w, end);
                if (scaffold_.stamps().stamp_first(RIDDEN_TWICE, w)) marked.push_back(w);
            }
        });
    }
}

// Settles the second rides' stops with the walks after them; a candidate
// destination still held when it is settled emits its shortcut.
void Search::final_walks() {
    const std::vector<StopIdx>& marked = scaffold_.marked();
    queue_.clear();
    for (const StopIdx w : marked) {
        queue_.push({best(w), w});
        covered_edges_[w.index()] = 0;
        const std::uint32_t end = end_of(w);
        if (end != NONE) pending_.add(StopIdx(end));
    }
    while (!queue_.empty() && !pending_.empty()) {
        const QueueEntry entry = queue_.pop();
        const StopIdx x = entry.stop;
        if (entry.arrival > best(x)) continue;
        relax_from(
            x, entry.arrival, [this](StopIdx y) { return best(y); },
            [this](StopIdx y, std::uint32_t reached, std::uint32_t) {
                set_best(y, reached);
                const std::uint32_t lost = end_of(y);
                if (lost != NONE) pending_.lose(StopIdx(lost));
                set_end(y, NONE);
            });
        const std::uint32_t end = end_of(x);
        if (end != NONE) emit(StopIdx(end));
    }
}

template <class Label, class Improve>
void Search::relax_from(StopIdx x, std::uint32_t arrival, Label&& label, Improve&& improve) {
    if (steps_.compact())
        relax_steps<CompactStep>(x, arrival, label, improve);
    else
        relax_steps<WideStep>(x, arrival, label, improve);
}

template <class StepRecord, class Label, class Improve>
void Search::relax_steps(StopIdx x, std::uint32_t arrival, Label&& label, Improve&& improve) {
    const std::span<const StepRecord> steps = steps_.from<StepRecord>(x);
    const std::uint32_t first = steps_.first(x);
    for (std::uint32_t i = covered_edges_[x.index()]; i < steps.size(); ++i) {
        const StepRecord step = steps[i];
        const StopIdx y(std::uint32_t{step.target});
        const std::uint32_t reached = saturating_sum(arrival, step.seconds);
        if (reached >= label(y)) continue;
        improve(y, reached, first + i);
        covered_edges_[y.index()] = steps_.covered(first + i);
        queue_.push({reached, y});
    }
}

// The metres of the walk that set the stop's one-trip label, added up from
// its first step on as the walk reached each stop. Every stop on the way
// was settled before the next, so its step no longer changes.
double Search::walked_meters(StopIdx stop) {
    chain_meters_.clear();
    for (std::uint32_t at = walked_over_[stop.index()]; at != NONE;
         at = walked_over_[steps_.source_of(at).index()])
        chain_meters_.push_back(steps_.meters(at));
    double meters = 0.0;
    for (auto step = chain_meters_.rbegin(); step != chain_meters_.rend(); ++step) meters = meters + *step;
    return meters;
}

void Search::emit(StopIdx end) {
    const std::uint32_t from = origin(end);
    if (from == NONE) unreachable("a candidate destination has a shortcut origin");
    scaffold_.emit({StopIdx(from), end, one_trip(end) - one_trip(StopIdx(from)), walked_meters(end)});
    pending_.drop(end);
}

}  // namespace tarnio::ultra
