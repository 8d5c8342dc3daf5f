#include "time_matrices/matrix_arguments.h"

#include "binding/convert.h"
#include "runtime/network/services.h"

namespace nb = nanobind;

namespace tarnio::binding {

ExclusionLists to_exclusions(nb::handle routes, nb::handle trips, nb::handle stops) {
    return {argument("exclude_routes", routes, to_text_list), argument("exclude_trips", trips, to_text_list),
            argument("exclude_stops", stops, to_text_list)};
}

std::shared_ptr<const Exclusions> exclusions_of(const network::TransportNetwork& network,
                                                const ExclusionLists& lists) {
    return network::exclusion_masks(network, lists.routes, lists.trips, lists.stops);
}

void set_services(time_matrices::RequestBasis& basis, const network::TransportNetwork& network,
                  const std::string& date) {
    basis.services_today = network::active_services(network, date);
    basis.services_previous_day = network::active_services_previous(network, date);
}

time_matrices::RequestBasis dated_basis(const network::TransportNetwork& network, const std::string& date,
                                        const ExclusionLists& lists, std::uint8_t max_transfers) {
    time_matrices::RequestBasis basis;
    set_services(basis, network, date);
    basis.exclusions = exclusions_of(network, lists);
    basis.max_transfers = max_transfers;
    return basis;
}

}  // namespace tarnio::binding
