#include "routers/mc_bounds/resolved_bounds.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::mc_bounds {

namespace {

// Rides beyond this many transfers are not bounded: the rows are K + 2,
// so at most 256 of them.
constexpr std::uint32_t MAX_BOUNDED_TRANSFERS = 254;

// A boarding wish on a lane: a position and the time the stop was reached.
struct QueueEntry {
    StopPosition position = 0;
    std::uint32_t time = 0;
};

class BoundsSearch {
public:
    BoundsSearch(const tbtr::DayTimetable& day, const Timetable& timetable, const Transfers& transfers,
                 std::span<const double> factors, const Request& request, std::uint32_t tolerance)
        : slots_(day.slots()),
          view_(day.view()),
          boardings_(day.boardings()),
          timetable_(timetable),
          transfers_(transfers),
          factors_(factors),
          request_(request),
          stop_count_(timetable.stop_count()),
          last_row_(std::min<std::uint32_t>(request.max_transfers, MAX_BOUNDED_TRANSFERS) + 1),
          rows_(static_cast<std::size_t>(last_row_ + 1) * stop_count_, UNREACHED),
          ride_rows_(rows_.size(), UNREACHED),
          lane_queues_(view_.lane_count()) {
        require(factors.size() >= timetable.trip_count(), "the trip factors must cover every trip");
        // Over footpaths that are not transitively closed an access label
        // never stands in for a ride's (it may not walk), so a ride back to
        // an access stop walks on whatever its grams.
        const bool walks_apart = transfers.walks_apart();
        rides_walk_past_access_ = walks_apart || tolerance != 0 || any_usable_negative_factor();
        for (const StopWalk& entry : request.access)
            require(entry.stop.value() < stop_count_, "access stop outside the timetable");
        require_targets_within(transfers, stop_count_);
    }

    // Runs one departure on the rows left by the later ones and returns
    // the row of at most K + 1 rides.
    std::vector<std::uint32_t> run(std::uint32_t departure) {
        enter_access(departure);
        for (std::uint32_t round = 1; round <= last_row_ && !marked_.empty(); ++round) {
            collect_queues(round);
            marked_.clear();
            for (const std::uint32_t lane : marked_lanes_) scan_lane(round, lane);
            marked_lanes_.clear();
            relax_footpaths(round);
        }
        const std::uint32_t* last = row(last_row_);
        return std::vector<std::uint32_t>(last, last + stop_count_);
    }

private:
    std::uint32_t* row(std::uint32_t round) noexcept { return row_of(rows_, round); }
    std::uint32_t* ride_row(std::uint32_t round) noexcept { return row_of(ride_rows_, round); }
    std::uint32_t* row_of(std::vector<std::uint32_t>& rows, std::uint32_t round) noexcept {
        return rows.data() + std::size_t{round} * stop_count_;
    }

    // Lowers (round, stop) and every later row of `rows` to `time`; false
    // when the row already holds it. Rows never increase with the round,
    // so the first row at or below `time` ends the walk.
    bool improve(std::vector<std::uint32_t>& rows, std::uint32_t round, StopIdx stop, std::uint32_t time) noexcept {
        if (time >= row_of(rows, round)[stop.index()]) return false;
        for (std::uint32_t j = round; j <= last_row_; ++j) {
            std::uint32_t& cell = row_of(rows, j)[stop.index()];
            if (cell <= time) break;
            cell = time;
        }
        return true;
    }
    bool improve(std::uint32_t round, StopIdx stop, std::uint32_t time) noexcept {
        return improve(rows_, round, stop, time);
    }

    // A ride's arrival: it may be boarded from, and footpaths leave from
    // it even where a footpath reached the stop earlier, as a multicriteria
    // label of that ride (fewer grams) walks on while the walk's does not.
    // Where an access walk reached the stop earlier, the access label beats
    // the ride's unless the ride may carry fewer grams (below zero), arrive
    // within the bags' tolerance, or walk where the access label may not.
    void alight(std::uint32_t round, StopIdx stop, std::uint32_t time) {
        if (request_.excludes_stop(stop)) return;
        if (!improve(ride_rows_, round, stop, time)) return;
        walk_sources_.push_back(stop);
        if (improve(round, stop, time)) marked_.push_back(stop);
    }

    // A ride's grams are negative only on a trip with a negative factor.
    bool any_usable_negative_factor() const noexcept {
        for (std::uint32_t t = 0; t < timetable_.trip_count(); ++t) {
            const TripIdx trip(t);
            if (std::isfinite(factors_[t]) && factors_[t] < 0.0 && !request_.excludes_trip(trip)) return true;
        }
        return false;
    }

    bool usable(tbtr::ViewTrip slot) const noexcept {
        const TripIdx trip = view_.slot_trip()[slot.index()];
        return std::isfinite(factors_[trip.index()]) && !request_.excludes_trip(trip);
    }

    void enter_access(std::uint32_t departure) {
        marked_.clear();
        for (const StopWalk& entry : request_.access) {
            if (request_.excludes_stop(entry.stop)) continue;
            const std::uint32_t arrival = saturating_sum(entry.seconds, departure);
            if (!rides_walk_past_access_) improve(ride_rows_, 0, entry.stop, arrival);
            if (improve(0, entry.stop, arrival)) marked_.push_back(entry.stop);
        }
    }

    void collect_queues(std::uint32_t round) {
        const std::uint32_t* earlier = row(round - 1);
        const auto pattern_lanes = view_.pattern_lanes();
        for (const StopIdx stop : marked_) {
            const std::uint32_t time = earlier[stop.index()];
            for (const PatternStop& occurrence : boardings_.at(stop)) {
                if (request_.excludes_route(timetable_.route_of(occurrence.pattern))) continue;
                if (std::size_t{occurrence.position} + 1 >= timetable_.stops_of(occurrence.pattern).size()) continue;
                const tbtr::PatternLanes& lanes = pattern_lanes[occurrence.pattern.index()];
                for (const std::optional<std::uint32_t>& lane : {lanes.today, lanes.overnight}) {
                    if (!lane) continue;
                    std::vector<QueueEntry>& queue = lane_queues_[*lane];
                    if (queue.empty()) marked_lanes_.push_back(*lane);
                    queue.push_back({occurrence.position, time});
                }
            }
        }
    }

    // The first usable slot of the lane from the first one departing at
    // `position` at or after `time`; NO_SLOT when none.
    tbtr::ViewTrip first_usable(std::uint32_t lane, StopPosition position, std::uint32_t time) const noexcept {
        const tbtr::ViewTrip first = slots_.earliest_boardable(lane, position, time);
        if (first == tbtr::NO_SLOT) return first;
        const std::uint32_t end = slots_.lane_end(first).value();
        std::uint32_t slot = first.value();
        while (slot < end && !usable(tbtr::ViewTrip(slot))) ++slot;
        return slot < end ? tbtr::ViewTrip(slot) : tbtr::NO_SLOT;
    }

    void scan_lane(std::uint32_t round, std::uint32_t lane) {
        std::vector<QueueEntry>& queue = lane_queues_[lane];
        std::sort(queue.begin(), queue.end(),
                  [](const QueueEntry& a, const QueueEntry& b) { return a.position < b.position; });
        const std::span<const StopIdx> stops = timetable_.stops_of(view_.lane_pattern()[lane]);
        tbtr::ViewTrip current = tbtr::NO_SLOT;
        tbtr::SlotTable::Run ride{};
        std::size_t next = 0;
        for (std::size_t position = queue.front().position; position < stops.size(); ++position) {
            if (current == tbtr::NO_SLOT) {  // nothing to ride until the next boarding wish
                if (next == queue.size()) break;
                position = queue[next].position;
            } else {
                alight(round, stops[position], ride.arrival(static_cast<StopPosition>(position)));
            }
            for (; next < queue.size() && queue[next].position == position; ++next) {
                const auto at = static_cast<StopPosition>(position);
                const tbtr::ViewTrip found = first_usable(lane, at, queue[next].time);
                if (found == tbtr::NO_SLOT) continue;
                // Slots of a lane never overtake: one before the held trip
                // departs here no later and arrives nowhere later. Taking
                // it only when it departs strictly earlier would keep a
                // trip that a twin leaving at the same second beats further
                // on, and the bound would no longer be a lower bound.
                if (current != tbtr::NO_SLOT && found >= current) continue;
                current = found;
                ride = slots_.run(found);
            }
        }
        queue.clear();
    }

    // Footpaths leave from the ride arrivals only: they do not chain.
    void relax_footpaths(std::uint32_t round) {
        const std::uint32_t* rides = ride_row(round);
        for (const StopIdx source : walk_sources_) {
            for (const Walk& walk : transfers_.walks_from(source)) {
                if (request_.excludes_stop(walk.target)) continue;
                if (improve(round, walk.target, saturating_sum(rides[source.index()], walk.seconds)))
                    marked_.push_back(walk.target);
            }
        }
        walk_sources_.clear();
    }

    const tbtr::SlotTable& slots_;
    const tbtr::DayView& view_;
    const tbtr::StopBoardings& boardings_;
    const Timetable& timetable_;
    const Transfers& transfers_;
    std::span<const double> factors_;
    const Request& request_;
    std::uint32_t stop_count_;
    std::uint32_t last_row_;  // K + 1
    bool rides_walk_past_access_ = false;
    // Row j, stop s: the earliest arrival known with at most j rides, by
    // any leg and by a ride (or access, where its label beats later rides).
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> ride_rows_;
    std::vector<std::vector<QueueEntry>> lane_queues_;
    std::vector<std::uint32_t> marked_lanes_;
    std::vector<StopIdx> marked_;        // stops whose row improved: boarded from next round
    std::vector<StopIdx> walk_sources_;  // stops whose ride row improved this round
};

}  // namespace

std::vector<std::vector<std::uint32_t>> resolved_bounds(const tbtr::DayTimetable& day, const Timetable& timetable,
                                                        const Transfers& transfers, std::span<const double> factors,
                                                        const Request& request,
                                                        std::span<const std::uint32_t> departures,
                                                        std::uint32_t tolerance) {
    BoundsSearch search(day, timetable, transfers, factors, request, tolerance);
    std::vector<std::vector<std::uint32_t>> bounds;
    bounds.reserve(departures.size());
    for (const std::uint32_t departure : departures) {
        stop_if_requested();  // a window of hours holds thousands of departures
        bounds.push_back(search.run(departure));
    }
    return bounds;
}

}  // namespace tarnio::mc_bounds
