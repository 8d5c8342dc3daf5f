#include "routers/mcraptor/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "emissions/grams.h"
#include "routers/mcraptor/lane_distances.h"
#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::mcraptor::search {

namespace {

constexpr std::uint32_t UNUSABLE_ROUTE = std::numeric_limits<std::uint32_t>::max();

// Grams after riding from one position to another: the f32 difference of
// the trip's cumulative metres, widened, in kilometres times the factor,
// added to the grams at boarding and rounded to 6 decimals.
double ride_grams(const Rider& rider, StopPosition alight) noexcept {
    const double kilometres = emissions::ride_kilometres(rider.distances[rider.board_position], rider.distances[alight]);
    return emissions::round6(kilometres * rider.factor + rider.board_grams);
}

}  // namespace

Search::Search(const tbtr::DayTimetable& day, const Transfers& transfers, const geometry::TripGeometry& trip_geometry,
               std::span<const double> factors, double bucket, std::uint32_t tolerance,
               std::span<const std::uint32_t> route_slacks, std::shared_ptr<const Exclusions> exclusions)
    : day_(&day),
      transfers_(&transfers),
      trip_geometry_(&trip_geometry),
      factors_(factors),
      route_slacks_(route_slacks),
      exclusions_(std::move(exclusions)),
      bucket_(bucket),
      tolerance_(tolerance),
      plain_(tolerance == 0 && route_slacks.empty()),
      count_ops_(operation_counting_enabled()) {
    const std::uint32_t stop_count = timetable().stop_count();
    bags_.resize(stop_count);
    if (transfers.walks_apart()) ride_bags_.resize(stop_count);
    lane_queues_.resize(day.view().lane_count());
    egress_stop_.assign(stop_count, 0);
    if (plain_) footpath_batch_.emplace(stop_count);
    index_slot_factors();
}

void Search::index_slot_factors() {
    const tbtr::DayView& view = day_->view();
    const auto slot_trip = view.slot_trip();
    const auto lane_slots = view.lane_slot_offsets();
    slot_factor_.resize(view.slot_count());
    cleanest_from_.resize(view.slot_count());
    for (std::uint32_t slot = 0; slot < view.slot_count(); ++slot)
        slot_factor_[slot] = factors_[slot_trip[slot].index()];
    boards_by_factor_ = lanes_with_shared_distances(view, *trip_geometry_);
    for (std::uint32_t lane = 0; lane < view.lane_count(); ++lane) {
        // Where the lane's trips differ in distance no factor ends the walk.
        double cleanest = boards_by_factor_[lane] != 0 ? std::numeric_limits<double>::infinity()
                                                       : -std::numeric_limits<double>::infinity();
        for (std::uint32_t slot = lane_slots[lane + 1]; slot-- > lane_slots[lane];) {
            if (std::isfinite(slot_factor_[slot])) cleanest = std::min(cleanest, slot_factor_[slot]);
            cleanest_from_[slot] = cleanest;
        }
    }
}

Search Search::start(const tbtr::DayTimetable& day, const Transfers& transfers,
                     const geometry::TripGeometry& trip_geometry, std::span<const double> factors, double bucket,
                     std::uint32_t tolerance, std::span<const std::uint32_t> route_slacks,
                     std::shared_ptr<const Exclusions> exclusions) {
    const Timetable& timetable = day.slots().timetable();
    require(bucket > 0.0 && std::isfinite(bucket), "the emissions bucket must be positive");
    require(factors.size() >= timetable.trip_count(), "the trip factors must cover every trip");
    require(trip_geometry.trip_count() >= timetable.trip_count(), "the trip geometry must cover every trip");
    require_targets_within(transfers, timetable.stop_count());
    return Search(day, transfers, trip_geometry, factors, bucket, tolerance, route_slacks, std::move(exclusions));
}

void Search::set_arrival_cutoffs(std::span<const std::uint32_t> cutoffs) {
    require(cutoffs.empty() || cutoffs.size() == timetable().stop_count(), "the arrival cutoffs must be per stop");
    arrival_cutoffs_.assign(cutoffs.begin(), cutoffs.end());
}

void Search::set_access_meter(AccessMeter meter) {
    const std::uint32_t stop_count = timetable().stop_count();
    for (const MeteredAccess& item : meter.access)
        require(item.stop.value() < stop_count, "a metered access stop beyond the timetable");
    for (const MeteredEgress& item : meter.egress)
        require(item.stop.value() < stop_count, "a metered egress stop beyond the timetable");
    access_meter_ = std::move(meter);
}

void Search::set_footpath_meter(const FootpathMeter& meter) {
    const std::size_t edges = transfers_->transfers().size();
    require(meter.values.size() >= edges && meter.marks.size() >= edges, "the footpath meter must cover every edge");
    footpath_meter_ = meter;
}

std::uint64_t Search::elapsed_since(Clock::time_point since) noexcept {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since);
    return ns.count() > 0 ? static_cast<std::uint64_t>(ns.count()) : 0;
}

std::int64_t Search::key(double grams) const noexcept { return emissions::bucket_key(grams, bucket_); }

bool Search::excludes_stop(std::uint32_t stop) const noexcept {
    return exclusions_ && exclusions_->excludes_stop(StopIdx(stop));
}

bool Search::cut_off(std::uint32_t stop, std::uint32_t arrival) const noexcept {
    return !arrival_cutoffs_.empty() && arrival_cutoffs_[stop] < arrival;
}

bool Search::pruned(std::uint32_t departure, std::int64_t key, double grams, std::uint32_t effective) const noexcept {
    return target_pruning_ && destination_bag_.prunes(departure, key, grams, effective, tolerance_);
}

std::uint32_t Search::push_label(const bag::Label& label) {
    require(labels_.size() < std::numeric_limits<std::uint32_t>::max(), "the label arena is full");
    const auto index = static_cast<std::uint32_t>(labels_.size());
    labels_.push_back(label);
    return index;
}

// Flags the entry a metered item just made: exact-mode admissions sit at
// the front, relaxed ones at the back.
void Search::mark_admitted(std::uint32_t stop, bool metered_mark) {
    if (!metered_mark) return;
    (plain_ ? bags_[stop].front() : bags_[stop].back()).flag = 1;
}

void Search::pass(const Request& request, std::uint32_t departure, MatrixFold* fold, FrontierTargets* targets) {
    const std::uint32_t stop_count = timetable().stop_count();
    const bool with_targets = targets != nullptr && targets->mode != TargetMode::None;
    if (with_targets)
        require_slot_maps(targets->mode, targets->slot_of_stop, targets->egress_by_stop, stop_count,
                          targets->bags.size());
    if (fold != nullptr) {
        require(fold->mode != TargetMode::None, "a fold reaches destinations at stops or over egress");
        require_slot_maps(fold->mode, fold->slot_of_stop, fold->egress_by_stop, stop_count, fold->bests.size());
    }

    egress_.clear();
    if (access_meter_) {
        for (const MeteredEgress& item : access_meter_->egress)
            egress_.push_back({item.stop, item.seconds, item.grams});
    } else {
        for (const StopWalk& item : request.egress) {
            require(item.stop.value() < stop_count, "an egress stop beyond the timetable");
            egress_.push_back({item.stop, item.seconds, 0.0});
        }
    }
    for (const EgressItem& item : egress_) egress_stop_[item.stop.index()] = 1;

    const bool has_destination = !request.egress.empty() || (access_meter_ && !access_meter_->egress.empty());
    target_pruning_ = has_destination && fold == nullptr && !with_targets;
    ++counters_.departure_passes;

    // A pass stopped within a round left its lanes queued: they start empty.
    stop_flag_ = current_stop_flag();
    for (const std::uint32_t lane : marked_lanes_) lane_queues_[lane].clear();
    marked_lanes_.clear();

    access_phase(request, departure, fold);
    if (access_meter_ && request.access_arrives) metered_access_destinations(departure);

    const std::uint32_t max_rounds = std::min<std::uint32_t>(request.max_rides(), 255);
    for (std::uint32_t r = 1; r <= max_rounds; ++r) {
        if (marked_.empty()) {
            ++counters_.rounds_ended_empty;
            break;
        }
        stop_if_raised(stop_flag_);
        ++counters_.rounds_entered;
        counters_.max_round_reached = std::max(counters_.max_round_reached, r);
        const auto round = static_cast<std::uint8_t>(r);
        collect_queues();
        scan_lanes(round);
        if (footpath_batch_)
            footpaths_batched(round, departure);
        else
            footpaths(round);
        destinations(departure, fold, targets);
        if (count_ops_) count_round_end(round);
        std::swap(marked_, next_marked_);
    }
    marked_.clear();
    next_marked_.clear();
    for (const EgressItem& item : egress_) egress_stop_[item.stop.index()] = 0;
    counters_.labels_created = labels_.size();
}

void Search::access_phase(const Request& request, std::uint32_t departure, MatrixFold* fold) {
    const Clock::time_point start = Clock::now();
    marked_.clear();
    const std::uint32_t stop_count = timetable().stop_count();
    const auto offer = [&](StopIdx stop, std::uint32_t seconds, double grams, bool metered_mark) {
        ++counters_.access_offers;
        require(stop.value() < stop_count, "an access stop beyond the timetable");
        // A walk that would end at or past the router clock arrives nowhere.
        const std::optional<std::uint32_t> walked = arrival_sum(departure, seconds);
        if (!walked) return;
        const std::uint32_t arrival = *walked;
        const std::int64_t k = key(grams);
        if (excludes_stop(stop.value()) || cut_off(stop.value(), arrival) || pruned(departure, k, grams, arrival))
            return;
        // A walk that arrives nowhere only boards: kept out of the bags, it
        // bounds no ride or walk arriving at its stop later.
        if (request.access_arrives) {
            if (!bags_[stop.index()].insert_label(plain_, arrival, 0, k, 0, grams, tolerance_)) return;
            mark_admitted(stop.value(), metered_mark);
        }
        ++counters_.access_admissions;
        bag::Label label;
        label.grams = grams;
        label.arrival = arrival;
        label.stop = stop.value();
        label.departure = departure;
        label.kind = bag::Label::Kind::Access;
        const std::uint32_t index = push_label(label);
        if (fold != nullptr) fold->fold(labels_[index], index, plain_grams_of());
        marked_.push_back(index);
    };
    if (access_meter_) {
        for (const MeteredAccess& item : access_meter_->access)
            offer(item.stop, item.seconds, item.grams, item.mark != 0);
    } else {
        for (const StopWalk& item : request.access) offer(item.stop, item.seconds, 0.0, false);
    }
    counters_.access_ns += elapsed_since(start);
}

// Zero-ride journeys reach a destination only through metered egress.
void Search::metered_access_destinations(std::uint32_t departure) {
    for (const std::uint32_t index : marked_) {
        const bag::Label& label = labels_[index];
        if (excludes_stop(label.stop)) continue;
        for (const MeteredEgress& item : access_meter_->egress) {
            if (item.stop.value() != label.stop) continue;
            const std::optional<std::uint32_t> arrival = arrival_sum(label.arrival, item.seconds);
            if (!arrival) continue;
            const double grams = item.grams + label.grams;
            destination_bag_.insert({key(grams), grams, departure, *arrival, label.slack, index}, tolerance_);
        }
    }
}

void Search::collect_queues() {
    const Clock::time_point start = Clock::now();
    const tbtr::DayView& view = day_->view();
    const tbtr::SlotTable& slots = day_->slots();
    const auto pattern_lanes = view.pattern_lanes();
    counters_.queue_labels += marked_.size();
    for (const std::uint32_t index : marked_) {
        const StopIdx stop(labels_[index].stop);
        for (const PatternStop& occurrence : day_->boardings().at(stop)) {
            const tbtr::PatternLanes& lanes = pattern_lanes[occurrence.pattern.index()];
            for (const std::optional<std::uint32_t>& lane : {lanes.today, lanes.overnight}) {
                if (!lane || std::uint32_t{occurrence.position} + 1 >= slots.lane_stop_count(*lane)) continue;
                std::vector<QueueEntry>& queue = lane_queues_[*lane];
                if (queue.empty()) marked_lanes_.push_back(*lane);
                queue.push_back({occurrence.position, index});
                ++counters_.queue_entries;
            }
        }
    }
    counters_.queue_collect_ns += elapsed_since(start);
}

void Search::scan_lanes(std::uint8_t round) {
    const Clock::time_point start = Clock::now();
    rode_.clear();
    flagged_.clear();
    counters_.lines_touched += marked_lanes_.size();
    for (const std::uint32_t lane : marked_lanes_) {
        stop_if_raised(stop_flag_);
        scan_lane(lane, round);
        lane_queues_[lane].clear();
    }
    marked_lanes_.clear();
    counters_.route_scan_ns += elapsed_since(start);
    counters_.rode_labels += rode_.size();
    if (!count_ops_) return;
    for (const std::uint32_t index : rode_) {
        const bag::Label& label = labels_[index];
        const std::int64_t k = key(label.grams);
        const auto entries = bags_[label.stop].entries();
        const bool represented = std::any_of(entries.begin(), entries.end(), [&](const bag::Entry& e) {
            return e.arrival == label.arrival && e.slack == label.slack && e.key == k && e.grams == label.grams &&
                   e.round == round;
        });
        ++(represented ? counters_.rode_represented : counters_.rode_stale);
    }
}

void Search::scan_lane(std::uint32_t lane, std::uint8_t round) {
    std::vector<QueueEntry>& queue = lane_queues_[lane];
    const Timetable& tt = timetable();
    const PatternIdx pattern = day_->view().lane_pattern()[lane];
    const std::uint32_t route = tt.pattern_route()[pattern.index()];
    const std::uint32_t sigma = route < route_slacks_.size() ? route_slacks_[route] : 0;
    if (sigma == UNUSABLE_ROUTE || (exclusions_ && exclusions_->excludes_route(route))) return;
    const std::span<const StopIdx> stops = tt.stops_of(pattern);
    const std::span<const QueueEntry> entries = ordered_queue(queue, static_cast<std::uint32_t>(stops.size()));
    const auto stop_count = static_cast<std::uint32_t>(stops.size());
    const StopPosition first = entries.front().position;
    riders_.clear();
    std::size_t next = 0;
    for (std::uint32_t at = first; at < stop_count; ++at) {
        const auto position = static_cast<StopPosition>(at);
        counters_.rider_evaluations += riders_.size();
        for (const Rider& rider : riders_)
            if (rider.board_position < position) alight(rider, position, stops[at], sigma, round);
        for (; next < entries.size() && entries[next].position == position; ++next)
            board(lane, position, entries[next].label);
        if (riders_.empty() && next == entries.size()) break;
    }
    counters_.line_positions += stop_count - first;
}

// The queue in a stable order by position. Labels are queued in the order
// of their indices, so among boardings at one position the earlier label
// boards first, which decides the rider that survives a tie. Short queues
// are insertion-sorted, long ones counted by position, both into scratch
// storage kept between lanes.
std::span<const Search::QueueEntry> Search::ordered_queue(const std::vector<QueueEntry>& queue,
                                                          std::uint32_t stop_count) {
    const auto by_position = [](const QueueEntry& a, const QueueEntry& b) { return a.position < b.position; };
    if (std::is_sorted(queue.begin(), queue.end(), by_position)) return queue;
    sorted_queue_.assign(queue.begin(), queue.end());
    if (queue.size() <= 16) {
        for (std::size_t i = 1; i < sorted_queue_.size(); ++i)
            for (std::size_t j = i; j > 0 && by_position(sorted_queue_[j], sorted_queue_[j - 1]); --j)
                std::swap(sorted_queue_[j], sorted_queue_[j - 1]);
        return sorted_queue_;
    }
    position_starts_.assign(std::size_t{stop_count} + 1, 0);
    for (const QueueEntry& entry : queue) ++position_starts_[std::size_t{entry.position} + 1];
    for (std::uint32_t p = 0; p < stop_count; ++p) position_starts_[p + 1] += position_starts_[p];
    for (const QueueEntry& entry : queue) sorted_queue_[position_starts_[entry.position]++] = entry;
    return sorted_queue_;
}

void Search::alight(const Rider& rider, StopPosition position, StopIdx stop, std::uint32_t sigma,
                    std::uint8_t round) {
    const std::uint32_t arrival = day_->slots().arrival(rider.slot, position);
    const double grams = ride_grams(rider, position);
    const std::int64_t k = key(grams);
    const std::uint32_t slack = saturating_sum(rider.slack, sigma);
    // A ride reaching the stop on the end of the clock arrives nowhere.
    if (arrival == UNREACHED || excludes_stop(stop.value()) || cut_off(stop.value(), arrival) ||
        pruned(rider.departure, k, grams, saturating_sum(arrival, slack)))
        return;
    ++counters_.route_bag_calls;
    // Over an installed (not transitively closed) set only another ride can
    // stop a ride: an access or walk arrival cannot walk on, so a ride it
    // beats still walks, but neither boards next round nor reaches a
    // destination the other did not.
    if (!ride_bags_.empty() && !ride_bags_[stop.index()].insert_label(plain_, arrival, slack, k, round, grams, tolerance_))
        return;
    bag::Bag& bag = bags_[stop.index()];
    bag::TransitResult result = bag::TransitResult::Rejected;
    if (footpath_meter_)
        result = bag.insert_transit(plain_, arrival, slack, k, round, grams, tolerance_);
    else if (bag.insert_label(plain_, arrival, slack, k, round, grams, tolerance_))
        result = bag::TransitResult::Admitted;
    if (result == bag::TransitResult::Rejected) {
        if (ride_bags_.empty()) return;
        result = bag::TransitResult::FlaggedOnly;
    }
    bag::Label label;
    label.grams = grams;
    label.arrival = arrival;
    label.stop = stop.value();
    label.departure = rider.departure;
    label.slack = slack;
    label.parent = rider.label;
    label.detail = rider.slot.value();
    label.board_position = rider.board_position;
    label.alight_position = position;
    label.kind = bag::Label::Kind::Ride;
    const std::uint32_t index = push_label(label);
    if (result == bag::TransitResult::Admitted) {
        ++counters_.route_bag_admissions;
        rode_.push_back(index);
    } else {
        flagged_.push_back(index);
    }
}

// Walks the later slots of the lane from the first boardable one, boarding
// a trip only when its factor is strictly lower than every trip boarded
// before in this walk (a later trip of the lane arrives no earlier), or,
// with a tolerance, when it departs within the tolerance of the reference;
// the walk ends where no later slot could be boarded. On a lane whose trips
// ride different distances every later trip boards: a higher factor over a
// shorter ride may add fewer grams. A ride label never boards again the
// trip it got off right here: staying on is the same journey, and two
// rides, each rounded, could price it a microgram cleaner than the one
// ride it is. Such a trip is passed over as if it did not run, so a later
// run of the line still boards.
void Search::board(std::uint32_t lane, StopPosition position, std::uint32_t label_index) {
    const tbtr::SlotTable& slots = day_->slots();
    const bag::Label from = labels_[label_index];
    const tbtr::ViewTrip first_boardable = slots.earliest_boardable(lane, position, from.arrival);
    if (first_boardable == tbtr::NO_SLOT) return;
    const std::uint32_t lane_first = slots.lane_first_slot(lane).value();
    const std::uint32_t lane_end = lane_first + slots.lane_size(lane);
    const std::uint32_t* departures = slots.lane_departures(lane, position);
    const auto slot_trip = day_->view().slot_trip();
    const bool by_factor = boards_by_factor_[lane] != 0;
    // The slot a ride label got off here.
    const std::uint32_t left_slot = from.kind == bag::Label::Kind::Ride ? from.slot() : tbtr::NO_SLOT.value();
    double best = std::numeric_limits<double>::infinity();
    std::uint32_t reference = tolerance_ != 0 ? departures[first_boardable.value() - lane_first] : 0;
    for (std::uint32_t slot = first_boardable.value(); slot < lane_end; ++slot) {
        const std::uint32_t departure = departures[slot - lane_first];
        // Nothing later is cleaner, and (with a tolerance) nothing later
        // departs within it: departures never decrease along a lane.
        if (cleanest_from_[slot] >= best && (tolerance_ == 0 || floored_difference(departure, reference) > tolerance_))
            break;
        const double factor = slot_factor_[slot];
        const TripIdx trip = slot_trip[slot];
        if (!std::isfinite(factor) || (exclusions_ && exclusions_->excludes_trip(trip))) continue;
        if (slot == left_slot && slots.arrival(tbtr::ViewTrip(slot), position) == from.arrival) continue;
        if (!by_factor) {
            // Boards: only the riders' grams tell the trips apart.
        } else if (factor < best) {
            best = factor;
            if (tolerance_ != 0) reference = departure;
        } else if (tolerance_ == 0 || floored_difference(departure, reference) > tolerance_) {
            continue;
        }
        Rider rider;
        rider.distances = trip_geometry_->distances_of(trip).data();
        rider.base_grams = from.grams - emissions::ride_kilometres(rider.distances[0], rider.distances[position]) * factor;
        rider.board_grams = from.grams;
        rider.factor = factor;
        rider.slot = tbtr::ViewTrip(slot);
        rider.label = label_index;
        rider.departure = from.departure;
        rider.slack = from.slack;
        rider.board_position = position;
        add_rider(rider);
    }
}

// Riders of one slot are compared on base grams and slack: a newcomer no
// better than one of them is dropped, and it replaces those it is no worse
// than.
void Search::add_rider(const Rider& rider) {
    for (const Rider& held : riders_)
        if (held.slot == rider.slot && held.base_grams <= rider.base_grams && held.slack <= rider.slack) return;
    std::erase_if(riders_, [&](const Rider& held) {
        return held.slot == rider.slot && held.base_grams >= rider.base_grams && held.slack >= rider.slack;
    });
    riders_.push_back(rider);
}

void Search::destinations(std::uint32_t departure, MatrixFold* fold, FrontierTargets* targets) {
    const Clock::time_point start = Clock::now();
    if (transfers_->walks_between_rides()) {
        // A shortcut is a walk between two rides: the walk to a destination
        // starts where a ride alights, so only the round's ride labels walk
        // on to one, those a walk beat in the stop's bag (kept in its ride
        // bag) included.
        for (const std::uint32_t index : next_marked_) reach_destination_stops(departure, fold, targets, index);
        for (const std::uint32_t index : rode_) walk_to_destinations(departure, fold, targets, index);
        for (const std::uint32_t index : flagged_) walk_to_destinations(departure, fold, targets, index);
    } else {
        for (const std::uint32_t index : next_marked_) {
            reach_destination_stops(departure, fold, targets, index);
            walk_to_destinations(departure, fold, targets, index);
        }
    }
    counters_.sink_ns += elapsed_since(start);
}

void Search::reach_destination_stops(std::uint32_t departure, MatrixFold* fold, FrontierTargets* targets,
                                     std::uint32_t index) {
    const bag::Label& label = labels_[index];
    if (fold != nullptr && fold->mode == TargetMode::Stops) fold->fold(label, index, plain_grams_of());
    if (targets == nullptr || targets->mode != TargetMode::Stops) return;
    const std::uint32_t slot = targets->slot_of_stop[label.stop];
    if (slot != 0)
        targets->bags[slot - 1].insert({key(label.grams), label.grams, departure, label.arrival, label.slack, index},
                                       tolerance_);
}

void Search::walk_to_destinations(std::uint32_t departure, MatrixFold* fold, FrontierTargets* targets,
                                  std::uint32_t index) {
    const bag::Label& label = labels_[index];
    if (fold != nullptr && fold->mode != TargetMode::Stops) fold->fold(label, index, plain_grams_of());
    if (targets != nullptr && targets->mode == TargetMode::Egress) {
        const std::int64_t k = key(label.grams);
        for (const SlotEgress& walk : targets->egress_by_stop[label.stop])
            if (const std::optional<std::uint32_t> arrival = arrival_sum(label.arrival, walk.seconds))
                targets->bags[walk.slot].insert({k, label.grams, departure, *arrival, label.slack, index}, tolerance_);
    }
    if (egress_stop_[label.stop] == 0 || excludes_stop(label.stop)) return;
    for (const EgressItem& item : egress_) {
        if (item.stop.value() != label.stop) continue;
        const std::optional<std::uint32_t> arrival = arrival_sum(label.arrival, item.seconds);
        if (!arrival) continue;
        const double grams = access_meter_ ? item.grams + label.grams : label.grams;
        destination_bag_.insert({key(grams), grams, departure, *arrival, label.slack, index}, tolerance_);
    }
}

void Search::count_round_end(std::uint8_t /*round*/) {
    std::uint64_t total = 0;
    for (const bag::Bag& bag : bags_) {
        total += bag.size();
        counters_.maximum_stop_bag_length = std::max<std::uint64_t>(counters_.maximum_stop_bag_length, bag.size());
    }
    counters_.total_bag_entries_at_round_end += total;
}

}  // namespace tarnio::mcraptor::search
