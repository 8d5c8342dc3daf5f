#pragma once
// What a carriage query of the Python layer hands the carriage router: the
// origins' seeds resolved to stops, and one CarriageQuery owning the parts
// every origin shares (the Carrying plane's transfer set as the request's
// carried mode binds it, the vehicle's trips, the park stops, the two
// service masks and the day timetable they run on).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "routers/carriage/query.h"
#include "runtime/network/transport_network.h"

namespace tarnio::carriage_calls {

// (stop id, seconds, no_park_walk) as the Carrying plane's seeds come.
struct CarryingRow {
    std::string stop;
    std::uint32_t seconds = 0;
    bool no_park_walk = false;
};
using StopRows = std::vector<std::pair<std::string, std::uint32_t>>;

// The (carried mode, budget) a query names for the Carrying plane.
struct TransferMode {
    std::string mode;
    double budget = 0.0;
};

// resolve_stop_rows for the Carrying seeds: the same resolution in row
// order, keeping each row's flag.
std::vector<carriage::CarryingSeed> resolve_carrying_rows(const network::TransportNetwork& network,
                                                          const std::vector<CarryingRow>& rows);
std::vector<carriage::FreeSeed> resolve_free_rows(const network::TransportNetwork& network, const StopRows& rows);

// The shared query of one call. Borrows the network, which must outlive it;
// neither copied nor moved (the query points into it).
class CarriageCall {
public:
    // Collects the services of `date` and of the day before, then checks
    // the carried mode against the installed carriage set, the unknown-bikes
    // rule and the park stops, in that order (ValueError, KeyError).
    CarriageCall(const network::TransportNetwork& network, const std::string& date,
                 const std::optional<TransferMode>& transfer_mode, const std::string& unknown_rule,
                 const std::optional<std::vector<std::string>>& park_stops);
    CarriageCall(const CarriageCall&) = delete;
    CarriageCall& operator=(const CarriageCall&) = delete;

    // Takes the network's day timetable of the two masks, the searches
    // board on (once, before the searches share the query).
    void prepare_day();

    const carriage::CarriageQuery& query() const noexcept { return query_; }

private:
    const network::TransportNetwork* network_;
    std::vector<bool> today_;
    std::vector<bool> previous_;
    std::vector<bool> walking_edge_ride_;
    std::vector<bool> vehicle_allowed_;
    std::vector<bool> park_mask_;
    carriage::CarriageQuery query_;
};

}  // namespace tarnio::carriage_calls
