#pragma once
// The one search behind the single-pair multicriteria route queries: the
// Pareto journeys of one request over arrival and emissions (and departure,
// over a window) on McTBTR or McRAPTOR, on the calling thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/trip_geometry.h"
#include "journey/journey.h"
#include "routers/mcraptor/search.h"
#include "routers/router/request.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "transfers/transfers.h"

namespace tarnio::frontiers {

// Seconds of slack from the caller's value: rounded half away from zero and
// clamped to 0..4294967295 (the caller has refused NaN and negatives).
std::uint32_t slack_seconds(double slack) noexcept;

// What the search varies besides the network and the request.
struct McRouteOptions {
    std::optional<std::uint32_t> window;
    double bucket = 25.0;
    std::uint32_t slack = 0;
    std::optional<std::uint64_t> max_options;
    std::span<const std::uint32_t> route_penalties;  // per route; empty for none
    std::optional<std::uint32_t> max_slower;
    // A street policy's access and egress (seconds, grams and, on access,
    // the metered mark), replacing the request's lists; the merged rental
    // set's per-edge metres and marks priced by its factor (McRAPTOR only).
    std::optional<mcraptor::search::AccessMeter> street_seeds;
    std::optional<mcraptor::search::FootpathMeter> footpath_meter;
};

// The journeys of the request at its departure, or at every departure
// candidate of [departure, departure + window) (none for a window of 0),
// sorted by departure, arrival and rides. McTBTR borrows the cached set when
// the date and factors match and builds one for the call otherwise; it takes
// no option count, slack or route penalties (the callers refuse those first).
std::vector<Journey> mc_route_search(network::McRouter router, const network::TransportNetwork& network,
                                     const Transfers& transfers, const geometry::TripGeometry& geometry,
                                     const std::vector<double>& factors, std::string_view date,
                                     const Request& request, const McRouteOptions& options);

}  // namespace tarnio::frontiers
