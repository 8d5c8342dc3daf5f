#pragma once
// The network's catalogue as plain values, for the getters that hand it to
// Python: agencies of routes, provenance census, service calendar summary
// and route geometries.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/network/transport_network.h"

namespace tarnio::network {

// The route's own agency_id, else the only agency of its feed, in public
// form; nothing when the feed has no agency or several.
std::optional<std::string> route_agency(const TransportNetwork& network, std::size_t route);

// Timetable trips per distance provenance, in provenance order, only the
// tiers that occur; empty while no trip distances are installed.
std::vector<std::pair<std::string, std::uint64_t>> distance_provenance_counts(const TransportNetwork& network);

struct ServiceCalendarSummary {
    std::string first;  // "YYYY-MM-DD"
    std::string last;
    std::vector<std::uint64_t> trips_per_day;
};

// The days from the first to the last with any scheduled trip, and the
// trips scheduled on each; nothing when no day has a trip.
std::optional<ServiceCalendarSummary> service_calendar_summary(const TransportNetwork& network);

struct RouteGeometry {
    std::uint32_t mask = 0;  // 1 a real shape, 2 the stop chain, 3 both
    std::vector<double> lons;
    std::vector<double> lats;
};

// Per feed route, its geometry components.
std::vector<std::vector<RouteGeometry>> route_geometries(const TransportNetwork& network);

}  // namespace tarnio::network
