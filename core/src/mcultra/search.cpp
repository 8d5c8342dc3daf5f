#include "mcultra/search.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "emissions/grams.h"
#include "routers/time_sums.h"
#include "support/errors.h"
#include "ultra/search_support.h"

namespace tarnio::mcultra {
namespace {

using ultra::for_each_lane_at;
using ultra::sort_unique;
using ultra::UNREACHED;

std::uint32_t longest_footpath(const Transfers& footpaths) {
    std::uint32_t longest = 0;
    for (const Transfer& t : footpaths.transfers()) longest = std::max(longest, t.seconds);
    return longest;
}

}  // namespace

Search::Search(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
               const geometry::TripGeometry& distances, std::span<const double> factors,
               std::span<const StopIdx> stations, std::uint32_t stop_count)
    : Search(std::make_unique<CleanerSlots>(view, timetable, factors), footpaths, distances, stations, stop_count) {}

Search::Search(std::unique_ptr<CleanerSlots> owned, const Transfers& footpaths,
               const geometry::TripGeometry& distances, std::span<const StopIdx> stations, std::uint32_t stop_count)
    : Search(*owned, footpaths, distances, stations, stop_count) {
    owned_ = std::move(owned);
}

Search::Search(const CleanerSlots& cleaner, const Transfers& footpaths, const geometry::TripGeometry& distances,
               std::span<const StopIdx> stations, std::uint32_t stop_count)
    : cleaner_(cleaner),
      scaffold_(cleaner.slots(), footpaths, stations, stop_count, STAMP_KINDS),
      slots_(cleaner.slots()),
      footpaths_(footpaths),
      distances_(distances),
      one_trip_bags_(stop_count),
      two_trip_bags_(stop_count),
      arrival_limit_(UNREACHED - std::min(UNREACHED, longest_footpath(footpaths))) {
    require(distances.trip_count() == slots_.timetable().trip_count(),
            "internal error: shortcut search inputs over different networks");
}

std::vector<Shortcut> Search::run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure) {
    return scaffold_.run(source, min_departure, max_departure,
                         [this](std::span<const ultra::Boarding> boardings) { search_departure(boardings); });
}

void Search::search_departure(std::span<const ultra::Boarding> boardings) {
    first_trip(boardings);
    intermediate_walks();
    // Without a new walk the second rides carry no candidate: nothing to emit.
    if (!any_new_walk()) return;
    second_trip();
    final_walks();
}

std::vector<OneLabel>& Search::one_bag(StopIdx stop) {
    std::vector<OneLabel>& bag = one_trip_bags_[stop.index()];
    if (scaffold_.stamps().stamp_first(ONE_BAG, stop)) {
        bag.clear();
        const std::uint32_t arrival = scaffold_.seed(stop);
        if (arrival != UNREACHED) bag.push_back({NO_STOP, 0.0, 0.0, arrival, arrival});
    }
    return bag;
}

std::vector<TwoLabel>& Search::two_bag(StopIdx stop) {
    std::vector<TwoLabel>& bag = two_trip_bags_[stop.index()];
    if (scaffold_.stamps().stamp_first(TWO_BAG, stop)) {
        bag.clear();
        const std::uint32_t arrival = scaffold_.seed(stop);
        if (arrival != UNREACHED) bag.push_back({std::nullopt, 0.0, arrival});
    }
    return bag;
}

double Search::ride_emissions(tbtr::ViewTrip slot, StopPosition board, StopPosition alight, double before) const {
    const auto distances = distances_.distances_of(slots_.view().slot_trip()[slot.index()]);
    const double kilometres = emissions::ride_kilometres(distances[board], distances[alight]);
    return emissions::round6(kilometres * cleaner_.factor(slot) + before);
}

// First rides from the departure's boarding points; one boarded in the
// source's own station is a candidate.
void Search::first_trip(std::span<const ultra::Boarding> boardings) {
    for (const ultra::Boarding& boarding : boardings) {
        const StopIdx board_stop = ultra::boarding_stop(slots_, boarding);
        const std::uint32_t time = scaffold_.seed(board_stop);
        if (time == UNREACHED) continue;
        const bool candidate = scaffold_.in_source_station(board_stop);
        cleaner_.for_each_boarded(boarding.lane, boarding.position, time, [&](tbtr::ViewTrip slot) {
            const tbtr::SlotTable::Run run = slots_.run(slot);
            for (StopPosition l = boarding.position + 1; l < run.stop_count; ++l) {
                const StopIdx y = run.stop(l);
                const std::uint32_t arrival = run.arrival(l);
                const double emissions = ride_emissions(slot, boarding.position, l, 0.0);
                const OneLabel label{candidate ? y.value() : NO_STOP, emissions, 0.0, arrival, arrival};
                if (!insert_one(one_bag(y), label)) continue;
                scaffold_.marked().push_back(y);
                insert_two(two_bag(y), {std::nullopt, emissions, arrival});
            }
        });
    }
}

// Walks on from the first rides' labels until no candidate is queued.
void Search::intermediate_walks() {
    sort_unique(scaffold_.marked());
    one_queue_.clear();
    std::int64_t candidates = 0;
    for (const StopIdx y : scaffold_.marked())
        for (const OneLabel& label : one_bag(y)) {
            one_queue_.push(label, y);
            candidates += label.candidate();
        }
    while (!one_queue_.empty()) {
        const Queued<OneLabel> entry = one_queue_.pop();
        if (scaffold_.stamps().stamp_first(SETTLED, entry.stop)) scaffold_.settled().push_back(entry.stop);
        candidates -= entry.label.candidate();
        if (beaten_in_bag(one_bag(entry.stop), entry.label, arrival_limit_)) {
            if (candidates == 0) break;
            continue;
        }
        for (const Transfer& t : footpaths_.edges_from(entry.stop)) {
            OneLabel walked = entry.label;
            walked.arrival = saturating_sum(walked.arrival, t.seconds);
            walked.meters += t.meters;
            const StopIdx y = t.target;
            if (!insert_one(one_bag(y), walked)) continue;
            one_queue_.push(walked, y);
            insert_two(two_bag(y), {std::nullopt, walked.emissions, walked.arrival});
            candidates += walked.candidate();
        }
        if (candidates == 0) break;
    }
}

// Second rides from every settled stop, each label of its bag boarding the
// trips it may take; a candidate label's rides carry its shortcut.
void Search::second_trip() {
    std::vector<StopIdx>& marked = scaffold_.marked();
    marked.clear();
    for (const StopIdx z : scaffold_.settled()) {
        const std::vector<OneLabel>& bag = one_bag(z);
        for_each_lane_at(slots_, z, [&](std::uint32_t lane, StopPosition position) {
            for (const OneLabel& label : bag) {
                std::optional<Shortcut> shortcut;
                if (label.candidate() && label.origin != z.value() &&
                    !scaffold_.already_emitted(StopIdx(label.origin), z))
                    shortcut =
                        Shortcut{StopIdx(label.origin), z, label.arrival - label.alight_arrival, label.meters};
                cleaner_.for_each_boarded(lane, position, label.arrival, [&](tbtr::ViewTrip slot) {
                    const tbtr::SlotTable::Run run = slots_.run(slot);
                    for (StopPosition l = position + 1; l < run.stop_count; ++l) {
                        const StopIdx w = run.stop(l);
                        const TwoLabel two{shortcut, ride_emissions(slot, position, l, label.emissions),
                                           run.arrival(l)};
                        if (insert_two(two_bag(w), two)) marked.push_back(w);
                    }
                });
            }
        });
    }
}

bool Search::holds_candidate(StopIdx stop, const TwoLabel& label) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(label.emissions);
    return std::any_of(two_bag(stop).begin(), two_bag(stop).end(), [&](const TwoLabel& held) {
        return held.candidate() && held.arrival == label.arrival &&
               std::bit_cast<std::uint64_t>(held.emissions) == bits;
    });
}

// Whether a settled stop holds a candidate whose walk from v to the stop
// was not yet emitted for this source: only such a label can give the
// second rides a shortcut.
bool Search::any_new_walk() {
    for (const StopIdx z : scaffold_.settled())
        for (const OneLabel& label : one_bag(z))
            if (label.candidate() && label.origin != z.value() && !scaffold_.already_emitted(StopIdx(label.origin), z))
                return true;
    return false;
}

// The walks the queued candidates could still emit, with how many queued
// candidates carry each. A candidate's walks carry its shortcut, which it
// emitted before they were queued, so only the candidates of the second
// rides can emit, and once none of them can, the rest of the final walks
// changes nothing but bags that the next departure empties.
void Search::open_walks() {
    open_.clear();
    for (const StopIdx w : scaffold_.marked())
        for (const TwoLabel& label : two_bag(w))
            if (label.candidate())
                open_.push_back({ultra::pair_key(label.shortcut->from.value(), label.shortcut->to.value()), 1});
    std::sort(open_.begin(), open_.end(), [](const OpenWalk& a, const OpenWalk& b) { return a.pair < b.pair; });
    std::size_t kept = 0;
    for (const OpenWalk& walk : open_) {
        if (kept > 0 && open_[kept - 1].pair == walk.pair)
            ++open_[kept - 1].queued;
        else
            open_[kept++] = walk;
    }
    open_.resize(kept);
    live_walks_ = kept;
}

// A candidate left the queue, emitting its walk or not.
void Search::close_walk(const Shortcut& shortcut, bool emitted) {
    const std::uint64_t pair = ultra::pair_key(shortcut.from.value(), shortcut.to.value());
    const auto open = std::lower_bound(open_.begin(), open_.end(), pair,
                                       [](const OpenWalk& walk, std::uint64_t key) { return walk.pair < key; });
    if (open == open_.end() || open->pair != pair) unreachable("a walk not yet emitted came from the second rides");
    --open->queued;
    if (emitted || open->queued == 0) --live_walks_;
}

// Final walks; a candidate still in its bag when it leaves the queue emits
// its shortcut.
void Search::final_walks() {
    sort_unique(scaffold_.marked());
    open_walks();
    if (live_walks_ == 0) return;
    two_queue_.clear();
    std::int64_t candidates = 0;
    for (const StopIdx w : scaffold_.marked())
        for (const TwoLabel& label : two_bag(w)) {
            two_queue_.push(label, w);
            candidates += label.candidate();
        }
    while (!two_queue_.empty()) {
        const Queued<TwoLabel> entry = two_queue_.pop();
        if (entry.label.candidate()) {
            --candidates;
            const Shortcut& shortcut = *entry.label.shortcut;
            const bool open = !scaffold_.already_emitted(shortcut.from, shortcut.to);
            const bool held = holds_candidate(entry.stop, entry.label);
            if (open) close_walk(shortcut, held);
            if (!held) {
                if (candidates == 0 || live_walks_ == 0) break;
                continue;
            }
            scaffold_.emit(shortcut);
        } else if (beaten_in_bag(two_bag(entry.stop), entry.label, arrival_limit_)) {
            continue;
        }
        if (live_walks_ == 0) break;
        for (const Transfer& t : footpaths_.edges_from(entry.stop)) {
            TwoLabel walked = entry.label;
            walked.arrival = saturating_sum(walked.arrival, t.seconds);
            const StopIdx y = t.target;
            if (!insert_two(two_bag(y), walked)) continue;
            two_queue_.push(walked, y);
            candidates += walked.candidate();
        }
        if (candidates == 0) break;
    }
}

}  // namespace tarnio::mcultra
