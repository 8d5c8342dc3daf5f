/*
 * Prepares what a route search between two points needs. point_walks comes first: it checks the
 * walking speed, links both coordinates to stops and keeps their snaps. Its result then feeds
 * point_request, which builds the dated search request through dated_request, and direct_walk,
 * which looks for a walk with no ride at all.
 */
#include "routes/route_inputs.h"

#include "binding/query_warnings.h"
#include "runtime/network/services.h"
#include "streets/walking.h"

namespace tarnio::binding {

Request dated_request(const network::TransportNetwork& net, const std::string& date, std::uint32_t departure,
                      std::vector<StopWalk> access, std::vector<StopWalk> egress,
                      std::shared_ptr<const Exclusions> exclusions, std::uint8_t max_transfers) {
    Request request;
    request.access = std::move(access);
    request.egress = std::move(egress);
    request.services_today = network::active_services(net, date);
    // Trips of the day before can still be running after midnight: a stop time of 25:10 is 01:10
    // on the requested date.
    request.services_previous_day = network::active_services_previous(net, date);
    // Needs both service sets, so it follows the two lookups.
    warn_if_no_service(date, request.services_today, request.services_previous_day);
    request.exclusions = std::move(exclusions);
    request.departure = departure;
    request.max_transfers = max_transfers;
    return request;
}

PointWalks point_walks(const network::TransportNetwork& net, RoutePoint origin, RoutePoint destination,
                       double walking_speed_kmph, double max_walking_time, double max_snap_distance) {
    PointWalks w;
    // A plain pointer into the network, so the network must outlive the PointWalks.
    w.walking = &net.installed_streets();
    // The checked speed is used by both link calls below and later by direct_walk.
    w.speed = points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance);
    w.origin_stops = points::coordinate_links(*w.walking, "origin ", origin.first, origin.second, w.speed,
                                              max_walking_time, max_snap_distance);
    w.destination_stops = points::coordinate_links(*w.walking, "destination ", destination.first,
                                                   destination.second, w.speed, max_walking_time, max_snap_distance);
    // Both ends snapped inside coordinate_links, so these snaps exist.
    w.ends = routes::RoutePoints{origin, destination,
                                 *w.walking->snap(origin.first, origin.second, max_snap_distance),
                                 *w.walking->snap(destination.first, destination.second, max_snap_distance)};
    return w;
}

Request point_request(const network::TransportNetwork& net, const std::string& date, std::uint32_t departure,
                      const PointWalks& w, std::shared_ptr<const Exclusions> exclusions, std::uint8_t max_transfers) {
    Request request = dated_request(net, date, departure, points::request_offsets(w.origin_stops),
                                    points::request_offsets(w.destination_stops), std::move(exclusions),
                                    max_transfers);
    // A ride into a stop that the origin can also walk to stays a journey; walking the whole way
    // is left to direct_walk.
    request.access_arrives = false;
    return request;
}

std::optional<routes::DirectWalk> direct_walk(const PointWalks& w, double max_walking_time) {
    // Equal coordinates skip the graph and give zero seconds and metres, even when the point lies
    // off the street.
    if (w.ends.origin == w.ends.destination) return routes::DirectWalk{0, 0.0};
    // walk_to_snaps answers one cell per destination, so a single destination goes in as an array
    // of one and cell 0 is read.
    const std::optional<streets::Snap> destination[1] = {w.ends.destination_snap};
    const graph::WalkCell cell = graph::walk_to_snaps(*w.walking, w.ends.origin_snap, destination, w.speed, max_walking_time)[0];
    if (!cell) return std::nullopt;
    return routes::DirectWalk{cell->first, cell->second};
}

}  // namespace tarnio::binding
