#include "routers/carriage/search.h"

#include <algorithm>
#include <utility>

#include "routers/raptor/search.h"
#include "routers/tbtr/slots.h"
#include "support/errors.h"

namespace tarnio::carriage {

namespace {

// Times below this can move onto a previous-day clock within 32 bits.
constexpr std::uint32_t PREVIOUS_DAY_TIME_LIMIT = UNREACHED_TIME - PREVIOUS_DAY_OFFSET + 1;

constexpr std::size_t CARRYING = 0;
constexpr std::size_t FREE = 1;

bool any_running(const std::vector<bool>& services) {
    return std::find(services.begin(), services.end(), true) != services.end();
}

}  // namespace

void CarriageSearch::RoundRides::clear() {
    for (const StopIdx stop : touched) arrival[stop.index()] = UNREACHED_TIME;
    touched.clear();
}

// A trip held while a pattern is scanned.
struct CarriageSearch::HeldTrip {
    bool held = false;
    tbtr::ViewTrip slot;
    TripIdx trip;
    StopPosition board = 0;
    const StopTime* row = nullptr;  // the trip's stop times, on its own clock
    // The stop times of the running trip before it in its lane; null for
    // the lane's first.
    const StopTime* previous_row = nullptr;
    std::uint32_t offset = 0;  // 0, or 86400 for a previous-day run
};

// One search over borrowed query and request, writing into the search's
// planes and scratch.
class CarriageSearch::Run {
public:
    Run(CarriageSearch& search, const CarriageQuery& query, const CarriageRequest& request)
        : s_(search),
          query_(query),
          request_(request),
          timetable_(*query.timetable),
          day_(query.day ? query.day
                         : tbtr::DayTimetable::for_date(timetable_, *query.active_today, *query.active_previous)),
          slots_(day_->slots()),
          lanes_(day_->view().pattern_lanes()),
          slot_trip_(day_->view().slot_trip()),
          previous_day_(any_running(*query.active_previous)) {}

    void operator()() {
        seed();
        for (std::uint32_t round = 1; round <= s_.last_round(); ++round) {
            for (Plane& p : s_.planes_) p.open_round(round);
            for (RoundRides& rides : s_.rides_) rides.clear();
            scan_routes(round, CARRYING);
            scan_routes(round, FREE);
            relax_carrying_transfers(round);
            park_and_walk(round);
            if (s_.planes_[CARRYING].marked().empty() && s_.planes_[FREE].marked().empty()) break;
        }
        for (Plane& p : s_.planes_) p.close_rounds();
        for (RoundRides& rides : s_.rides_) rides.clear();
    }

private:
    Plane& plane(std::size_t which) { return s_.planes_[which]; }

    void seed() {
        for (const StopIdx stop : s_.seeded_) s_.seed_flag_[stop.index()] = 0;
        s_.seeded_.clear();
        for (const CarryingSeed& row : request_.carrying_access) {
            const auto time = arrival_sum(request_.departure, row.seconds);
            if (!time || !plane(CARRYING).improve(0, row.stop, *time, CarriageLabel::access())) continue;
            s_.seed_flag_[row.stop.index()] = row.no_park_walk ? 1 : 0;
            s_.seeded_.push_back(row.stop);
        }
        for (const FreeSeed& row : request_.free_access) {
            const auto time = arrival_sum(request_.departure, row.seconds);
            if (time) plane(FREE).improve(0, row.stop, *time, CarriageLabel::access());
        }
        // Parking at the seeds, by stop index: the order their footpaths
        // are relaxed in, which settles ties.
        s_.park_stops_.clear();
        for (const StopIdx stop : plane(CARRYING).marked())
            if ((*query_.park_mask)[stop.index()]) s_.park_stops_.push_back(stop);
        std::sort(s_.park_stops_.begin(), s_.park_stops_.end());
        for (const StopIdx stop : s_.park_stops_) plane(FREE).improve(0, stop, plane(CARRYING).arrival(0, stop), CarriageLabel::park());
        for (const StopIdx stop : s_.park_stops_)
            if (s_.seed_flag_[stop.index()] == 0)
                walk_from(0, FREE, stop, plane(CARRYING).arrival(0, stop), std::nullopt, *query_.walking_transfers,
                          true);
    }

    void scan_routes(std::uint32_t round, std::size_t which) {
        plane(which).take_marked(s_.sources_);
        s_.queue_.clear();
        for (const StopIdx stop : s_.sources_) {
            for (const PatternStop& occurrence : day_->boardings().at(stop)) {
                StopPosition& queued_at = s_.queue_position_[occurrence.pattern.index()];
                if (queued_at == NO_POSITION) s_.queue_.push_back(occurrence.pattern);
                queued_at = std::min(queued_at, occurrence.position);
            }
        }
        std::sort(s_.queue_.begin(), s_.queue_.end());
        for (const PatternIdx pattern : s_.queue_) scan_pattern(round, which, pattern);
    }

    // Scans one pattern from its queued position. Arrivals are written as
    // the scan finds them: boarding reads only the previous round's row,
    // so writing after the whole queue, in the same order, gives the same
    // planes.
    void scan_pattern(std::uint32_t round, std::size_t which, PatternIdx pattern) {
        const StopPosition start = std::exchange(s_.queue_position_[pattern.index()], NO_POSITION);
        const tbtr::PatternLanes& lanes = lanes_[pattern.index()];
        const auto stops = timetable_.stops_of(pattern);
        const std::size_t last = stops.size() - 1;
        HeldTrip today;
        HeldTrip previous_day;
        const Plane& here = plane(which);
        for (std::size_t i = start; i <= last; ++i) {
            const auto position = static_cast<StopPosition>(i);
            const StopIdx stop = stops[i];
            alight(round, which, today, position, stop);
            alight(round, which, previous_day, position, stop);
            if (i == last) break;
            const std::uint32_t time = here.arrival(round - 1, stop);
            if (time == UNREACHED_TIME) continue;
            if (lanes.today) board(*lanes.today, which, today, position, time);
            if (lanes.overnight && previous_day_ && time < PREVIOUS_DAY_TIME_LIMIT)
                board(*lanes.overnight, which, previous_day, position, time + PREVIOUS_DAY_OFFSET);
        }
    }

    // The held trip's arrival at `stop`: the round's earliest ride there
    // (which transfers start from, whether or not it improves the plane),
    // then the plane's cell.
    void alight(std::uint32_t round, std::size_t which, const HeldTrip& held, StopPosition position, StopIdx stop) {
        if (!held.held) return;
        const std::uint32_t time = floored_difference(held.row[position].arrival, held.offset);
        RoundRides& rides = s_.rides_[which];
        const std::size_t at = stop.index();
        const bool earliest_ride = time < rides.arrival[at];
        if (!earliest_ride && time >= plane(which).best(round, stop)) return;
        const PriorRide ride{held.trip, held.board, position, held.offset};
        if (earliest_ride) {
            if (rides.arrival[at] == UNREACHED_TIME) rides.touched.push_back(stop);
            rides.arrival[at] = time;
            rides.ride[at] = ride;
        }
        plane(which).improve(round, stop, time, CarriageLabel::ride_to(ride));
    }

    // Boards the lane at `position` at `time` on the lane's clock: the held
    // trip stays while it is catchable unless the earliest catchable trip
    // departs strictly earlier, or at the same second and then arrives
    // strictly earlier somewhere further on.
    void board(std::uint32_t lane, std::size_t which, HeldTrip& held, StopPosition position, std::uint32_t time) {
        // Nothing earlier is catchable when the trip before the held one in
        // the lane has gone: no search needed.
        if (held.held && (held.row[position].departure < time || held.previous_row == nullptr ||
                          held.previous_row[position].departure < time))
            return;
        const std::uint32_t first = slots_.lane_first_slot(lane).value();
        const std::uint32_t size = slots_.lane_size(lane);
        std::uint32_t low = slots_.first_departing(lane, position, time, size);
        if (which == CARRYING) {
            const std::vector<bool>& allowed = *query_.vehicle_allowed;
            while (low < size && !allowed[slot_trip_[first + low].index()]) ++low;
        }
        if (low == size) return;
        const tbtr::ViewTrip found(first + low);
        const StopTime* found_row = slots_.run(found).times;
        if (held.held) {
            if (found == held.slot) return;
            const std::uint32_t found_departure = found_row[position].departure;
            const std::uint32_t held_departure = held.row[position].departure;
            if (found_departure > held_departure) return;
            if (found_departure == held_departure &&
                !raptor::search::arrives_earlier_after(found_row, held.row, position, slots_.stop_count(found)))
                return;
        }
        const StopTime* previous_row = low == 0 ? nullptr : slots_.run(tbtr::ViewTrip(found.value() - 1)).times;
        held = HeldTrip{true, found, slot_trip_[found.index()], position, found_row, previous_row,
                        slots_.lane_offset(lane)};
    }

    // Relaxes the edges of `transfers` from `stop`, left at `time`, into
    // plane `into` at `round`, in stored order; with `edge_ride`, only the
    // edges whose flag is `ridden_pass`.
    void walk_from(std::uint32_t round, std::size_t into, StopIdx stop, std::uint32_t time,
                   const std::optional<PriorRide>& prior, const Transfers& transfers, bool parked,
                   const std::vector<bool>* edge_ride = nullptr, bool ridden_pass = false) {
        if (stop.value() >= transfers.stop_count()) return;
        const std::uint32_t first_edge = transfers.offsets()[stop.index()];
        const auto edges = transfers.from_stop(stop);
        Plane& target = plane(into);
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const bool ridden = edge_ride != nullptr && (*edge_ride)[first_edge + e];
            if (ridden != ridden_pass) continue;
            const auto arrival = arrival_sum(time, edges[e].seconds);
            if (!arrival || *arrival >= target.best(round, edges[e].target)) continue;
            target.improve(round, edges[e].target, *arrival,
                           CarriageLabel::transfer(prior, stop, edges[e].seconds, ridden, parked));
        }
    }

    // From every stop a Carrying ride reached this round: edges ridden in
    // the carried mode first, so that they win ties with walks.
    void relax_carrying_transfers(std::uint32_t round) {
        const RoundRides& rides = s_.rides_[CARRYING];
        for (const bool ridden_pass : {true, false})
            for (const StopIdx stop : rides.touched)
                walk_from(round, CARRYING, stop, rides.arrival[stop.index()], rides.ride[stop.index()],
                          *query_.carrying_transfers, false, query_.edge_ride, ridden_pass);
    }

    // Parks the vehicle wherever this round brought it to a park stop (the
    // Carrying plane's stops marked since its route scan), then relaxes the
    // Free footpaths: from the Free rides, from the Carrying rides that end
    // at a park stop, and from park stops reached by riding the vehicle
    // (by stop index).
    void park_and_walk(std::uint32_t round) {
        const std::vector<bool>& mask = *query_.park_mask;
        const Plane& carrying = plane(CARRYING);
        s_.park_stops_.clear();
        for (const StopIdx stop : carrying.marked()) {
            if (!mask[stop.index()]) continue;
            plane(FREE).improve(round, stop, carrying.arrival(round, stop), CarriageLabel::park());
            const CarriageLabel& label = carrying.label(round, stop);
            if (label.kind == CarriageLabel::Kind::Transfer && label.ridden) s_.park_stops_.push_back(stop);
        }
        std::sort(s_.park_stops_.begin(), s_.park_stops_.end());
        const Transfers& walks = *query_.walking_transfers;
        if (walks.transfers().empty()) return;
        const RoundRides& free_rides = s_.rides_[FREE];
        for (const StopIdx stop : free_rides.touched)
            walk_from(round, FREE, stop, free_rides.arrival[stop.index()], free_rides.ride[stop.index()], walks, false);
        const RoundRides& carrying_rides = s_.rides_[CARRYING];
        for (const StopIdx stop : carrying_rides.touched)
            if (mask[stop.index()])
                walk_from(round, FREE, stop, carrying_rides.arrival[stop.index()], carrying_rides.ride[stop.index()],
                          walks, true);
        for (const StopIdx stop : s_.park_stops_)
            walk_from(round, FREE, stop, carrying.arrival(round, stop), std::nullopt, walks, true);
    }

    CarriageSearch& s_;
    const CarriageQuery& query_;
    const CarriageRequest& request_;
    const Timetable& timetable_;
    std::shared_ptr<const tbtr::DayTimetable> day_;
    const tbtr::SlotTable& slots_;
    std::span<const tbtr::PatternLanes> lanes_;
    std::span<const TripIdx> slot_trip_;
    bool previous_day_;
};

CarriageSearch::CarriageSearch(std::uint32_t stop_count, std::uint8_t max_transfers)
    : max_transfers_(max_transfers),
      planes_{Plane(stop_count, last_round()), Plane(stop_count, last_round())},
      seed_flag_(stop_count, 0) {
    for (RoundRides& rides : rides_) {
        rides.arrival.assign(stop_count, UNREACHED_TIME);
        rides.ride.assign(stop_count, PriorRide{});
    }
}

void CarriageSearch::run(const CarriageQuery& query, const CarriageRequest& request) {
    const Timetable& timetable = *query.timetable;
    const std::uint32_t stop_count = planes_[CARRYING].stop_count();
    require(request.max_transfers == max_transfers_, "carriage search reused with another number of rounds");
    require(timetable.stop_count() == stop_count, "carriage search reused on another timetable");
    require(query.park_mask->size() == stop_count, "carriage park mask is not one entry per stop");
    require(query.vehicle_allowed->size() == timetable.trip_count(), "carriage trip flags are not one per trip");
    require(query.edge_ride->size() == query.carrying_transfers->transfers().size(),
            "carriage edge flags are not one per carrying transfer");
    require_targets_within(*query.walking_transfers, stop_count);
    require_targets_within(*query.carrying_transfers, stop_count);
    for (const CarryingSeed& row : request.carrying_access)
        require(row.stop.value() < stop_count, "carriage seed outside the timetable");
    for (const FreeSeed& row : request.free_access)
        require(row.stop.value() < stop_count, "carriage seed outside the timetable");
    for (Plane& plane : planes_) plane.reset();
    if (queue_position_.size() != timetable.pattern_count()) queue_position_.assign(timetable.pattern_count(), NO_POSITION);
    Run(*this, query, request)();
}

std::vector<std::optional<std::uint32_t>> CarriageSearch::arrivals(PlaneIndex which) const {
    const std::span<const std::uint32_t> row = last_best_row(which);
    std::vector<std::optional<std::uint32_t>> result(row.size());
    for (std::size_t stop = 0; stop < row.size(); ++stop)
        if (row[stop] != UNREACHED_TIME) result[stop] = row[stop];
    return result;
}

std::span<const std::uint32_t> CarriageSearch::last_best_row(PlaneIndex which) const {
    const Plane& p = plane(which);
    require(p.row_count() > 0, "a search always has a round");
    return p.best_row(p.row_count() - 1);
}

std::optional<std::uint32_t> CarriageSearch::achieving_round(PlaneIndex which, std::uint32_t round,
                                                             StopIdx stop) const {
    const Plane& p = plane(which);
    require(round < p.row_count() && stop.value() < p.stop_count(), "carriage cell outside the search's rows");
    const std::uint32_t best = p.best(round, stop);
    if (best == UNREACHED_TIME) return std::nullopt;
    for (std::uint32_t r = 0; r <= round; ++r)
        if (p.arrival(r, stop) == best) return r;
    return std::nullopt;
}

CarriageSearch search(const CarriageQuery& query, const CarriageRequest& request) {
    CarriageSearch result(query.timetable->stop_count(), request.max_transfers);
    result.run(query, request);
    return result;
}

}  // namespace tarnio::carriage
