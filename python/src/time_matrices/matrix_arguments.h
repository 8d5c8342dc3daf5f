#pragma once
// Arguments the time-matrix methods share: the three exclusion lists, and
// the request basis (services of the date and the day before, exclusions,
// max_transfers) every request of a call copies.
#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>

#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/stop_rows.h"

namespace tarnio::binding {

struct ExclusionLists {
    std::vector<std::string> routes;
    std::vector<std::string> trips;
    std::vector<std::string> stops;
};

// Converts exclude_routes, exclude_trips and exclude_stops, in that order.
ExclusionLists to_exclusions(nanobind::handle routes, nanobind::handle trips, nanobind::handle stops);

// The exclusion masks of the lists (KeyError for an unknown stop).
std::shared_ptr<const Exclusions> exclusions_of(const network::TransportNetwork& network,
                                                const ExclusionLists& lists);

// The services running on the date, then on the day before (ValueError for
// a date that does not parse or has no previous day).
void set_services(time_matrices::RequestBasis& basis, const network::TransportNetwork& network,
                  const std::string& date);

// The basis of a call that reads the date before the exclusions: the
// services (set_services), then the exclusion masks, then max_transfers.
time_matrices::RequestBasis dated_basis(const network::TransportNetwork& network, const std::string& date,
                                        const ExclusionLists& lists, std::uint8_t max_transfers);

}  // namespace tarnio::binding
