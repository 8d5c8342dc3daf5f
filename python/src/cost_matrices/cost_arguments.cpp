/*
 * Turns the converted arguments of a cost matrix call into pricing inputs, target stops and fare
 * tables with a matching objective, and refuses unsupported combinations with a ValueError. No
 * state is kept between calls. What cost_inputs returns points into the caller's fare tables, so
 * those must outlive the run.
 */
#include "cost_matrices/cost_arguments.h"

#include <cstdint>

#include "runtime/cost_matrices/least_cost_rows.h"
#include "support/errors.h"

namespace tarnio::binding::cost_arguments {

costs::CostInputs cost_inputs(const network::TransportNetwork& network, const geometry::TripGeometry& trip_distances,
                              const std::vector<double>& trip_factors,
                              const std::optional<fares::FareTables>& fare_tables, bool geometries, bool pieces) {
    // A null leg_geometry or fares pointer stands for data that is not installed or not given.
    return costs::CostInputs{.trip_geometry = trip_distances,
                             .trip_factors = trip_factors,
                             .leg_geometry = network.leg_geometry ? &*network.leg_geometry : nullptr,
                             .fares = fare_tables ? &*fare_tables : nullptr,
                             .geometries = geometries,
                             .pieces = pieces};
}

std::vector<StopIdx> cost_targets(const network::TransportNetwork& network, const OptionalStopIds& to_stops) {
    // Tests whether a list was given, not whether it has entries: an empty list does not widen to
    // every stop.
    if (to_stops) return network.resolve_stops(*to_stops);
    std::vector<StopIdx> all;
    all.reserve(network.stop_count());
    for (std::uint32_t stop = 0; stop < network.stop_count(); ++stop) all.emplace_back(stop);
    return all;
}

WindowPricing window_pricing(const network::TransportNetwork& network, std::uint32_t window,
                             const std::optional<FaresDict>& fares, const std::string& objective_text) {
    if (window == 0) throw ValueError("window must be a positive number of seconds");
    WindowPricing pricing;
    // The tables come first because parse_objective is told whether fares exist.
    pricing.fare_tables =
        cost_matrices::optional_fare_tables(fares, network.feed().routes.size(), network.stop_count());
    pricing.objective = tarnio::cost_matrices::parse_objective(objective_text, pricing.fare_tables.has_value());
    return pricing;
}

void check_zone_fares(bool exact_zone_fares, const std::string& router_text, bool has_exclusions) {
    if (!exact_zone_fares) return;
    // The router is tested before the exclusions, so a call that breaks both rules gets the router
    // message.
    if (router_text == "tbtr")
        throw ValueError("router='tbtr' cannot price zone fare structures exactly; use router='auto'");
    if (has_exclusions)
        throw ValueError("route/trip/stop exclusions are not supported with zone fare structures under optimize='fare'");
}

}  // namespace tarnio::binding::cost_arguments
