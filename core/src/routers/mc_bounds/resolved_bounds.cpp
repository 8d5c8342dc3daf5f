#include "routers/mc_bounds/resolved_bounds.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "routers/time_sums.h"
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
                 std::span<const double> factors, const Request& request)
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
          lane_queues_(view_.lane_count()) {
        require(factors.size() >= timetable.trip_count(), "the trip factors must cover every trip");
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
            for (const std::uint32_t lane : marked_lanes_) scan_lane(round, lane);
            marked_lanes_.clear();
            relax_footpaths(round);
        }
        const std::uint32_t* last = row(last_row_);
        return std::vector<std::uint32_t>(last, last + stop_count_);
    }

private:
    std::uint32_t* row(std::uint32_t round) noexcept { return rows_.data() + std::size_t{round} * stop_count_; }

    // Lowers (round, stop) and every later row to `time`; false when the
    // row already holds it. Rows never increase with the round, so the
    // first row at or below `time` ends the walk.
    bool improve(std::uint32_t round, StopIdx stop, std::uint32_t time) noexcept {
        if (time >= row(round)[stop.index()]) return false;
        for (std::uint32_t j = round; j <= last_row_; ++j) {
            std::uint32_t& cell = row(j)[stop.index()];
            if (cell <= time) break;
            cell = time;
        }
        return true;
    }

    bool usable(tbtr::ViewTrip slot) const noexcept {
        const TripIdx trip = view_.slot_trip()[slot.index()];
        return std::isfinite(factors_[trip.index()]) && !request_.excludes_trip(trip);
    }

    void enter_access(std::uint32_t departure) {
        marked_.clear();
        for (const StopWalk& entry : request_.access) {
            if (request_.excludes_stop(entry.stop)) continue;
            if (improve(0, entry.stop, saturating_sum(entry.seconds, departure))) marked_.push_back(entry.stop);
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
                const StopIdx stop = stops[position];
                const std::uint32_t arrival = ride.arrival(static_cast<StopPosition>(position));
                if (!request_.excludes_stop(stop) && improve(round, stop, arrival)) route_improved_.push_back(stop);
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

    void relax_footpaths(std::uint32_t round) {
        std::uint32_t* here = row(round);
        marked_.assign(route_improved_.begin(), route_improved_.end());
        for (const StopIdx source : route_improved_) {
            for (const Walk& walk : transfers_.walks_from(source)) {
                if (request_.excludes_stop(walk.target)) continue;
                if (improve(round, walk.target, saturating_sum(here[source.index()], walk.seconds)))
                    marked_.push_back(walk.target);
            }
        }
        route_improved_.clear();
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
    // Row j, stop s: the earliest arrival known with at most j rides.
    std::vector<std::uint32_t> rows_;
    std::vector<std::vector<QueueEntry>> lane_queues_;
    std::vector<std::uint32_t> marked_lanes_;
    std::vector<StopIdx> marked_;
    std::vector<StopIdx> route_improved_;
};

}  // namespace

std::vector<std::vector<std::uint32_t>> resolved_bounds(const tbtr::DayTimetable& day, const Timetable& timetable,
                                                        const Transfers& transfers, std::span<const double> factors,
                                                        const Request& request,
                                                        std::span<const std::uint32_t> departures) {
    BoundsSearch search(day, timetable, transfers, factors, request);
    std::vector<std::vector<std::uint32_t>> bounds;
    bounds.reserve(departures.size());
    for (const std::uint32_t departure : departures) bounds.push_back(search.run(departure));
    return bounds;
}

}  // namespace tarnio::mc_bounds
