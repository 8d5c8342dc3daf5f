#pragma once
// Journeys as the values their Python dictionaries are made of: public
// identifiers, times, distances, drawn geometries and walked street edges,
// leg by leg. Python-free, so the C++ tests read the same values the
// dictionaries show; the binding only turns them into dicts in key order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journey/journey.h"
#include "runtime/network/transport_network.h"
#include "runtime/points/points.h"
#include "streets/street_network.h"
#include "streets/walking.h"
#include "transfers/transfers.h"

namespace tarnio::routes {

// The two ends of a coordinate query as given and as snapped, for drawing
// the walks that start or end there.
struct RoutePoints {
    graph::LatLon origin;
    graph::LatLon destination;
    streets::Snap origin_snap;
    streets::Snap destination_snap;
};
using WalkEndpoints = RoutePoints;

// The street edges a drawn walk traverses, in walking order, with the share
// of each edge walked, and the walk's metres (connectors included).
struct StreetTrace {
    std::vector<graph::EdgePiece> edges;
    double meters = 0.0;
};

// A walk drawn over the street graph: its trace and its WKB line.
struct StreetPath {
    StreetTrace trace;
    std::vector<std::uint8_t> wkb;
};

enum class LegKind { Access, Transit, Transfer, Egress, Walk };

// One leg's values; the kind says which of the stop and trip fields apply.
struct LegRecord {
    LegKind kind = LegKind::Walk;
    std::string trip_id;
    std::string route_id;
    std::optional<std::string> route_short_name;
    std::string board_stop;
    std::string alight_stop;
    std::string from_stop;
    std::string to_stop;
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    std::optional<double> distance_m;
    std::optional<std::string_view> provenance;
    std::optional<std::vector<std::uint8_t>> geometry;
    // Only for walked legs whose street path was drawn.
    std::optional<StreetTrace> street;
};

struct JourneyRecord {
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    std::uint32_t rides = 0;
    std::vector<LegRecord> legs;
};

// The walk between two snapped points over the walking graph, drawn from
// one point through its snap, the streets and the other snap to the other
// point; nothing without a walking graph or a path.
std::optional<StreetPath> walk_wkb_edges(const network::TransportNetwork& network, const streets::Snap& from,
                                         const streets::Snap& to, graph::LatLon from_point, graph::LatLon to_point);

// The walk between two stops, each joined to the walking graph at its link
// with the smallest connector and drawn to its own coordinate; nothing
// without a walking graph, a link or a coordinate at either stop, or a path.
std::optional<StreetPath> stop_walk_path(const network::TransportNetwork& network, StopIdx from, StopIdx to);

// A ride's transit leg: public trip, route and stop identifiers, its times,
// the trip distance and provenance when trip distances are installed, and
// its drawn line when `geometries` is set and leg geometries are installed.
LegRecord transit_leg(const network::TransportNetwork& network, const leg::Ride& ride, bool geometries);

// A routed journey. The walk maps give access and egress metres, the points
// let access and egress walks be drawn, and `transfers` is the footpath set
// the search relaxed (it gives the metres of transfer legs).
JourneyRecord journey_record(const network::TransportNetwork& network, const Journey& journey,
                             const points::WalkMaps* walk_maps, const RoutePoints* points, bool geometries,
                             const Transfers& transfers);

// The walking-only journey of a coordinate query: one walk leg, no rides.
// The caller has checked that the walk arrives before the end of the router
// clock (an InternalError otherwise).
JourneyRecord walk_journey_record(const network::TransportNetwork& network, std::uint32_t departure,
                                  std::uint32_t seconds, const RoutePoints& points, bool geometries, double meters);

// A walking-only journey moved to another departure, its drawn walk kept:
// the walk-only journeys of a deadline profile differ only in their times.
// The walk must arrive before the end of the router clock.
JourneyRecord retimed_walk(JourneyRecord walk, std::uint32_t departure, std::uint32_t seconds);

}  // namespace tarnio::routes
