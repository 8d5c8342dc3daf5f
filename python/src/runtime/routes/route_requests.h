#pragma once
// The single-pair searches behind the route and travel-time queries, on the
// calling thread: forward journeys at one departure or over a window,
// arrive-by journeys at one deadline or over deadline marks, arrive-by
// travel times to one destination, and how a direct walk competes with the
// journeys of a coordinate query.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "journey/journey.h"
#include "routers/reverse/profile.h"
#include "routers/router/request.h"
#include "runtime/network/transport_network.h"

namespace tarnio::routes {

// Forward journeys over the installed footpaths: the profile at the
// request's departure, or over the departures of [departure, departure +
// window) at which the answer can change. Sorted by departure, then rides.
std::vector<Journey> route_request(const network::TransportNetwork& network, const Request& request,
                                   std::optional<std::uint32_t> window);

// Arrive-by journeys over the installed footpaths for the request's
// departure read as the deadline; with a window, the union over the deadline
// marks every 60 s of [deadline, deadline + window), with the walk-only
// options a direct walk of `walk_seconds` adds when `direct_walk` is set.
// ValueError when the window passes the 32-bit clock.
reverse::search::RouteProfile reverse_journeys(const network::TransportNetwork& network, const Request& request,
                                               std::optional<std::uint32_t> window, bool direct_walk,
                                               std::uint32_t walk_seconds);

// Per stop its best state among the collected ones and the direct walks
// (stop, seconds) to the destination, which leave at deadline - seconds
// with no ride (skipped when walk_departure gives none or the stop is
// excluded); the value is the journey's duration, none for a stop with no
// state.
std::vector<std::optional<std::uint32_t>> best_reverse_times(
    std::span<const std::vector<reverse::search::StopState>> states, std::span<const StopWalk> direct,
    const Request& request);
// The same over a search's states read in place.
std::vector<std::optional<std::uint32_t>> best_reverse_times(const reverse::search::BoardingStates& states,
                                                             std::span<const StopWalk> direct,
                                                             const Request& request);

// The arrive-by travel time from every stop to the request's egress stops
// by its deadline, over the installed footpaths.
std::vector<std::optional<std::uint32_t>> reverse_times(const network::TransportNetwork& network,
                                                        const Request& request, std::span<const StopWalk> direct);

// Arrival minus departure per stop with an arrival.
std::vector<std::optional<std::uint32_t>> travel_times(std::span<const std::optional<std::uint32_t>> arrivals,
                                                       std::uint32_t departure);

// The direct walk of a coordinate query: whole seconds and metres.
struct DirectWalk {
    std::uint32_t seconds = 0;
    double meters = 0.0;
};

// When a walking-only journey of `seconds` leaves: forward at the
// departure `clock`, arrive-by at the deadline `clock` less the walk. None
// when the deadline is below the walk, or when the walk would arrive at or
// past the end of the router clock (4294967295 reads as unreachable): such
// a walk is no journey.
std::optional<std::uint32_t> walk_departure(std::uint32_t seconds, std::uint32_t clock, bool arrive_by) noexcept;

// The journeys that a direct walk does not make pointless, in input order.
// Forward, a journey taking at least the walk's seconds goes; arrive-by, a
// journey leaving no later than the walk does goes. Nothing goes without a
// walk or a walk departure, or arrive-by over a window (the profile already
// weighed the walk at every mark).
std::vector<const Journey*> drop_walk_dominated(std::span<const Journey> journeys,
                                                const std::optional<DirectWalk>& walk,
                                                std::optional<std::uint32_t> walk_departure,
                                                bool arrive_by_window, bool arrive_by);

// One element of a coordinate query's answer: a journey, or the walking-only
// journey (departure, seconds).
struct WalkOnly {
    std::uint32_t departure = 0;
    std::uint32_t seconds = 0;
};
using RouteItem = std::variant<const Journey*, WalkOnly>;

// The answer's order. Arrive-by over a window merges the profile's walk-only
// options (departure, arrival) before the first journey leaving no later;
// otherwise one walking-only journey joins when there is a walk departure
// and no kept journey is ride-free: first when forward, arrive-by before the
// first journey leaving no later than it.
std::vector<RouteItem> route_items(std::span<const Journey* const> kept,
                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> walk_only,
                                   const std::optional<DirectWalk>& walk, std::optional<std::uint32_t> walk_departure,
                                   bool arrive_by_window, bool arrive_by);

// A whole-day ULTRA set is installed: computed for departures 0 up to at
// least 4294967294, never a narrower window.
bool whole_day_ultra(const network::TransportNetwork& network) noexcept;

}  // namespace tarnio::routes
