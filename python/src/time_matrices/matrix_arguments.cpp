#include "time_matrices/matrix_arguments.h"

#include "runtime/network/services.h"

namespace tarnio::binding {

void set_services(time_matrices::RequestBasis& basis, const network::TransportNetwork& network,
                  const std::string& date) {
    basis.services_today = network::active_services(network, date);
    basis.services_previous_day = network::active_services_previous(network, date);
}

time_matrices::RequestBasis dated_basis(const network::TransportNetwork& network, const std::string& date,
                                        const std::vector<std::string>& exclude_routes,
                                        const std::vector<std::string>& exclude_trips,
                                        const std::vector<std::string>& exclude_stops, std::uint8_t max_transfers) {
    time_matrices::RequestBasis basis;
    set_services(basis, network, date);
    basis.exclusions = network::exclusion_masks(network, exclude_routes, exclude_trips, exclude_stops);
    basis.max_transfers = max_transfers;
    return basis;
}

}  // namespace tarnio::binding
