#pragma once
// Per-trip emission factors as the multicriteria and cost queries read
// them, with the warning a caller needs when their ids miss the network's.
#include <string>
#include <utility>
#include <vector>

#include "runtime/network/transport_network.h"

namespace tarnio::binding {

// One factor per timetable trip from (trip id, factor) rows
// (TransportNetwork::per_trip_values), after a warning when more than half
// of the trips are left without a finite factor: most often the rows are
// keyed by the feed's raw trip_id where the network's ids carry the feed's
// index. Needs the interpreter lock.
std::vector<double> priced_trip_factors(const network::TransportNetwork& network,
                                        const std::vector<std::pair<std::string, double>>& rows);

// The warning alone, for a call that spreads the rows itself before it
// knows whether it hands them on to a call that warns.
void warn_if_most_trips_unpriced(const network::TransportNetwork& network, const std::vector<double>& factors);

}  // namespace tarnio::binding
