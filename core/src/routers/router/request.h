#pragma once
// One transit query as every search reads it, and the exclusion masks that
// the requests of one call share.
#include <cstdint>
#include <memory>
#include <vector>

#include "streets/walked_stop.h"
#include "timetable/ids.h"

namespace tarnio {

// 4294967295 in a u32 time or result: not reached.
inline constexpr std::uint32_t UNREACHED = 0xFFFFFFFF;

// Stops, trips and routes that a call rules out. Immutable once built and
// shared by reference count across the requests (and threads) of one call.
// An index beyond a mask's length is not excluded, so masks may be shorter
// than what they index.
struct Exclusions {
    std::vector<bool> stops;   // by StopIdx: never reached, though trips run through it
    std::vector<bool> trips;   // by TripIdx: never boarded
    std::vector<bool> routes;  // by route value: no trip of such a pattern is boarded

    bool excludes_stop(StopIdx stop) const noexcept { return masked(stops, stop.index()); }
    bool excludes_trip(TripIdx trip) const noexcept { return masked(trips, trip.index()); }
    bool excludes_route(std::uint32_t route) const noexcept { return masked(routes, route); }

private:
    static bool masked(const std::vector<bool>& mask, std::size_t index) noexcept {
        return index < mask.size() && mask[index];
    }
};

struct Request {
    // Where the search starts; a stop may appear more than once. Empty for
    // arrive-by requests.
    std::vector<StopWalk> access;
    // Stops the destination is reached from; the targets of arrive-by requests.
    std::vector<StopWalk> egress;
    // Running services by service index; an index beyond a list is not running.
    std::vector<bool> services_today;
    std::vector<bool> services_previous_day;
    // None when nothing is excluded.
    std::shared_ptr<const Exclusions> exclusions;
    // Seconds after midnight of the query date; the latest arrival for
    // arrive-by requests.
    std::uint32_t departure = 0;
    std::uint8_t max_transfers = 0;
    // Whether the access walk alone arrives at its stops. A query from
    // stops counts it (a stop reaches itself without a ride). A query from
    // a coordinate does not: the street network answers a walk between two
    // points directly, so there every arrival a search keeps at a stop is a
    // ride's (or a walk after one), an access stop still boards, and a
    // ride into a stop first reached on foot is kept.
    bool access_arrives = true;

    // The rounds of riding a search runs: max_transfers + 1, so 255
    // transfers allow 256 rides.
    std::uint32_t max_rides() const noexcept { return std::uint32_t{max_transfers} + 1; }

    bool runs_today(std::uint32_t service) const noexcept { return runs(services_today, service); }
    bool runs_previous_day(std::uint32_t service) const noexcept { return runs(services_previous_day, service); }
    // When false the searches skip the previous-day trip slot entirely.
    bool any_previous_day_service() const noexcept;

    bool excludes_stop(StopIdx stop) const noexcept { return exclusions && exclusions->excludes_stop(stop); }
    bool excludes_trip(TripIdx trip) const noexcept { return exclusions && exclusions->excludes_trip(trip); }
    bool excludes_route(std::uint32_t route) const noexcept {
        return exclusions && exclusions->excludes_route(route);
    }

private:
    static bool runs(const std::vector<bool>& services, std::uint32_t service) noexcept {
        return service < services.size() && services[service];
    }
};

}  // namespace tarnio
