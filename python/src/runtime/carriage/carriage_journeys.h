#pragma once
// A carriage search read back for the Python layer, without the
// interpreter: the journeys on the (arrival, rides) frontier as leg
// records, the travel times to every stop, and one origin's matrix row.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "journey/journey.h"
#include "routers/carriage/search.h"
#include "runtime/network/transport_network.h"
#include "runtime/routes/journey_records.h"

namespace tarnio::carriage_calls {

// One kept round: the plane and round that achieved the arrival, the egress
// stop and its seconds.
struct FrontierEntry {
    carriage::PlaneIndex plane = carriage::PlaneIndex::Carrying;
    std::uint32_t round = 0;
    std::uint32_t arrival = 0;
    StopIdx stop;
    std::uint32_t egress_seconds = 0;
};

// Per round, the earliest egress over both planes (Carrying winning ties,
// the earlier row winning within a plane), kept when strictly earlier than
// the last kept one.
std::vector<FrontierEntry> carriage_frontier(const carriage::CarriageSearch& search,
                                             std::span<const StopWalk> carrying_egress,
                                             std::span<const StopWalk> free_egress);

enum class CarriageLegKind { Access, Transit, Transfer, Park, Egress };

struct CarriageLegRecord {
    CarriageLegKind kind = CarriageLegKind::Access;
    // Access and Egress: the plane is Carrying; Transit: the vehicle rode
    // along; Transfer: the edge was a ride in the carried mode.
    bool flag = false;
    std::string from_stop;  // Transfer, Egress; Park: its stop
    std::string to_stop;    // Access, Transfer
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    // Transit: the ride's leg as every journey shows it.
    routes::LegRecord transit;
};

struct CarriageJourneyRecord {
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    std::uint32_t rides = 0;
    std::vector<CarriageLegRecord> legs;
};

CarriageJourneyRecord carriage_journey(const network::TransportNetwork& network,
                                       const carriage::CarriageSearch& search, const FrontierEntry& entry,
                                       std::uint32_t departure, bool geometries);

// Per stop, the earlier arrival of the two planes minus the departure.
std::vector<std::optional<std::uint32_t>> carriage_travel_times(const carriage::CarriageSearch& search,
                                                                std::uint32_t departure);

}  // namespace tarnio::carriage_calls
