#pragma once
// A yardstick for the router benchmark: the round-based earliest-arrival
// algorithm in its plainest form, on flat arrays, computing best arrivals
// and nothing else (no labels, tie-breaks, exclusions or per-round rows for
// journeys). It boards on the same day timetable and walks installed
// footpaths the same way as the library's search: once per round, from each
// stop's earliest ride of the round when it beats the rides of earlier
// rounds there. Its best arrivals must equal the library's bit for bit; its
// time says what the algorithm itself costs on a network, whatever the
// library builds around it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::bench {

class PlainRaptor {
public:
    PlainRaptor(const Timetable& timetable, const Transfers& footpaths, const Request& request)
        : timetable_(timetable),
          footpaths_(footpaths),
          day_(tbtr::DayTimetable::for_date(timetable, request.services_today, request.services_previous_day)),
          stop_count_(timetable.stop_count()),
          rounds_(request.max_rides()),
          arrivals_(std::size_t{rounds_ + 1} * stop_count_, UNREACHED),
          best_(stop_count_, UNREACHED),
          ride_arrival_(stop_count_, UNREACHED),
          earlier_ride_(stop_count_, UNREACHED),
          marked_(stop_count_, 0),
          queue_position_(timetable.pattern_count(), NO_POSITION) {}

    // Best arrivals of the last run, per stop.
    const std::vector<std::uint32_t>& best() const noexcept { return best_; }

    void run(const Request& request) {
        clear();
        previous_day_ = request.any_previous_day_service();
        for (const StopWalk& entry : request.access) {
            const std::uint64_t time = std::uint64_t{request.departure} + entry.seconds;
            if (time < UNREACHED) improve(0, entry.stop.value(), static_cast<std::uint32_t>(time));
        }
        for (std::uint32_t round = 1; round <= rounds_ && !marked_stops_.empty(); ++round) {
            queue_patterns();
            for (const std::uint32_t pattern : queued_) scan(round, pattern);
            walk(round);
        }
        for (const std::uint32_t stop : marked_stops_) marked_[stop] = 0;
        marked_stops_.clear();
    }

private:
    static constexpr std::uint32_t DAY = 86400;
    static constexpr std::uint32_t NOT_HELD = UNREACHED;

    // The trip held on one lane while a pattern is scanned.
    struct Held {
        std::uint32_t lane = 0;
        std::uint32_t offset = 0;  // 0 today, DAY for the previous day's lane
        std::uint32_t slot = NOT_HELD;
        const StopTime* row = nullptr;
        const StopTime* previous_row = nullptr;  // the running trip before it in the lane, if any
    };

    void clear() {
        for (const std::size_t cell : written_) arrivals_[cell] = UNREACHED;
        written_.clear();
        std::fill(best_.begin(), best_.end(), UNREACHED);
        for (const std::uint32_t stop : earlier_stops_) earlier_ride_[stop] = UNREACHED;
        earlier_stops_.clear();
    }

    [[gnu::always_inline]] void improve(std::uint32_t round, std::uint32_t stop, std::uint32_t time) {
        if (time >= best_[stop]) return;
        best_[stop] = time;
        const std::size_t cell = std::size_t{round} * stop_count_ + stop;
        if (arrivals_[cell] == UNREACHED) written_.push_back(cell);
        arrivals_[cell] = time;
        if (!marked_[stop]) {
            marked_[stop] = 1;
            marked_stops_.push_back(stop);
        }
    }

    void queue_patterns() {
        queued_.clear();
        for (const std::uint32_t stop : marked_stops_) {
            marked_[stop] = 0;
            for (const PatternStop& occurrence : day_->boardings().at(StopIdx(stop))) {
                StopPosition& position = queue_position_[occurrence.pattern.index()];
                if (position == NO_POSITION) queued_.push_back(occurrence.pattern.value());
                position = std::min(position, occurrence.position);
            }
        }
        marked_stops_.clear();
    }

    void scan(std::uint32_t round, std::uint32_t pattern) {
        const StopPosition start = queue_position_[pattern];
        queue_position_[pattern] = NO_POSITION;
        const tbtr::PatternLanes& lanes = day_->view().pattern_lanes()[pattern];
        const auto stops = timetable_.stops_of(PatternIdx(pattern));
        const std::size_t last = stops.size() - 1;
        const std::uint32_t* before = arrivals_.data() + std::size_t{round - 1} * stop_count_;
        Held today{lanes.today.value_or(0), 0};
        Held overnight{lanes.overnight.value_or(0), DAY};
        const bool boards_today = lanes.today.has_value();
        const bool boards_overnight = previous_day_ && lanes.overnight.has_value();
        for (std::size_t i = start; i <= last; ++i) {
            const std::uint32_t stop = stops[i].value();
            if (today.row != nullptr) alight(round, stop, today.row[i].arrival, 0);
            if (overnight.row != nullptr) alight(round, stop, overnight.row[i].arrival, DAY);
            if (i == last) break;
            const std::uint32_t time = before[stop];
            if (time == UNREACHED) continue;
            const auto position = static_cast<StopPosition>(i);
            if (boards_today) board(today, position, time);
            if (boards_overnight && time < UNREACHED - DAY) board(overnight, position, time + DAY);
        }
    }

    [[gnu::always_inline]] void alight(std::uint32_t round, std::uint32_t stop, std::uint32_t lane_time, std::uint32_t offset) {
        if (lane_time < offset) return;
        const std::uint32_t time = lane_time - offset;
        if (time < ride_arrival_[stop]) {
            if (ride_arrival_[stop] == UNREACHED) ride_stops_.push_back(stop);
            ride_arrival_[stop] = time;
        }
        improve(round, stop, time);
    }

    // The earliest running trip of the lane that departs at `position` at
    // or after `time` (the lane's clock), if it departs before the held one.
    // The held trip stays without a search when the trip before it in the
    // lane has already gone.
    void board(Held& held, StopPosition position, std::uint32_t time) {
        if (held.row != nullptr && (held.row[position].departure < time || held.previous_row == nullptr ||
                                    held.previous_row[position].departure < time))
            return;
        const tbtr::SlotTable& slots = day_->slots();
        const std::uint32_t first = slots.lane_first_slot(held.lane).value();
        const std::uint32_t end = held.row != nullptr ? held.slot - first + 1 : slots.lane_size(held.lane);
        const std::uint32_t* departures = slots.lane_departures(held.lane, position);
        if (end == 0 || departures[end - 1] < time) return;
        const std::uint32_t found = first + tbtr::SlotTable::first_at_or_after(departures, end, time);
        if (found == held.slot) return;
        held.slot = found;
        held.row = slots.run(tbtr::ViewTrip(found)).times;
        held.previous_row = found == first ? nullptr : slots.run(tbtr::ViewTrip(found - 1)).times;
    }

    void walk(std::uint32_t round) {
        sources_.clear();
        for (const std::uint32_t stop : ride_stops_)
            if (ride_arrival_[stop] < earlier_ride_[stop]) sources_.push_back(stop);
        for (const std::uint32_t stop : ride_stops_) {
            if (earlier_ride_[stop] == UNREACHED) earlier_stops_.push_back(stop);
            earlier_ride_[stop] = std::min(earlier_ride_[stop], ride_arrival_[stop]);
        }
        for (const std::uint32_t stop : sources_) {
            const std::uint32_t time = ride_arrival_[stop];
            for (const Walk& edge : footpaths_.walks_from(StopIdx(stop))) {
                const std::uint64_t arrival = std::uint64_t{time} + edge.seconds;
                if (arrival < UNREACHED) improve(round, edge.target.value(), static_cast<std::uint32_t>(arrival));
            }
        }
        for (const std::uint32_t stop : ride_stops_) ride_arrival_[stop] = UNREACHED;
        ride_stops_.clear();
    }

    const Timetable& timetable_;
    const Transfers& footpaths_;
    std::shared_ptr<const tbtr::DayTimetable> day_;
    std::uint32_t stop_count_;
    std::uint32_t rounds_;
    bool previous_day_ = false;  // whether any previous-day service runs
    std::vector<std::uint32_t> arrivals_;  // [round][stop], for boarding in the next round
    std::vector<std::size_t> written_;
    std::vector<std::uint32_t> best_;
    std::vector<std::uint32_t> ride_arrival_;  // the round's earliest ride per stop
    std::vector<std::uint32_t> ride_stops_;
    std::vector<std::uint32_t> earlier_ride_;  // the earlier rounds' earliest ride per stop
    std::vector<std::uint32_t> earlier_stops_;
    std::vector<std::uint32_t> sources_;
    std::vector<std::uint8_t> marked_;
    std::vector<std::uint32_t> marked_stops_;
    std::vector<StopPosition> queue_position_;
    std::vector<std::uint32_t> queued_;
};

}  // namespace tarnio::bench
