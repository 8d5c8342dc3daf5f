// Turning runs of the search into journeys: the profile over a list of
// departures and the leg-by-leg reconstruction from the labels.
#include <algorithm>
#include <functional>

#include "routers/raptor/chain.h"
#include "routers/raptor/search.h"
#include "support/errors.h"

namespace tarnio::raptor::search {

namespace {

struct EgressChoice {
    StopIdx stop;
    std::uint32_t arrival = UNREACHED;
};

}  // namespace

std::vector<Journey> Search::profile(std::span<const std::uint32_t> departures) {
    // Each run builds on the rows of the one before, which only bound an
    // earlier departure.
    require(std::is_sorted(departures.begin(), departures.end(), std::greater<>()),
            "profile departures must run from the latest to the earliest");
    std::vector<Journey> journeys;
    // Entry h: the earliest destination arrival kept so far with at most h
    // rides. A journey must beat it strictly to be kept.
    std::vector<std::uint32_t> best_by_rides(rounds_ + 1, UNREACHED);
    for (const std::uint32_t departure : departures) {
        run(departure);
        for (std::uint32_t rides = 1; rides <= rounds_; ++rides) {
            EgressChoice choice;
            for (const StopWalk& entry : request_->egress) {
                const StopIdx stop = entry.stop;
                if (stop_excluded(stop)) continue;
                const std::uint32_t at_stop = egress_arrivals(rides)[stop.index()];
                if (at_stop == UNREACHED) continue;
                const auto arrival = arrival_sum(at_stop, entry.seconds);
                if (arrival && *arrival < choice.arrival) choice = {stop, *arrival};
            }
            if (choice.arrival >= best_by_rides[rides]) continue;
            for (std::uint32_t h = rides; h <= rounds_; ++h)
                best_by_rides[h] = std::min(best_by_rides[h], choice.arrival);
            journeys.push_back(rebuild_journey(choice.stop, rides, departure, choice.arrival));
        }
    }
    std::stable_sort(journeys.begin(), journeys.end(), [](const Journey& a, const Journey& b) {
        if (a.departure != b.departure) return a.departure < b.departure;
        return a.rides() < b.rides();
    });
    return journeys;
}

// Called from the chain walk only, which checked the ride's positions.
Leg Search::ride_leg(const RideStep& ride, StopIdx alight_stop) const {
    const auto row = timetable_->trip_stop_times(ride.trip);
    const auto stops = timetable_->stops_of(timetable_->pattern_of(ride.trip));
    return leg::Ride{
        .board_position = ride.board_position,
        .alight_position = ride.alight_position,
        .trip = ride.trip,
        .board_stop = stops[ride.board_position],
        .alight_stop = alight_stop,
        .departure = floored_difference(row[ride.board_position].departure, ride.day_offset),
        .arrival = floored_difference(row[ride.alight_position].arrival, ride.day_offset),
    };
}

Journey Search::rebuild_journey(StopIdx egress_stop, std::uint32_t round, std::uint32_t departure,
                                std::uint32_t arrival) const {
    // Collects the legs newest first; each walk leg ends when its label's
    // stop was reached.
    struct LegCollector {
        const Search& search;
        std::vector<Leg>& legs;
        std::uint32_t departure;

        std::uint32_t reached(std::uint32_t round, StopIdx stop) const {
            return search.arrivals_[search.cell(round, stop)];
        }
        void walk(const ChainWalk& walk) {
            const std::uint32_t at = reached(walk.round, walk.to);
            legs.push_back(leg::Transfer{walk.from, walk.to, floored_difference(at, walk.seconds), at});
        }
        void ride(const ChainRide& ride) { legs.push_back(search.ride_leg(ride.ride, ride.alight_stop)); }
        void access(StopIdx stop, const Label&) { legs.push_back(leg::Access{stop, departure, reached(0, stop)}); }
    };

    Journey journey{.legs = {}, .departure = departure, .arrival = arrival};
    journey.legs.push_back(leg::Egress{egress_stop, egress_arrivals(round)[egress_stop.index()], arrival});
    walk_chain(egress_label_rows(egress_stop, round), *timetable_, egress_stop, round,
               LegCollector{*this, journey.legs, departure}, "journey reconstruction");
    std::reverse(journey.legs.begin(), journey.legs.end());
    return journey;
}

}  // namespace tarnio::raptor::search
