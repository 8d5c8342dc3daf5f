#include "mcultra/search.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "support/errors.h"
#include "ultra/search_support.h"

namespace tarnio::mcultra {
namespace {

using ultra::for_each_lane_at;
using ultra::pair_key;
using ultra::sort_unique;

constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();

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
    : cleaner_(&cleaner),
      slots_(&cleaner.slots()),
      footpaths_(&footpaths),
      distances_(&distances),
      stations_(stations),
      stop_count_(stop_count),
      one_trip_bags_(stop_count),
      two_trip_bags_(stop_count),
      one_stamp_(stop_count, 0),
      two_stamp_(stop_count, 0),
      settled_stamp_(stop_count, 0) {
    require(stations.size() == stop_count && slots_->timetable().stop_count() == stop_count &&
                distances.trip_count() == slots_->timetable().trip_count(),
            "internal error: shortcut search inputs over different networks");
    require_targets_within(footpaths, stop_count);
}

std::vector<Shortcut> Search::run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure) {
    shortcuts_.clear();
    if (source.value() >= stop_count_ || stations_[source.index()] != source) return {};
    source_ = source.value();
    ultra::walk_from_into(*footpaths_, source, stop_count_, walk_, walk_heap_);
    emitted_.clear();
    ultra::collect_departures_into(*slots_, walk_, source, stations_, min_departure, max_departure,
                                   departure_scratch_, departures_);
    for (std::size_t k = 0; k < departures_.size(); ++k) {
        stop_if_requested();  // a source's departures can take seconds in all
        search_departure(departures_.times[k], departures_.boardings_of(k));
    }
    return std::exchange(shortcuts_, {});
}

void Search::search_departure(std::uint32_t time, std::span<const ultra::Boarding> boardings) {
    if (epoch_ == std::numeric_limits<std::uint32_t>::max()) {
        for (auto* stamps : {&one_stamp_, &two_stamp_, &settled_stamp_}) std::fill(stamps->begin(), stamps->end(), 0);
        epoch_ = 0;
    }
    ++epoch_;
    departure_ = time;
    marked_.clear();
    settled_.clear();
    first_trip(boardings);
    intermediate_walks();
    second_trip();
    final_walks();
}

std::uint32_t Search::seed(std::uint32_t stop) const noexcept { return saturating_sum(departure_, walk_[stop]); }

std::vector<OneLabel>& Search::one_bag(std::uint32_t stop) {
    std::vector<OneLabel>& bag = one_trip_bags_[stop];
    if (one_stamp_[stop] != epoch_) {
        one_stamp_[stop] = epoch_;
        bag.clear();
        const std::uint32_t arrival = seed(stop);
        if (arrival != UNREACHED) bag.push_back({NO_STOP, 0.0, 0.0, arrival, arrival});
    }
    return bag;
}

std::vector<TwoLabel>& Search::two_bag(std::uint32_t stop) {
    std::vector<TwoLabel>& bag = two_trip_bags_[stop];
    if (two_stamp_[stop] != epoch_) {
        two_stamp_[stop] = epoch_;
        bag.clear();
        const std::uint32_t arrival = seed(stop);
        if (arrival != UNREACHED) bag.push_back({std::nullopt, 0.0, arrival});
    }
    return bag;
}

double Search::ride_emissions(std::uint32_t slot, StopPosition board, StopPosition alight, double before) const {
    const auto distances = distances_->distances_of(slots_->view().slot_trip()[slot]);
    const float ridden = distances[alight] - distances[board];
    const double kilometres = static_cast<double>(ridden) / 1000.0;
    return round_emissions(kilometres * cleaner_->factor(slot) + before);
}

// First rides from the departure's boarding points; one boarded in the
// source's own station is a candidate.
void Search::first_trip(std::span<const ultra::Boarding> boardings) {
    for (const ultra::Boarding& boarding : boardings) {
        const StopIdx board_stop = ultra::boarding_stop(*slots_, boarding);
        const std::uint32_t time = seed(board_stop.value());
        if (time == UNREACHED) continue;
        const bool candidate = stations_[board_stop.index()] == StopIdx(source_);
        cleaner_->for_each_boarded(boarding.lane, boarding.position, time, [&](std::uint32_t slot) {
            const tbtr::SlotTable::Run run = slots_->run(slot);
            for (StopPosition l = boarding.position + 1; l < run.stop_count; ++l) {
                const std::uint32_t y = run.stop(l).value();
                const std::uint32_t arrival = run.arrival(l);
                const double emissions = ride_emissions(slot, boarding.position, l, 0.0);
                const OneLabel label{candidate ? y : NO_STOP, emissions, 0.0, arrival, arrival};
                if (!insert_one(one_bag(y), label)) continue;
                marked_.push_back(y);
                insert_two(two_bag(y), {std::nullopt, emissions, arrival});
            }
        });
    }
}

// Walks on from the first rides' labels until no candidate is queued.
void Search::intermediate_walks() {
    sort_unique(marked_);
    one_queue_.clear();
    std::int64_t candidates = 0;
    for (const std::uint32_t y : marked_)
        for (const OneLabel& label : one_bag(y)) {
            one_queue_.push(label, y);
            candidates += label.candidate();
        }
    while (!one_queue_.empty()) {
        const Queued<OneLabel> entry = one_queue_.pop();
        if (settled_stamp_[entry.stop] != epoch_) {
            settled_stamp_[entry.stop] = epoch_;
            settled_.push_back(entry.stop);
        }
        candidates -= entry.label.candidate();
        for (const Transfer& t : footpaths_->edges_from(StopIdx(entry.stop))) {
            OneLabel walked = entry.label;
            walked.arrival = saturating_sum(walked.arrival, t.seconds);
            walked.meters += t.meters;
            const std::uint32_t y = t.target.value();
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
    marked_.clear();
    for (const std::uint32_t z : settled_) {
        const std::vector<OneLabel>& bag = one_bag(z);
        for_each_lane_at(*slots_, z, [&](std::uint32_t lane, StopPosition position) {
            for (const OneLabel& label : bag) {
                std::optional<Shortcut> shortcut;
                if (label.candidate() && label.origin != z && !emitted_.contains(pair_key(label.origin, z)))
                    shortcut = Shortcut{StopIdx(label.origin), StopIdx(z), label.arrival - label.alight_arrival,
                                        label.meters};
                cleaner_->for_each_boarded(lane, position, label.arrival, [&](std::uint32_t slot) {
                    const tbtr::SlotTable::Run run = slots_->run(slot);
                    for (StopPosition l = position + 1; l < run.stop_count; ++l) {
                        const std::uint32_t w = run.stop(l).value();
                        const TwoLabel two{shortcut, ride_emissions(slot, position, l, label.emissions),
                                           run.arrival(l)};
                        if (insert_two(two_bag(w), two)) marked_.push_back(w);
                    }
                });
            }
        });
    }
}

bool Search::holds_candidate(std::uint32_t stop, const TwoLabel& label) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(label.emissions);
    return std::any_of(two_bag(stop).begin(), two_bag(stop).end(), [&](const TwoLabel& held) {
        return held.candidate() && held.arrival == label.arrival &&
               std::bit_cast<std::uint64_t>(held.emissions) == bits;
    });
}

// Final walks; a candidate still in its bag when it leaves the queue emits
// its shortcut.
void Search::final_walks() {
    sort_unique(marked_);
    two_queue_.clear();
    std::int64_t candidates = 0;
    for (const std::uint32_t w : marked_)
        for (const TwoLabel& label : two_bag(w)) {
            two_queue_.push(label, w);
            candidates += label.candidate();
        }
    while (!two_queue_.empty()) {
        const Queued<TwoLabel> entry = two_queue_.pop();
        if (entry.label.candidate()) {
            --candidates;
            if (!holds_candidate(entry.stop, entry.label)) {
                if (candidates == 0) break;
                continue;
            }
            const Shortcut& shortcut = *entry.label.shortcut;
            if (emitted_.insert(pair_key(shortcut.from.value(), shortcut.to.value())).second)
                shortcuts_.push_back(shortcut);
        }
        for (const Transfer& t : footpaths_->edges_from(StopIdx(entry.stop))) {
            TwoLabel walked = entry.label;
            walked.arrival = saturating_sum(walked.arrival, t.seconds);
            const std::uint32_t y = t.target.value();
            if (!insert_two(two_bag(y), walked)) continue;
            two_queue_.push(walked, y);
            candidates += walked.candidate();
        }
        if (candidates == 0) break;
    }
}

}  // namespace tarnio::mcultra
