/*
 * Spreads factor rows over the network's trips and passes the result, with the first trip id as an
 * example, to the check in query_warnings.
 */
#include "binding/trip_factors.h"

#include <string_view>

#include "binding/query_warnings.h"

namespace tarnio::binding {

void warn_if_most_trips_unpriced(const network::TransportNetwork& network, const std::vector<double>& factors) {
    const std::vector<std::string>& ids = network.trip_ids().keys();
    // front() needs at least one id; for empty factors the check returns before it reads the
    // example.
    warn_if_most_trips_unpriced(factors, ids.empty() ? std::string_view() : std::string_view(ids.front()));
}

std::vector<double> priced_trip_factors(const network::TransportNetwork& network,
                                        const std::vector<std::pair<std::string, double>>& rows) {
    std::vector<double> factors = network.per_trip_values(rows);
    warn_if_most_trips_unpriced(network, factors);
    return factors;
}

}  // namespace tarnio::binding
