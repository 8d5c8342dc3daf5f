#include "mcultra/search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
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
    : Search(cleaner, std::make_unique<OwnedSteps>(footpaths), footpaths, distances, stations, stop_count) {}

Search::Search(const CleanerSlots& cleaner, std::unique_ptr<OwnedSteps> owned_steps, const Transfers& footpaths,
               const geometry::TripGeometry& distances, std::span<const StopIdx> stations, std::uint32_t stop_count)
    : Search(cleaner, owned_steps->onward, owned_steps->back, footpaths, distances, stations, stop_count) {
    owned_steps_ = std::move(owned_steps);
}

Search::Search(const CleanerSlots& cleaner, const OnwardSteps& steps, const WalkBackSteps& back,
               const Transfers& footpaths, const geometry::TripGeometry& distances, std::span<const StopIdx> stations,
               std::uint32_t stop_count)
    : cleaner_(cleaner),
      onward_(steps),
      steps_(steps.steps()),
      scaffold_(cleaner.slots(), footpaths, stations, stop_count, STAMP_KINDS),
      slots_(cleaner.slots()),
      distances_(distances),
      one_trip_bags_(stop_count),
      one_trip_by_arrival_(stop_count),
      two_trip_bags_(stop_count),
      deadlines_(back, stop_count, GRAMS_LEVELS),
      one_rejecters_(stop_count),
      two_rejecters_(stop_count),
      arrival_limit_(UNREACHED - std::min(UNREACHED, longest_footpath(footpaths))) {
    require(distances.trip_count() == slots_.timetable().trip_count(),
            "internal error: shortcut search inputs over different networks");
    rides_stay_finite_ = grams_stay_finite();
}

// Whether every ride the search can take gives finite grams, after finite
// grams of one earlier ride at most: each boardable trip's distances are
// finite and its factor times the kilometres any ride on it can cover
// stays within 1e300 grams, so that two such rides and their rounding (a
// product by 1e6) stay below the largest double.
bool Search::grams_stay_finite() const {
    constexpr double LARGEST_RIDE_GRAMS = 1e300;
    for (std::uint32_t slot = 0; slot < slots_.slot_count(); ++slot) {
        const double factor = cleaner_.factor(tbtr::ViewTrip(slot));
        if (!std::isfinite(factor)) continue;  // never boarded
        const auto along = distances_.distances_of(slots_.view().slot_trip()[slot]);
        double widest_metres = 0.0;
        for (const float d : along) {
            if (!std::isfinite(d)) return false;
            widest_metres = std::max(widest_metres, std::fabs(static_cast<double>(d)));
        }
        // A ride covers at most twice the largest distance from the trip's
        // start, in either direction; a float difference may round up, so
        // leave a factor 2 more.
        if (std::fabs(factor) * (4.0 * widest_metres / 1000.0) > LARGEST_RIDE_GRAMS) return false;
    }
    return true;
}

std::vector<Shortcut> Search::run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure) {
    return scaffold_.run(source, min_departure, max_departure,
                         [this](std::span<const ultra::Boarding> boardings) { search_departure(boardings); });
}

void Search::search_departure(std::span<const ultra::Boarding> boardings) {
    if (++departure_number_ == 0) {  // wrapped: forget every rejecter
        std::fill(one_rejecters_.begin(), one_rejecters_.end(), Rejecter{});
        std::fill(two_rejecters_.begin(), two_rejecters_.end(), Rejecter{});
        departure_number_ = 1;
    }
    nan_grams_ = false;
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
        std::vector<Figures>& by_arrival = one_trip_by_arrival_[stop.index()];
        by_arrival.clear();
        const std::uint32_t arrival = scaffold_.seed(stop);
        if (arrival != UNREACHED) {
            bag.push_back({NO_STOP, 0.0, 0.0, arrival, arrival});
            by_arrival.push_back(Figures::of(bag.back()));
        }
    }
    return bag;
}

std::vector<IndexedTwoLabel>& Search::two_bag(StopIdx stop) {
    std::vector<IndexedTwoLabel>& bag = two_trip_bags_[stop.index()];
    if (scaffold_.stamps().stamp_first(TWO_BAG, stop)) {
        bag.clear();
        const std::uint32_t arrival = scaffold_.seed(stop);
        if (arrival != UNREACHED) bag.push_back({0.0, arrival, NO_WALK});
    }
    return bag;
}

Search::Ride Search::ride(tbtr::ViewTrip slot, StopPosition board) const {
    const auto distances = distances_.distances_of(slots_.view().slot_trip()[slot.index()]);
    return {distances, cleaner_.factor(slot), distances[board]};
}

double Search::ride_emissions(const Ride& ride, StopPosition alight, double before) {
    const double kilometres = emissions::ride_kilometres(ride.boarded_at, ride.distances[alight]);
    const double grams = emissions::round6(kilometres * ride.factor + before);
    if (std::isnan(grams)) nan_grams_ = true;
    return grams;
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
            const Ride boarded = ride(slot, boarding.position);
            for (StopPosition l = boarding.position + 1; l < run.stop_count; ++l) {
                const StopIdx y = run.stop(l);
                const std::uint32_t arrival = run.arrival(l);
                const double emissions = ride_emissions(boarded, l, 0.0);
                const OneLabel label{candidate ? y.value() : NO_STOP, emissions, 0.0, arrival, arrival};
                if (!offer_one(y, label)) continue;
                scaffold_.marked().push_back(y);
                insert_two(two_bag(y), {emissions, arrival, NO_WALK});
            }
        });
    }
}

// Walks on from the first rides' labels until no candidate is queued.
void Search::intermediate_walks() {
    if (steps_.compact())
        walk_one_trip_labels<ultra::CompactStep>();
    else
        walk_one_trip_labels<ultra::WideStep>();
}

// A label that arrived at x over the step p -> x need not try the steps of
// x that p covers, wherever they stand in x's list (onward_steps.h): x -> p
// itself, or x -> z where p has a step to z no slower than the two steps
// p -> x -> z.
//
// Why. Say a popped label "has been walked" when, for every step s -> z of
// its stop, z's bag has since held a label that dominates its walk over
// that step. Bags only improve (a label leaves one only for a newcomer that
// dominates it) and dominance is transitive, full ties included, so such a
// label stays in z's bag or is replaced by one that still dominates. Every
// label the loop walks on has been walked once its turn ends, by induction
// over the pops: the steps it tries, it offers, and its walk is either kept
// or rejected by a label that dominates it; for a skipped step x -> z, its
// parent P (popped at p before it, with the same grams, kind and origin,
// arriving over p -> x) has been walked: P's walk over p -> z arrives no
// later than the label's over x -> z, and as a label of the same kind with
// the same grams it dominates it, at a full tie too; for x -> p, P itself
// went into p's bag when it was queued. So every skipped offer would have
// been rejected, and a rejected offer changes nothing but the stop's
// remembered rejecter, which only ever rejects what the bag would. Metres
// are carried per label and take no part in dominance. Under NaN grams
// dominance is not transitive, so every step is tried.
//
// The steps come by seconds, not by target: a stop has one footpath to
// each target, so one pop offers to distinct stops, each touching only its
// own bag, and queue entries of distinct stops never reach the push order
// that breaks ties; nothing the search keeps depends on the order within
// one pop.
template <class StepRecord>
void Search::walk_one_trip_labels() {
    sort_unique(scaffold_.marked());
    one_queue_.clear();
    std::int64_t candidates = 0;
    for (const StopIdx y : scaffold_.marked())
        for (const OneLabel& label : one_bag(y)) {
            one_queue_.push(label, y);
            candidates += label.candidate();
        }
    const bool skip_covered = !nan_grams_;
    while (!one_queue_.empty()) {
        const Queued<OneLabel> entry = one_queue_.pop();
        if (scaffold_.stamps().stamp_first(SETTLED, entry.stop)) scaffold_.settled().push_back(entry.stop);
        candidates -= entry.label.candidate();
        if (one_trip_label_beaten(entry.stop, entry.label)) {
            if (candidates == 0) break;
            continue;
        }
        const std::span<const StepRecord> steps = steps_.from<StepRecord>(entry.stop);
        const std::uint32_t first = steps_.first(entry.stop);
        const auto try_step = [&](std::uint32_t i) {
            const StepRecord step = steps[i];
            OneLabel walked = entry.label;
            walked.arrival = saturating_sum(walked.arrival, std::uint32_t{step.seconds});
            walked.meters += steps_.meters(first + i);
            const StopIdx y(std::uint32_t{step.target});
            if (!offer_one(y, walked)) return;
            one_queue_.push(walked, y, skip_covered ? first + i + 1 : 0);
            insert_two(two_bag(y), {walked.emissions, walked.arrival, NO_WALK});
            candidates += walked.candidate();
        };
        onward_.for_each_to_try(static_cast<std::uint32_t>(steps.size()), entry.via, try_step);
        if (candidates == 0) break;
    }
}

// Second rides from every settled stop, each label of its bag boarding the
// trips it may take; a candidate label's rides carry its shortcut. A label
// does not ride a trip on which another label of its bag beats every one
// of its rides (beaten_rides.h).
void Search::second_trip() {
    std::vector<StopIdx>& marked = scaffold_.marked();
    marked.clear();
    walks_.clear();
    for (const StopIdx z : scaffold_.settled()) {
        const std::vector<OneLabel>& bag = one_bag(z);
        bag_walks_.clear();
        for (const OneLabel& label : bag) {
            std::uint32_t walk = NO_WALK;
            if (label.candidate() && label.origin != z.value() &&
                !scaffold_.already_emitted(StopIdx(label.origin), z)) {
                walk = static_cast<std::uint32_t>(walks_.size());
                walks_.push_back({StopIdx(label.origin), z, label.arrival - label.alight_arrival, label.meters});
            }
            bag_walks_.push_back(walk);
        }
        if (rides_stay_finite_) riders_beating_.find(bag, bag_walks_);
        for_each_lane_at(slots_, z, [&](std::uint32_t lane, StopPosition position) {
            first_slots_.clear();
            for (const OneLabel& label : bag)
                first_slots_.push_back(slots_.earliest_boardable(lane, position, label.arrival).value());
            if (rides_stay_finite_)
                riders_beating_.slots_beaten(first_slots_, beaten_from_);
            else
                beaten_from_.assign(bag.size(), tbtr::NO_SLOT.value());
            for (std::size_t i = 0; i < bag.size(); ++i) {
                const OneLabel& label = bag[i];
                cleaner_.for_each_boarded_from(tbtr::ViewTrip(first_slots_[i]), [&](tbtr::ViewTrip slot) {
                    if (slot.value() >= beaten_from_[i]) return;
                    const tbtr::SlotTable::Run run = slots_.run(slot);
                    const Ride boarded = ride(slot, position);
                    for (StopPosition l = position + 1; l < run.stop_count; ++l) {
                        const StopIdx w = run.stop(l);
                        const IndexedTwoLabel two{ride_emissions(boarded, l, label.emissions), run.arrival(l),
                                                  bag_walks_[i]};
                        if (insert_two(two_bag(w), two)) marked.push_back(w);
                    }
                });
            }
        });
    }
}

// Whether the bag holds a candidate tied with `label` (the bag is in
// arrival order).
bool Search::holds_candidate(StopIdx stop, const IndexedTwoLabel& label) {
    const std::vector<IndexedTwoLabel>& bag = two_bag(stop);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(label.emissions);
    auto held = std::lower_bound(bag.begin(), bag.end(), label.arrival,
                                 [](const IndexedTwoLabel& h, std::uint32_t arrival) { return h.arrival < arrival; });
    for (; held != bag.end() && held->arrival == label.arrival; ++held)
        if (held->candidate() && std::bit_cast<std::uint64_t>(held->emissions) == bits) return true;
    return false;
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

// Queues the labels of the stops the second rides reached. Each candidate
// is registered with open_, and its label in the queue (and every walk
// from it) names it instead of its walk.
void Search::queue_final_labels() {
    two_queue_.clear();
    open_.clear();
    candidate_walk_.clear();
    std::uint32_t earliest = UNREACHED;
    for (const StopIdx w : scaffold_.marked()) {
        scaffold_.stamps().stamp(QUEUED, w);
        for (IndexedTwoLabel& label : two_bag(w)) {
            earliest = std::min(earliest, label.arrival);
            if (label.candidate()) {
                const Shortcut& walk = walks_[label.walk];
                candidate_walk_.push_back(label.walk);
                label.walk = open_.add(ultra::pair_key(walk.from.value(), walk.to.value()), w, label.emissions,
                                       label.arrival);
            }
            two_queue_.push(label, w);
        }
    }
    open_.open();
    if (!nan_grams_) lose_candidates_beaten_over_one_footpath();
    // Without a walk left to emit the final walks do not run: no deadlines.
    if (open_.live_walks() == 0) return;
    // Every label the final walks see arrives no earlier than the queue's
    // first. The grams levels stay for the rest of the departure
    // (walk_two_trip_labels).
    choose_grams_levels();
    refresh_deadlines(earliest);
}

// Before anything is walked, loses each candidate that a queued label
// beats over a single footpath: such a candidate is pushed out of its bag
// before it leaves the queue, so it is never held.
//
// Why. Let the candidate C wait at stop w with arrival A and grams G, and
// let R be a label queued at stop u (every label in the bag of a stop the
// second rides reached is queued, the walking seed and one-trip labels
// included) with a footpath u -> w of d seconds, R arriving by A - d and
// strictly before A, with grams at most G. R leaves the queue before C (it
// arrives earlier) and before the walks can end (C is still queued).
// - R a walking (non-candidate) label: every label that leaves the queue is
//   walked on unless it is a candidate no longer held, so R's walk reaches
//   w arriving by A with grams at most G. It is a walking label, so C
//   cannot reject it; a label that could would beat C as well while both
//   sit in w's bag, which a bag never allows. So C is pushed out by it,
//   unless something pushed C out before.
// - R a candidate: its walk is a candidate too, which C rejects at a full
//   tie, so R must in addition arrive by A - d - 1 or emit less than G. If
//   R is held when it leaves the queue it is walked on as above. If not,
//   the label that pushed it out arrives no later with no more grams, and
//   so does, down the chain, a label that is walked on; its walk over the
//   same footpath is strictly better than C in one of the two, so it
//   pushes C out.
// A bag only improves, so a candidate once pushed out is not held again.
// Labels arrive strictly later in bag order with strictly falling grams,
// so the last queued label at u arriving by A - max(d, 1) is the only one
// that can qualify. The rule leans on dominance being transitive, so a
// departure with NaN grams goes without it.
//
// The labels the final walks drop (open_candidates.h) are dropped because
// they can change no open candidate's fate; a lost candidate is not open,
// so its bag may keep it longer than the full search would. It leaves the
// queue unheld all the same, and is not walked on.
void Search::lose_candidates_beaten_over_one_footpath() {
    for (const StopIdx w : scaffold_.marked())
        for (const IndexedTwoLabel& label : two_bag(w))
            if (label.candidate() && beaten_over_one_footpath(w, label)) open_.lose(label.walk);
}

bool Search::beaten_over_one_footpath(StopIdx stop, const IndexedTwoLabel& candidate) {
    // The footpaths into the stop, as the turned-around steps name them.
    for (const Walk& edge : deadlines_.back_steps().turned().walks_from(stop)) {
        const StopIdx source = edge.target;
        const std::uint32_t walk = std::max(edge.seconds, 1u);
        if (walk > candidate.arrival || !scaffold_.stamps().current(QUEUED, source)) continue;
        const std::uint32_t latest = candidate.arrival - walk;
        const std::vector<IndexedTwoLabel>& bag = two_bag(source);
        const auto first_later =
            std::upper_bound(bag.begin(), bag.end(), latest,
                             [](std::uint32_t arrival, const IndexedTwoLabel& held) { return arrival < held.arrival; });
        if (first_later == bag.begin()) continue;
        const IndexedTwoLabel& best = *std::prev(first_later);
        if (best.emissions < candidate.emissions) return true;
        if (best.emissions == candidate.emissions &&
            (!best.candidate() || std::uint64_t{best.arrival} + edge.seconds < candidate.arrival))
            return true;
    }
    return false;
}

// Deadlines towards the open candidates, for labels arriving from `floor`
// on.
void Search::refresh_deadlines(std::uint32_t floor) {
    deadlines_.clear();
    open_.for_each_open([&](StopIdx stop, double emissions, std::uint32_t arrival) {
        const std::size_t top = grams_level(emissions);
        for (std::size_t level = 0; level <= top; ++level) deadlines_.add_target(level, stop, arrival);
    });
    deadlines_.settle(floor);
    open_at_deadlines_ = open_.open_count();
}

// Splits the open candidates into levels at quantiles of their grams
// (any rising thresholds are exact; these keep the levels about equally
// full). Under NaN grams there is one level.
void Search::choose_grams_levels() {
    levels_ = 1;
    if (nan_grams_) return;
    open_grams_.clear();
    open_.for_each_open([&](StopIdx, double emissions, std::uint32_t) { open_grams_.push_back(emissions); });
    if (open_grams_.empty()) return;
    std::sort(open_grams_.begin(), open_grams_.end());
    double below = open_grams_.front();
    for (std::size_t k = 1; k < GRAMS_LEVELS; ++k) {
        const double grams = open_grams_[k * open_grams_.size() / GRAMS_LEVELS];
        if (grams <= below) continue;
        level_grams_[levels_++ - 1] = grams;
        below = grams;
    }
}

// The highest level whose grams `emissions` reaches: every open candidate
// the label could beat (at least its grams) is among that level's targets.
std::size_t Search::grams_level(double emissions) const noexcept {
    std::size_t level = 0;
    while (level + 1 < levels_ && level_grams_[level] <= emissions) ++level;
    return level;
}

// Offers a label to a stop's one-trip bag, trying the label that last
// rejected one there first.
//
// The bag stays in insertion order (the second rides read it so), and
// holds tens of labels at busy stops, so while every ride gives finite
// grams the figures of its labels are also kept in arrival order, where
// insert_two finds the one label that may reject a newcomer and the run of
// labels it displaces by binary search. Without NaN grams dominance is
// transitive and the full-tie rules leave no two labels of a bag with one
// arrival, so both bags accept and drop the same labels (insert_two's
// comment): the whole labels need a pass only when some are displaced.
// The rejecter remembered may be another label than the bag's first that
// rejects the newcomer; any label the bag held in this departure rejects
// only what the bag would.
bool Search::offer_one(StopIdx stop, const OneLabel& label) {
    Rejecter& rejecter = one_rejecters_[stop.index()];
    if (!nan_grams_ && rejecter.departure == departure_number_ && dominates(rejecter, label)) return false;
    std::vector<OneLabel>& bag = one_bag(stop);
    const auto remember = [&](const auto& held) { rejecter = Rejecter::of(held, departure_number_); };
    if (!rides_stay_finite_) return insert_label(bag, label, remember);
    bool displaced = false;
    if (!insert_two(one_trip_by_arrival_[stop.index()], Figures::of(label), remember,
                    [&](const Figures&) { displaced = true; }))
        return false;
    if (displaced) std::erase_if(bag, [&](const OneLabel& held) { return dominates(label, held); });
    bag.push_back(label);
    return true;
}

// Whether a label of the stop's one-trip bag beats `label` (beaten_in_bag).
bool Search::one_trip_label_beaten(StopIdx stop, const OneLabel& label) {
    const std::vector<OneLabel>& bag = one_bag(stop);
    if (!rides_stay_finite_) return beaten_in_bag(bag, label, arrival_limit_);
    return beaten_in_ordered_bag(one_trip_by_arrival_[stop.index()], label, arrival_limit_);
}

// Offers a walked label to a stop's two-trip bag in the final walks, trying
// the label that last rejected one there first.
bool Search::offer_final(StopIdx stop, const IndexedTwoLabel& walked) {
    Rejecter& rejecter = two_rejecters_[stop.index()];
    if (!nan_grams_ && rejecter.departure == departure_number_ && dominates(rejecter, walked)) return false;
    const auto remember = [&](const IndexedTwoLabel& held) { rejecter = Rejecter::of(held, departure_number_); };
    // A candidate in a bag rejects a candidate tied with it, so one pushed
    // out was beaten and cannot be held any more.
    const auto lose_beaten = [&](const IndexedTwoLabel& removed) {
        if (removed.candidate() && !nan_grams_) open_.lose(removed.walk);
    };
    return insert_two(two_bag(stop), walked, remember, lose_beaten);
}

// Final walks; a candidate still in its bag when it leaves the queue emits
// its shortcut. A candidate's walks carry its shortcut, which it emitted
// before they were queued, so only the candidates of the second rides can
// emit, and once none of them can, the rest of the final walks changes
// nothing but bags that the next departure empties. Labels that can beat
// no open candidate are not walked on (open_candidates.h).
void Search::final_walks() {
    if (steps_.compact())
        walk_two_trip_labels<ultra::CompactStep>();
    else
        walk_two_trip_labels<ultra::WideStep>();
}

// A label that arrived at x over the step p -> x skips the steps of x that
// p covers, as in the walks between the rides (walk_one_trip_labels), where
// the parent P at p "has been walked" once its turn ends: for each step
// p -> z, z's bag has since held a label that dominates P's walk over it,
// or that walk was dropped (it arrived by beatable_until or missed its
// deadline) and every walk to z with P's grams arriving no earlier is
// dropped from then on. The second holds because a walk's filters only
// tighten while the walks run: beatable_until only falls as candidates
// close, and the deadlines are refreshed from fewer open candidates and a
// later floor at the same grams levels, which are chosen once per
// departure for that reason. The label's walk over x -> z has P's grams
// and arrives no earlier than P's walk over p -> z, so it would be
// rejected or dropped too; over x -> p, P entered p's bag when it was
// queued, and since bags only improve, P or a label that dominates it is
// still held there.
// Within one pop the filters are fixed and each offer touches its own
// stop's bag, so the order of the steps does not matter either. Under NaN
// grams dominance is not transitive, so every step is tried.
template <class StepRecord>
void Search::walk_two_trip_labels() {
    sort_unique(scaffold_.marked());
    queue_final_labels();
    if (open_.live_walks() == 0) return;
    std::int64_t candidates = static_cast<std::int64_t>(open_.size());
    const bool skip_covered = !nan_grams_;
    while (!two_queue_.empty()) {
        const Queued<IndexedTwoLabel> entry = two_queue_.pop();
        if (entry.label.candidate()) {
            --candidates;
            const std::uint32_t candidate = entry.label.walk;
            const bool from_second_rides = !open_.has_left(candidate);  // not a walk from it
            // A lost candidate may still sit in its bag (see above).
            const bool held = !open_.is_lost(candidate) && holds_candidate(entry.stop, entry.label);
            if (from_second_rides) {
                open_.leave(candidate, held);
                // Closed candidates still hold the deadlines up: walk back
                // again from the open ones once a quarter of them closed.
                if (4 * open_.open_count() < 3 * open_at_deadlines_) refresh_deadlines(entry.label.arrival);
            }
            if (!held) {
                if (candidates == 0 || open_.live_walks() == 0) break;
                continue;
            }
            if (from_second_rides) scaffold_.emit(walks_[candidate_walk_[candidate]]);
        } else if (nan_grams_ ? beaten_in_bag(two_bag(entry.stop), entry.label, arrival_limit_)
                              : beaten_in_ordered_bag(two_bag(entry.stop), entry.label, arrival_limit_)) {
            continue;
        }
        if (open_.live_walks() == 0) break;
        const std::uint64_t beatable_until =
            nan_grams_ ? std::numeric_limits<std::uint64_t>::max() : open_.beatable_until(entry.label.emissions);
        const std::size_t level = grams_level(entry.label.emissions);
        if (entry.label.arrival >= beatable_until || !deadlines_.may_reach(level, entry.stop, entry.label.arrival))
            continue;
        const std::span<const StepRecord> steps = steps_.from<StepRecord>(entry.stop);
        const std::uint32_t first = steps_.first(entry.stop);
        const auto try_step = [&](std::uint32_t i) {
            const StepRecord step = steps[i];
            IndexedTwoLabel walked = entry.label;
            walked.arrival = saturating_sum(walked.arrival, std::uint32_t{step.seconds});
            const StopIdx y(std::uint32_t{step.target});
            if (walked.arrival >= beatable_until || !deadlines_.may_reach(level, y, walked.arrival)) return;
            if (!offer_final(y, walked)) return;
            two_queue_.push(walked, y, skip_covered ? first + i + 1 : 0);
            candidates += walked.candidate();
        };
        onward_.for_each_to_try(static_cast<std::uint32_t>(steps.size()), entry.via, try_step);
        if (candidates == 0) break;
    }
}

}  // namespace tarnio::mcultra
