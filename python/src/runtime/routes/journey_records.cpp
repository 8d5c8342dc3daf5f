/*
 * Turns a routed journey, or a walk without any ride, into plain leg records holding public
 * identifiers, clock times, metres and optional WKB lines. journey_record bundles the inputs
 * shared by the whole journey and sends each leg to the builder for its kind; rides end in
 * transit_leg, while walked legs are drawn through walk_wkb_edges. Streets, walk maps, points or
 * distances that are absent leave the matching optional fields empty and the journey is still
 * built. A walking-only journey is drawn first and gets its times last, from retimed_walk.
 */
#include "runtime/routes/journey_records.h"

#include <type_traits>

#include "geometry/wkb.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::routes {
namespace {

using network::TransportNetwork;

// A stop drawn at the end of a walk: its street snap and its own coordinate.
struct PlacedStop {
    streets::Snap snap;
    graph::LatLon point;
};

// All or nothing: without streets, a snap or a coordinate there is no value, so callers may use
// both members once they hold one.
std::optional<PlacedStop> placed_stop(const TransportNetwork& network, StopIdx stop) {
    if (!network.streets) return std::nullopt;
    const std::optional<streets::Snap> snap = network.streets->stop_snap(stop);
    const std::optional<graph::LatLon> point = network.stop_coordinate(stop);
    if (!snap || !point) return std::nullopt;
    return PlacedStop{*snap, *point};
}

std::vector<std::uint8_t> line_bytes(std::span<const geometry::Coordinate> points) {
    return geometry::wkb_line_string(points);
}

// Line and trace are set together, so a leg drawn here has both or neither.
void draw(LegRecord& leg, std::optional<StreetPath> path) {
    if (!path) return;
    leg.geometry = std::move(path->wkb);
    leg.street = std::move(path->trace);
}

// A null map and a stop missing from the map both give no value, which keeps an unknown distance
// apart from a walk of zero metres.
std::optional<double> walked_meters(const std::unordered_map<StopIdx, double>* map, StopIdx stop) {
    if (map == nullptr) return std::nullopt;
    const auto found = map->find(stop);
    if (found == map->end()) return std::nullopt;
    return found->second;
}

// Scans the edges out of `from` and takes the first that ends at `to`; the metres of a later
// parallel edge would not be seen.
std::optional<double> footpath_meters(const Transfers& transfers, StopIdx from, StopIdx to) {
    for (const Transfer& edge : transfers.edges_from(from))
        if (edge.target == to) return edge.meters;
    return std::nullopt;
}

// Borrows everything for the length of one journey_record call. walk_maps and points may be null,
// so the leg builders test them before use.
struct LegContext {
    const TransportNetwork& network;
    const points::WalkMaps* walk_maps;
    const RoutePoints* points;
    bool geometries;
    const Transfers& transfers;
};

LegRecord access_leg(const LegContext& c, const leg::Access& a) {
    LegRecord r;
    r.kind = LegKind::Access;
    r.to_stop = c.network.public_stop_id(a.stop);
    r.departure = a.departure;
    r.arrival = a.arrival;
    r.distance_m = walked_meters(c.walk_maps ? &c.walk_maps->origin : nullptr, a.stop);
    if (c.geometries && c.points) {
        // Drawn in walking order, origin first; egress_leg passes the stop first for the same
        // reason.
        if (const auto stop = placed_stop(c.network, a.stop))
            draw(r, walk_wkb_edges(c.network, c.points->origin_snap, stop->snap, c.points->origin, stop->point));
    }
    return r;
}

LegRecord ride_leg(const LegContext& c, const leg::Ride& ride) { return transit_leg(c.network, ride, c.geometries); }

}  // namespace

LegRecord transit_leg(const TransportNetwork& net, const leg::Ride& ride, bool geometries) {
    // trip_source leads from the timetable's trip index to the feed's, which gives the
    // identifiers. The distance and geometry lookups below take ride.trip itself, so the two
    // indices must not be mixed.
    const gtfs::Trip& trip = net.feed().trips.at(net.timetable().trip_source()[ride.trip.index()]);
    LegRecord r;
    r.kind = LegKind::Transit;
    r.trip_id = net.public_id(trip.feed, trip.trip_id.view());
    r.route_id = net.public_route_id(trip.route);
    r.route_short_name = net.feed().routes.at(trip.route).route_short_name;
    r.board_stop = net.public_stop_id(ride.board_stop);
    r.alight_stop = net.public_stop_id(ride.alight_stop);
    r.departure = ride.departure;
    r.arrival = ride.arrival;
    if (net.geometry) {
        r.distance_m = static_cast<double>(net.geometry->leg_distance(ride.trip, ride.board_position, ride.alight_position));
        r.provenance = geometry::provenance_name(net.geometry->provenance_of(ride.trip));
    }
    if (geometries && net.leg_geometry) {
        const geometry::Polyline line =
            net.leg_geometry->leg_coordinates(ride.trip, ride.board_position, ride.alight_position);
        r.geometry = line_bytes(line);
    }
    return r;
}

namespace {

LegRecord transfer_leg(const LegContext& c, const leg::Transfer& t) {
    LegRecord r;
    r.kind = LegKind::Transfer;
    r.from_stop = c.network.public_stop_id(t.from);
    r.to_stop = c.network.public_stop_id(t.to);
    r.departure = t.departure;
    r.arrival = t.arrival;
    // The metres come from the footpath set but the line is traced over the streets, so a transfer
    // leg can have either one without the other.
    r.distance_m = footpath_meters(c.transfers, t.from, t.to);
    if (c.geometries) draw(r, stop_walk_path(c.network, t.from, t.to));
    return r;
}

LegRecord egress_leg(const LegContext& c, const leg::Egress& e) {
    LegRecord r;
    r.kind = LegKind::Egress;
    r.from_stop = c.network.public_stop_id(e.stop);
    // The walk out starts the moment the stop is reached, with no wait in between.
    r.departure = e.stop_arrival;
    r.arrival = e.arrival;
    r.distance_m = walked_meters(c.walk_maps ? &c.walk_maps->destination : nullptr, e.stop);
    if (c.geometries && c.points) {
        if (const auto stop = placed_stop(c.network, e.stop))
            draw(r, walk_wkb_edges(c.network, stop->snap, c.points->destination_snap, stop->point,
                                   c.points->destination));
    }
    return r;
}

}  // namespace

std::optional<StreetPath> walk_wkb_edges(const TransportNetwork& network, const streets::Snap& from,
                                         const streets::Snap& to, graph::LatLon from_point, graph::LatLon to_point) {
    if (!network.streets) return std::nullopt;
    std::optional<graph::WalkRoute> route = graph::walk_path_edges(*network.streets, 
        from, to, from_point.first, from_point.second, to_point.first, to_point.second);
    if (!route) return std::nullopt;
    geometry::Polyline line;
    line.reserve(route->points.size());
    // Route points come longitude first, as the line needs them, whereas LatLon holds latitude
    // first.
    for (const auto& [lon, lat] : route->points) line.push_back({lon, lat});
    return StreetPath{StreetTrace{std::move(route->pieces), route->meters}, line_bytes(line)};
}

std::optional<StreetPath> stop_walk_path(const TransportNetwork& network, StopIdx from, StopIdx to) {
    const auto from_stop = placed_stop(network, from);
    if (!from_stop) return std::nullopt;
    const auto to_stop = placed_stop(network, to);
    if (!to_stop) return std::nullopt;
    return walk_wkb_edges(network, from_stop->snap, to_stop->snap, from_stop->point, to_stop->point);
}

JourneyRecord journey_record(const TransportNetwork& network, const Journey& journey,
                             const points::WalkMaps* walk_maps, const RoutePoints* points, bool geometries,
                             const Transfers& transfers) {
    const LegContext context{network, walk_maps, points, geometries, transfers};
    JourneyRecord record;
    record.departure = journey.departure;
    record.arrival = journey.arrival;
    record.rides = static_cast<std::uint32_t>(journey.rides());
    record.legs.reserve(journey.legs.size());
    for (const Leg& leg : journey.legs) {
        record.legs.push_back(std::visit(
            [&](const auto& l) {
                using T = std::decay_t<decltype(l)>;
                // The final else takes what remains, so an alternative added to Leg fails to
                // compile here unless it converts to leg::Egress.
                if constexpr (std::is_same_v<T, leg::Access>) return access_leg(context, l);
                else if constexpr (std::is_same_v<T, leg::Ride>) return ride_leg(context, l);
                else if constexpr (std::is_same_v<T, leg::Transfer>) return transfer_leg(context, l);
                else return egress_leg(context, l);
            },
            leg));
    }
    return record;
}

JourneyRecord walk_journey_record(const TransportNetwork& network, std::uint32_t departure, std::uint32_t seconds,
                                  const RoutePoints& points, bool geometries, double meters) {
    LegRecord walk;
    walk.kind = LegKind::Walk;
    walk.distance_m = meters;
    if (geometries) {
        // An exact comparison: points that differ in the last bit still go through the street
        // search.
        const bool same_point =
            points.origin.first == points.destination.first && points.origin.second == points.destination.second;
        if (same_point) {
            const geometry::Coordinate at{points.origin.second, points.origin.first};
            // A line needs two positions, so the one point is given twice, longitude first. The
            // trace is set but has no edges, which marks the walk as drawn, unlike a walk for
            // which no path was found.
            const geometry::Coordinate line[2] = {at, at};
            walk.geometry = line_bytes(line);
            walk.street = StreetTrace{};
        } else {
            draw(walk, walk_wkb_edges(network, points.origin_snap, points.destination_snap, points.origin,
                                      points.destination));
        }
    }
    JourneyRecord record;
    record.rides = 0;
    record.legs.push_back(std::move(walk));
    // The times are still zero here; setting them in one place applies the same end-of-clock check
    // to new and moved walks.
    return retimed_walk(std::move(record), departure, seconds);
}

JourneyRecord retimed_walk(JourneyRecord walk, std::uint32_t departure, std::uint32_t seconds) {
    // Checked before any time is written. A departure of 28800 with 600 seconds gives 29400 as
    // arrival of both the journey and its leg.
    const std::optional<std::uint32_t> arrival = arrival_sum(departure, seconds);
    require(arrival.has_value(), "a walking-only journey arriving past the end of the router clock");
    walk.departure = departure;
    walk.arrival = *arrival;
    // Each leg gets the whole journey's times, which is right only for a single walk; a journey
    // with rides would lose its own leg times.
    for (LegRecord& leg : walk.legs) {
        leg.departure = departure;
        leg.arrival = *arrival;
    }
    return walk;
}

}  // namespace tarnio::routes
