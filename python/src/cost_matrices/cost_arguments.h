#pragma once
// What the stop cost matrices share after their arguments convert: the
// optional destination list, the factor pairs, the installed data each
// method requires, and the targets.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/arguments.h"
#include "binding/convert.h"
#include "cost_matrices/fare_tables.h"
#include "fares/fare_tables.h"
#include "geometry/trip_geometry.h"
#include "routers/cost_row/cost_row.h"
#include "runtime/network/installed_checks.h"
#include "runtime/network/transport_network.h"

namespace tarnio::binding {

using OptionalStopIds = std::optional<std::vector<std::string>>;

namespace cost_arguments {

// (trip identifier, grams CO2e per passenger-km) pairs.
using Factors = std::vector<std::pair<std::string, double>>;

using network::installed_trip_distances;
using network::require_leg_geometries;

// The pricing inputs of a call: the network's trip distances and leg
// geometries (when installed) with the call's factors and fare tables.
costs::CostInputs cost_inputs(const network::TransportNetwork& network, const geometry::TripGeometry& trip_distances,
                              const std::vector<double>& trip_factors,
                              const std::optional<fares::FareTables>& fare_tables, bool geometries, bool pieces);

// The given destinations, or every stop in index order.
std::vector<StopIdx> cost_targets(const network::TransportNetwork& network, const OptionalStopIds& to_stops);

// The checks a call over a departure or arrival window runs after its
// installed data, in order: a positive window ("window must be a positive
// number of seconds"), the fare tables, then the objective they allow.
struct WindowPricing {
    std::optional<fares::FareTables> fare_tables;
    costs::Objective objective = costs::Objective::Emissions;
};
WindowPricing window_pricing(const network::TransportNetwork& network, std::uint32_t window,
                             const std::optional<FaresDict>& fares, const std::string& objective_text);

// The refusals of zone fares priced exactly (the "fare" objective on zone
// tables): TBTR cannot, and the zone search takes no exclusions.
void check_zone_fares(bool exact_zone_fares, const std::string& router_text, bool has_exclusions);

}  // namespace cost_arguments
}  // namespace tarnio::binding
