/*
 * Answers a single route request with the router the caller picked. The request is first expanded
 * into its departures, then one profile call over them returns the journeys. The McTBTR branch
 * builds an engine and converts the street seeds to that engine's own form; the McRAPTOR branch
 * packs the options into a ProfileOptions.
 */
#include "runtime/frontiers/mc_route_search.h"

#include <cmath>

#include "routers/mcraptor/products.h"
#include "routers/mctbtr/records.h"
#include "routers/raptor/matrices.h"
#include "routers/tbtr/day_timetable.h"

namespace tarnio::frontiers {
namespace {

// Without a window the request's own departure is the only one; otherwise the timetable supplies
// the candidates within the window.
std::vector<std::uint32_t> departure_list(const Timetable& timetable, const Request& request,
                                          std::optional<std::uint32_t> window) {
    if (!window) return {request.departure};
    return raptor::matrices::departure_candidates(timetable, request, *window);
}

// The seeds as McTBTR takes them: it keeps no metered mark.
mctbtr::StreetLegs street_legs(const mcraptor::search::AccessMeter& seeds) {
    // The fields are filled by position and their order differs: access legs start with the grams,
    // egress legs end with them.
    mctbtr::StreetLegs legs;
    legs.access.reserve(seeds.access.size());
    for (const auto& a : seeds.access) legs.access.push_back({a.grams, a.stop.value(), a.seconds});
    legs.egress.reserve(seeds.egress.size());
    for (const auto& e : seeds.egress) legs.egress.push_back({e.stop.value(), e.seconds, e.grams});
    return legs;
}

}  // namespace

std::uint32_t slack_seconds(double slack) noexcept {
    const double rounded = std::round(slack);  // halves away from zero
    // Written as a negation so that NaN also gives 0. A slack of 0.4 rounds to 0 and 2.5 to 3.
    if (!(rounded > 0.0)) return 0;
    // Converting a double beyond the range of uint32 is undefined, so larger values, infinity
    // included, stop at the maximum.
    if (rounded >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

std::vector<Journey> mc_route_search(network::McRouter router, const network::TransportNetwork& network,
                                     const Transfers& transfers, const geometry::TripGeometry& geometry,
                                     const std::vector<double>& factors, std::string_view date,
                                     const Request& request, const McRouteOptions& options) {
    if (router == network::McRouter::Tbtr) {
        const mctbtr::McTbtrEngine engine = network.mctbtr_engine(
            transfers, geometry, factors, date, request.services_today, request.services_previous_day);
        const std::vector<std::uint32_t> departures = departure_list(engine.timetable(), request, options.window);
        if (!options.street_seeds) return engine.profile(request, departures, options.max_slower, options.bucket);
        const mctbtr::StreetLegs legs = street_legs(*options.street_seeds);
        // Of the options, only the window, max_slower, bucket and street seeds are read on this
        // branch; the slacks, the option cap and the footpath meter are read only below.
        return engine.profile(request, departures, options.max_slower, options.bucket, nullptr, &legs);
    }
    const network::SharedDayTimetable day = network.day_timetable(request);
    const std::vector<std::uint32_t> departures = departure_list(network.timetable(), request, options.window);
    mcraptor::products::ProfileOptions profile;
    profile.bucket = options.bucket;
    profile.slack = options.slack;
    // Without a cap, the default of ProfileOptions stays in force.
    if (options.max_options) profile.max_options = static_cast<std::size_t>(*options.max_options);
    profile.route_slacks = options.route_penalties;
    profile.max_slower = options.max_slower;
    profile.access_meter = options.street_seeds;
    profile.footpath_meter = options.footpath_meter;
    return mcraptor::products::profile(*day, transfers, geometry, factors, request, departures, profile);
}

}  // namespace tarnio::frontiers
