#include "routers/reverse/search.h"

#include <algorithm>

#include "routers/raptor/search.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

using raptor::search::PREVIOUS_DAY_OFFSET;

namespace {

constexpr std::uint32_t NO_RECORD = UNREACHED;
constexpr std::uint32_t NO_TRIP = UNREACHED;
// Latest times that still move into a previous-day clock within 32 bits.
constexpr std::uint32_t LATEST_PREVIOUS_DAY_TIME = UNREACHED - PREVIOUS_DAY_OFFSET;

std::uint32_t ride_arrival(std::uint32_t stop_arrival, std::uint32_t walk) noexcept {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{stop_arrival} + walk, LATEST_RIDE_ARRIVAL));
}

// Whether `entry` dominates `challenger` under the label rules: same tag in
// tagged mode, a boarding label only dominated by a boarding label, and
// labels with and without an arrival never comparable.
bool dominates(bool tagged, const RLabel& entry, const RLabel& challenger) noexcept {
    if (tagged && entry.tag != challenger.tag) return false;
    if (challenger.by_ride && !entry.by_ride) return false;
    if (entry.time < challenger.time) return false;
    if (!entry.has_arrival() && !challenger.has_arrival()) return entry.walk <= challenger.walk;
    if (entry.has_arrival() && challenger.has_arrival()) return entry.arrival <= challenger.arrival;
    return false;
}

}  // namespace

// One pattern's slice of the timetable, read once per scan.
struct ReverseSearch::PatternScan {
    PatternIdx pattern;
    std::span<const StopIdx> stops;
    std::span<const StopTime> block;  // trip rows, stops.size() each
    std::uint32_t first_trip = 0;

    PatternScan(const Timetable& timetable, PatternIdx pattern_index)
        : pattern(pattern_index),
          stops(timetable.stops_of(pattern_index)),
          block(timetable.stop_times_of(pattern_index)),
          first_trip(timetable.trips_of(pattern_index).first) {}

    std::uint32_t trip_count() const noexcept {
        return stops.empty() ? 0 : static_cast<std::uint32_t>(block.size() / stops.size());
    }
    const StopTime& at(TripIdx trip, StopPosition position) const noexcept {
        return block[static_cast<std::size_t>(trip.value() - first_trip) * stops.size() + position];
    }
    // The riding index slot of a trip ridden on a day.
    std::size_t riding_key(TripIdx trip, std::uint32_t day_offset) const noexcept {
        return static_cast<std::size_t>(trip.value() - first_trip) * 2 + (day_offset == 0 ? 0 : 1);
    }
};

std::span<const RLabel> ReverseState::labels(std::uint32_t round, StopIdx stop) const {
    require(round < rounds_ && stop.value() < stop_count_, "reverse label outside the search's rows");
    return labels_[cell(round, stop.value())];
}

void ReverseState::reset(std::uint32_t rounds, std::uint32_t stop_count, std::size_t pattern_count) {
    for (const std::size_t filled : filled_cells_)
        if (filled < labels_.size()) labels_[filled].clear();
    filled_cells_.clear();
    rounds_ = rounds;
    stop_count_ = stop_count;
    labels_.resize(static_cast<std::size_t>(rounds) * stop_count);
    marked_.clear();
    is_marked_.assign(stop_count, 0);
    ride_labels_.clear();
    queue_position_.assign(pattern_count, NO_POSITION);
    queued_patterns_.clear();
    round_stops_.clear();
    riding_.clear();
    riding_next_.clear();
}

std::vector<RLabel>& ReverseState::list(std::uint32_t round, std::uint32_t stop) {
    require(round < rounds_ && stop < stop_count_, "reverse label outside the search's rows");
    return labels_[cell(round, stop)];
}

void ReverseState::mark(std::uint32_t stop) {
    if (is_marked_[stop]) return;
    is_marked_[stop] = 1;
    marked_.push_back(stop);
}

ReverseSearch::ReverseSearch(const Timetable& timetable, const ReversedTransfers& transfers, const Request& request,
                             std::optional<std::span<const std::uint32_t>> tags, bool tagged)
    : timetable_(&timetable),
      transfers_(&transfers),
      request_(&request),
      tags_(tags),
      tagged_(tagged),
      previous_day_active_(request.any_previous_day_service()) {}

bool ReverseSearch::insert(bool tagged, ReverseState& state, std::uint32_t round, const RLabel& label) {
    std::vector<RLabel>& entries = state.list(round, label.stop.value());
    for (const RLabel& entry : entries)
        if (dominates(tagged, entry, label)) return false;
    if (entries.empty()) {
        state.filled_cells_.push_back(state.cell(round, label.stop.value()));
    } else {
        std::erase_if(entries, [&](const RLabel& entry) { return dominates(tagged, label, entry); });
    }
    entries.push_back(label);
    state.mark(label.stop.value());
    return true;
}

void ReverseSearch::run(ReverseState& state) const {
    state.reset(std::uint32_t{request_->max_transfers} + 2, timetable_->stop_count(), timetable_->pattern_count());
    index_running_trips(state);
    run_targets(state);
    for (std::uint32_t round = 1; round < state.rounds_; ++round) {
        if (state.marked_.empty()) break;
        queue_marked_patterns(state);
        for (const PatternIdx pattern : state.queued_patterns_) scan_pattern(state, round, pattern);
        walk_back_from_rides(state, round);
    }
}

// Alighting looks for the latest running trip before a clock and then, for
// walking labels, every earlier one: with this index each step skips the
// trips of other service days at once instead of testing them one by one.
void ReverseSearch::index_running_trips(ReverseState& state) const {
    const auto trip_service = timetable_->trip_service();
    const std::size_t days = previous_day_active_ ? 2 : 1;
    for (std::size_t day = 0; day < days; ++day) {
        const auto& services = day == 0 ? request_->services_today : request_->services_previous_day;
        auto& running = state.running_at_or_before_[day];
        running.assign(timetable_->trip_count(), NO_TRIP);
        for (std::uint32_t p = 0; p < timetable_->pattern_count(); ++p) {
            const auto trips = timetable_->trips_of(PatternIdx(p));
            std::uint32_t latest = NO_TRIP;
            for (std::uint32_t trip = trips.first; trip < trips.first + trips.size(); ++trip) {
                const std::uint32_t service = trip_service[trip];
                if (service < services.size() && services[service] && !request_->excludes_trip(TripIdx(trip)))
                    latest = trip;
                running[trip] = latest;
            }
        }
    }
}

void ReverseSearch::run_targets(ReverseState& state) const {
    const auto& egress = request_->egress;
    require(!tags_ || tags_->size() >= egress.size(), "fewer tags than targets");
    const std::uint32_t deadline = request_->departure;
    for (std::size_t i = 0; i < egress.size(); ++i) {
        const StopIdx stop = egress[i].stop;
        const std::uint32_t walk = egress[i].seconds;
        require(stop.value() < timetable_->stop_count(), "egress stop outside the timetable");
        if (deadline < walk || stop_excluded(stop)) continue;
        const std::uint32_t tag = tags_ ? (*tags_)[i] : static_cast<std::uint32_t>(i);
        const std::uint32_t leave = deadline - walk;
        insert(tagged_, state, 0, {stop, leave, NO_ARRIVAL, walk, tag, false});
        if (stop.value() >= transfers_->stop_count()) continue;
        // Only one footpath is walked back from a target.
        for (const IncomingTransfer& edge : transfers_->incoming_to(stop)) {
            if (stop_excluded(edge.source) || leave < edge.seconds) continue;
            insert(tagged_, state, 0, {edge.source, leave - edge.seconds, NO_ARRIVAL, walk + edge.seconds, tag, false});
        }
    }
}

void ReverseSearch::queue_marked_patterns(ReverseState& state) const {
    std::swap(state.round_stops_, state.marked_);
    state.marked_.clear();
    state.queued_patterns_.clear();
    for (const std::uint32_t stop : state.round_stops_) {
        state.is_marked_[stop] = 0;
        for (const PatternStop& occurrence : timetable_->occurrences_of(StopIdx(stop))) {
            StopPosition& queued_at = state.queue_position_[occurrence.pattern.index()];
            if (queued_at == NO_POSITION) {
                state.queued_patterns_.push_back(occurrence.pattern);
                queued_at = occurrence.position;
            } else {
                queued_at = std::max(queued_at, occurrence.position);
            }
        }
    }
    state.round_stops_.clear();
    std::sort(state.queued_patterns_.begin(), state.queued_patterns_.end());
}

void ReverseSearch::scan_pattern(ReverseState& state, std::uint32_t round, PatternIdx pattern) const {
    const StopPosition start = std::exchange(state.queue_position_[pattern.index()], NO_POSITION);
    // No trip of an excluded route is ridden, so the scan would find nothing.
    if (request_->excludes_route(timetable_->route_of(pattern))) return;
    const PatternScan scan(*timetable_, pattern);
    const std::size_t keys = std::size_t{timetable_->trips_of(pattern).size()} * 2;
    if (state.riding_first_.size() < keys) state.riding_first_.resize(keys, NO_RECORD);

    for (std::size_t i = start + std::size_t{1}; i-- > 0;) {
        const auto position = static_cast<StopPosition>(i);
        if (stop_excluded(scan.stops[i])) continue;
        board(state, round, scan, position);
        alight(state, round, scan, position);
    }
    for (const RidingTrip& record : state.riding_)
        state.riding_first_[scan.riding_key(record.trip, record.day_offset)] = NO_RECORD;
    state.riding_.clear();
    state.riding_next_.clear();
}

void ReverseSearch::board(ReverseState& state, std::uint32_t round, const PatternScan& scan,
                          StopPosition position) const {
    const StopIdx stop = scan.stops[position];
    for (const RidingTrip& record : state.riding_) {
        if (record.alight_position <= position) continue;
        const std::uint32_t departure = scan.at(record.trip, position).departure;
        if (departure < record.day_offset) continue;
        const RLabel label{stop, departure - record.day_offset, record.arrival, 0, record.tag, true};
        if (insert(tagged_, state, round, label)) state.ride_labels_.push_back(label);
    }
}

void ReverseSearch::alight(ReverseState& state, std::uint32_t round, const PatternScan& scan,
                           StopPosition position) const {
    // Round k inserts into round k only, so this list stays put.
    const std::vector<RLabel>& reached = state.list(round - 1, scan.stops[position].value());
    for (const RLabel& label : reached) {
        alight_day(state, scan, position, label, 0);
        if (previous_day_active_ && label.time <= LATEST_PREVIOUS_DAY_TIME)
            alight_day(state, scan, position, label, PREVIOUS_DAY_OFFSET);
    }
}

// The trips a label lets the traveller leave at `position` on one day: the
// latest one arriving in time when the label already has an arrival (an
// earlier trip reaches the same destination arrival no better); every
// earlier running trip too when it has none, since each gives its own
// destination arrival through the label's walk.
void ReverseSearch::alight_day(ReverseState& state, const PatternScan& scan, StopPosition position,
                               const RLabel& label, std::uint32_t day_offset) const {
    const bool today = day_offset == 0;
    // Trips never overtake: when the pattern's last trip reaches this
    // position before midnight, no previous-day trip is still out there.
    if (!today && (scan.trip_count() == 0 ||
                   scan.at(TripIdx(scan.first_trip + scan.trip_count() - 1), position).arrival < day_offset))
        return;
    const auto& running = state.running_at_or_before_[today ? 0 : 1];
    // The first trip (pattern-relative) that reaches the position after the
    // label's time; the ones before it all arrive in time.
    const std::uint32_t time = label.time + day_offset;
    std::uint32_t low = 0;
    std::uint32_t high = scan.trip_count();
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (scan.at(TripIdx(scan.first_trip + middle), position).arrival <= time)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return;
    const auto offer = [&](std::uint32_t trip) {
        const std::uint32_t at_stop = scan.at(TripIdx(trip), position).arrival;
        if (at_stop < day_offset) return false;  // a previous-day trip before midnight of the query date
        const std::uint32_t arrival =
            label.has_arrival() ? label.arrival : ride_arrival(at_stop - day_offset, label.walk);
        ride(state, scan, {TripIdx(trip), day_offset, arrival, position, label.tag});
        return true;
    };
    std::uint32_t trip = running[scan.first_trip + low - 1];
    if (trip == NO_TRIP || !offer(trip) || label.has_arrival()) return;
    // Trips never overtake: once one reaches the position before midnight
    // of the query date, so do all earlier ones.
    while (trip > scan.first_trip) {
        trip = running[trip - 1];
        if (trip == NO_TRIP || !offer(trip)) return;
    }
}

void ReverseSearch::ride(ReverseState& state, const PatternScan& scan, const RidingTrip& candidate) const {
    std::uint32_t& first = state.riding_first_[scan.riding_key(candidate.trip, candidate.day_offset)];
    for (std::uint32_t r = first; r != NO_RECORD; r = state.riding_next_[r]) {
        RidingTrip& record = state.riding_[r];
        if (tagged_ && record.tag != candidate.tag) continue;
        if (candidate.arrival < record.arrival) {
            record.arrival = candidate.arrival;
            record.alight_position = candidate.alight_position;
            record.tag = candidate.tag;
        }
        return;
    }
    state.riding_next_.push_back(first);
    first = static_cast<std::uint32_t>(state.riding_.size());
    state.riding_.push_back(candidate);
}

void ReverseSearch::walk_back_from_rides(ReverseState& state, std::uint32_t round) const {
    // Only boarding labels start footpaths: walks never chain.
    for (const RLabel& boarded : state.ride_labels_) {
        if (boarded.stop.value() >= transfers_->stop_count()) continue;
        for (const IncomingTransfer& edge : transfers_->incoming_to(boarded.stop)) {
            if (stop_excluded(edge.source) || boarded.time < edge.seconds) continue;
            insert(tagged_, state, round,
                   {edge.source, boarded.time - edge.seconds, boarded.arrival, 0, boarded.tag, false});
        }
    }
    state.ride_labels_.clear();
}

}  // namespace tarnio::reverse::search
