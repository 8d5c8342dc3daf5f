#pragma once
// Brute-force enumeration of journeys for the fare frontier tests: from
// each access stop, every sequence of rides (any running trip that leaves
// no earlier than the passenger is there, alighting at any later stop),
// each ride optionally followed by one footpath, never a footpath right
// after the access. Far more than a search explores; meant for small
// networks and short windows.
#include <cstdint>
#include <functional>
#include <random>
#include <optional>
#include <vector>

#include "fares/fare_tables.h"
#include "routers/fare_frontier/rows.h"
#include "routers/router/request.h"
#include "routers/time_sums.h"
#include "support/routing_kit.h"

namespace tarnio::fare_frontier {
inline void PrintTo(const FrontierRow& row, std::ostream* out) {
    *out << "(cutoff " << row.cutoff << ", fare " << row.fare << ", " << row.travel_time << " s, " << int{row.rides}
         << " rides)";
}
}  // namespace tarnio::fare_frontier

namespace tarnio::fare_journeys {

// A journey's end: where and when it is, and its rides for pricing.
struct Reached {
    std::uint32_t departure = 0;
    StopIdx stop;
    std::uint32_t arrival = 0;
    const std::vector<fares::FareLeg>& legs;
};

namespace detail {

struct Walker {
    const routing_kit::Network& network;
    const Request& request;
    std::uint32_t departure;
    std::uint32_t max_arrival;
    const std::function<void(const Reached&)>& visit;
    std::vector<fares::FareLeg> legs;

    void ride_on(StopIdx stop, std::uint32_t time) {
        if (legs.size() >= request.max_rides() || legs.size() >= 255) return;
        const Timetable& tt = network.timetable;
        for (const PatternStop& occurrence : tt.occurrences_of(stop)) {
            const auto stops = tt.stops_of(occurrence.pattern);
            if (std::size_t{occurrence.position} + 1 >= stops.size()) continue;
            const std::uint32_t route = tt.route_of(occurrence.pattern);
            if (request.excludes_route(route)) continue;
            const TripRange trips = tt.trips_of(occurrence.pattern);
            for (std::uint32_t t = trips.first; t < trips.end; ++t) {
                if (request.excludes_trip(TripIdx(t))) continue;
                const auto times = tt.trip_stop_times(TripIdx(t));
                const std::uint32_t service = tt.service_of(TripIdx(t));
                for (const std::uint32_t offset : {0u, PREVIOUS_DAY_OFFSET}) {
                    if (!(offset == 0 ? request.runs_today(service) : request.runs_previous_day(service))) continue;
                    const std::uint32_t raw = times[occurrence.position].departure;
                    if (std::uint64_t{time} + offset > raw) continue;
                    const std::uint32_t boarding = raw - offset;
                    if (boarding > max_arrival) continue;
                    legs.push_back({route, stop, stop, boarding});
                    for (std::size_t j = std::size_t{occurrence.position} + 1; j < stops.size(); ++j) {
                        const std::uint32_t arrival = floored_difference(times[j].arrival, offset);
                        if (arrival > max_arrival) continue;
                        legs.back().alight_stop = stops[j];
                        arrived(stops[j], arrival);
                        for (const Walk& walk : network.transfers.walks_from(stops[j])) {
                            const std::optional<std::uint32_t> at = arrival_sum(arrival, walk.seconds);
                            if (at && *at <= max_arrival) arrived(walk.target, *at);
                        }
                    }
                    legs.pop_back();
                }
            }
        }
    }

    void arrived(StopIdx stop, std::uint32_t time) {
        visit(Reached{departure, stop, time, legs});
        ride_on(stop, time);
    }
};

}  // namespace detail

// A seeded random case for the frontier searches: footpaths closed when
// the set is flagged transitive (the searches walk one hop), up to three
// transfers, now and then a sparse calendar, and half of the departures
// moved into the morning, when most trips still run.
inline routing_kit::RandomCase frontier_case(std::uint64_t seed, std::mt19937_64& rng) {
    routing_kit::RandomOptions options;
    options.transitive = seed % 2 == 0;
    options.closed_footpaths = options.transitive;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    options.sparse_calendar = seed % 5 == 0;
    routing_kit::RandomCase c = routing_kit::random_case(seed, options);
    if (seed % 2 == 1) c.request.departure = 6 * 3600 + static_cast<std::uint32_t>(rng() % 24) * 600;
    return c;
}

// The access list extended by one footpath from each access stop.
inline Request with_walk_seeds(Request request, const Transfers& transfers) {
    const std::vector<StopWalk> direct = request.access;
    for (const StopWalk& access : direct)
        for (const Walk& walk : transfers.walks_from(access.stop))
            request.access.push_back({walk.target, access.seconds + walk.seconds});
    return request;
}

// Calls visit for every journey of every departure: at each access stop
// without rides, then after every ride and every ride's footpath. Times
// beyond departure + max_duration are not followed.
inline void enumerate(const routing_kit::Network& network, const Request& request,
                      const std::vector<std::uint32_t>& departures, std::optional<std::uint32_t> max_duration,
                      const std::function<void(const Reached&)>& visit) {
    for (const std::uint32_t departure : departures) {
        const std::uint32_t max_arrival = max_duration ? saturating_sum(departure, *max_duration) : UNREACHED;
        detail::Walker walker{network, request, departure, max_arrival, visit, {}};
        for (const StopWalk& access : request.access) {
            const std::optional<std::uint32_t> at = arrival_sum(departure, access.seconds);
            if (at && *at <= max_arrival) walker.arrived(access.stop, *at);
        }
    }
}

}  // namespace tarnio::fare_journeys
