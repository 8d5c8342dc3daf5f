// Single routes and travel times between stops and points. Every method
// keeps the interpreter lock and runs its one search on the calling thread;
// the checks run in a fixed order before it. Door-to-door answers need a
// whole-day ULTRA set over the walking network; otherwise stops board where
// they stand and the installed footpaths carry the transfers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/methods.h"
#include "network/network_class.h"
#include "routers/raptor/matrices.h"
#include "routes/journey_dicts.h"
#include "routes/route_inputs.h"
#include "routes/route_methods.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "runtime/points/points.h"
#include "runtime/routes/route_requests.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::TransportNetwork;
using Names = std::vector<std::string>;
using Point = RoutePoint;

// Stop queries have no walked stops or point ends, so null stands for both, and the legs are built
// against net.transfers, the installed footpaths. An empty span gives an empty list.
nb::list journey_list(const TransportNetwork& net, std::span<const Journey> journeys, bool geometries) {
    nb::list list;
    for (const Journey& j : journeys) list.append(journey_to_dict(net, j, nullptr, nullptr, geometries, net.transfers));
    return list;
}

// Both stop coordinates, when the door-to-door branch of a stop query
// applies: a whole-day ULTRA set, no exclusions, not arrive-by, and both
// stops placed on the walking network.
std::optional<std::pair<Point, Point>> door_to_door_ends(const TransportNetwork& net, StopIdx from, StopIdx to,
                                                         bool has_exclusions, bool arrive_by,
                                                         double max_snap_distance) {
    // A failed test here is no error: nullopt sends the caller back to the plain search from stop
    // to stop.
    if (!net.ultra_transfers || arrive_by || has_exclusions || !routes::whole_day_ultra(net)) return std::nullopt;
    const std::optional<graph::LatLon> origin = net.stop_coordinate(from);
    const std::optional<graph::LatLon> destination = net.stop_coordinate(to);
    // The street network is tested before the snaps below dereference it. A stop without a
    // coordinate ends the attempt here too.
    if (!origin || !destination || !net.streets) return std::nullopt;
    // Both snaps serve as tests and their results are dropped. The coordinate query links the same
    // two points again under the same distance and raises ValueError for one that fails, so
    // testing first turns an unreachable stop into a fallback instead of an error.
    if (!net.streets->snap(origin->first, origin->second, max_snap_distance)) return std::nullopt;
    if (!net.streets->snap(destination->first, destination->second, max_snap_distance)) return std::nullopt;
    return std::pair(*origin, *destination);
}

// Links both points to the street network, searches for rides between their walked stops, then
// lets the direct walk compete with what was found. Forward and arrive-by searches fill the same
// journey list, and from there one path drops dominated journeys, orders the items and converts
// them.
nb::list route_between_coordinates(const SharedNetwork& net, Point origin, Point destination,
                                   const std::string& date, const std::string& departure,
                                   std::uint8_t max_transfers, std::optional<std::uint32_t> window,
                                   const Names& exclude_routes, const Names& exclude_trips,
                                   const Names& exclude_stops, double walking_speed_kmph, double max_walking_time,
                                   double max_snap_distance, bool geometries, bool arrive_by) {
    std::shared_ptr<const Exclusions> masks =
        network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    const PointWalks w =
        point_walks(*net, origin, destination, walking_speed_kmph, max_walking_time, max_snap_distance);
    const points::WalkMaps walk_maps(w.origin_stops, w.destination_stops);
    // With arrive_by the text is a deadline and not the start of a window, so the window is
    // withheld from this parse and goes to reverse_journeys instead.
    const std::uint32_t clock = options::parse_window_start(departure, arrive_by ? std::nullopt : window);
    // Must be read before the next statement moves the masks out. A moved-from shared_ptr is null,
    // so testing it later would let a query with exclusions run over the shortcut set.
    const bool has_masks = masks != nullptr;
    const Request request = point_request(*net, date, clock, w, std::move(masks), max_transfers);
    // Found before the search because the reverse search takes its duration as an input.
    const std::optional<routes::DirectWalk> walk = direct_walk(w, max_walking_time);

    std::vector<Journey> journeys;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> walk_only;
    // Names the table that the legs are described with at the end. It must be the one the forward
    // search ran over, so the branch that switches to the shortcuts switches this pointer as well;
    // the arrive-by branch leaves it on the footpaths.
    const Transfers* transfers = &net->transfers;
    if (arrive_by) {
        // The flag tells a walk of 0 s, which equal points have, from no walk at all; the seconds
        // alone would be 0 in both cases.
        reverse::search::RouteProfile profile =
            routes::reverse_journeys(*net, request, window, walk.has_value(), walk ? walk->seconds : 0);
        journeys = std::move(profile.journeys);
        walk_only = std::move(profile.walk_only);
    } else {
        // Exclusions keep the search on the installed footpaths. The dereference relies on
        // whole_day_ultra being true only when a shortcut set is present.
        if (!has_masks && routes::whole_day_ultra(*net)) transfers = &*net->ultra_transfers;
        // The choice depends on whether a window was given, not on its length: with one, the range
        // search covers the departures of the window; without one, a single search starts at the
        // request's departure.
        journeys = window ? Raptor::route_range(net->timetable(), *transfers, request, *window,
                                                net->day_timetable(request))
                          : Raptor().route(net->timetable(), *transfers, request, net->day_timetable(request));
    }
    // Stays empty when there is no direct walk, and routes::walk_departure may itself return none,
    // so a walk can exist without a departure.
    const std::optional<std::uint32_t> walk_departure =
        walk ? routes::walk_departure(walk->seconds, clock, arrive_by) : std::nullopt;

    // A forward window does not count: the two steps below are told of a window only when it
    // precedes a deadline.
    const bool arrive_by_window = arrive_by && window.has_value();
    // These are pointers into journeys, and the items built from them carry such pointers too.
    // That vector must stay unchanged until the loop below has converted the last item.
    const std::vector<const Journey*> kept =
        routes::drop_walk_dominated(journeys, walk, walk_departure, arrive_by_window, arrive_by);
    const std::vector<routes::RouteItem> items =
        routes::route_items(kept, walk_only, walk, walk_departure, arrive_by_window, arrive_by);
    nb::list result;
    // The direct walk is drawn once; each walk-only journey is it, retimed.
    std::optional<routes::JourneyRecord> drawn_walk;
    // The items already stand in result order, so the loop only converts: a pointer is a journey
    // with rides to describe, the other alternative is a walk with its own departure and duration.
    for (const routes::RouteItem& item : items) {
        if (const auto* journey = std::get_if<const Journey*>(&item)) {
            result.append(journey_to_dict(*net, **journey, &walk_maps, &w.ends, geometries, *transfers));
        } else {
            const routes::WalkOnly& only = std::get<routes::WalkOnly>(item);
            // Drawn at the first walk-only item, so a result without one never pays for the
            // geometry. Reading walk->meters requires a direct walk, which makes a walk-only item
            // valid only when there is one. For 600 s walks leaving at 28800 and 29100, the path
            // is drawn once and retimed for each.
            if (!drawn_walk)
                drawn_walk = routes::walk_journey_record(*net, only.departure, only.seconds, w.ends, geometries,
                                                         walk->meters);
            result.append(journey_dict(routes::retimed_walk(*drawn_walk, only.departure, only.seconds)));
        }
    }
    return result;
}

// Resolves both stops and the exclusions, then takes one of three ways: the coordinate query when
// door_to_door_ends yields both ends, the reverse search for a deadline, or the forward search
// from stop to stop.
nb::list route_between_stops(const SharedNetwork& net, const std::string& from_stop, const std::string& to_stop,
                             const std::string& date, const std::string& departure, std::uint8_t max_transfers,
                             std::optional<std::uint32_t> window, const Names& exclude_routes,
                             const Names& exclude_trips, const Names& exclude_stops, double walking_speed_kmph,
                             double max_walking_time, double max_snap_distance, bool geometries, bool arrive_by) {
    const StopIdx from = net->resolve_stop(from_stop);
    const StopIdx to = net->resolve_stop(to_stop);
    std::shared_ptr<const Exclusions> masks =
        network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    // An excluded end yields an empty list, not an error, and does so before the departure and the
    // date are read.
    if (masks && (masks->excludes_stop(from) || masks->excludes_stop(to))) return nb::list();
    if (const auto ends = door_to_door_ends(*net, from, to, masks != nullptr, arrive_by, max_snap_distance)) {
        // Reaching this call means that no masks were built and arrive_by is false, hence the
        // literal false at the end. The window is still passed on, so a profile can run door to
        // door as well.
        return route_between_coordinates(net, ends->first, ends->second, date, departure, max_transfers, window,
                                         exclude_routes, exclude_trips, exclude_stops, walking_speed_kmph,
                                         max_walking_time, max_snap_distance, geometries, false);
    }
    const std::uint32_t clock = options::parse_window_start(departure, arrive_by ? std::nullopt : window);
    // Walks of 0 s put the traveller at the stop itself at both ends, so the walking arguments
    // have no part in this search.
    const Request request =
        dated_request(*net, date, clock, {StopWalk{from, 0}}, {StopWalk{to, 0}}, std::move(masks), max_transfers);
    // No direct walk competes between two stops, hence false and 0; only the journeys of the
    // profile are returned and its walk-only part is left aside.
    if (arrive_by) return journey_list(*net, routes::reverse_journeys(*net, request, window, false, 0).journeys, geometries);
    return journey_list(*net, routes::route_request(*net, request, window), geometries);
}

// The forward door-to-door fold from the location `origin`: every stop's
// arrival becomes the best walk to its own location from the arrivals of
// the search (its rides: the request's access walks arrive nowhere, and a
// shortcut is a walk between two rides, never the start of the last walk)
// or the direct walk from `origin`, as the point matrices count it; a stop
// without a location keeps its ride or its access walk. The egress table is
// the network's cached one; when it is not yet cached, the stop links run on
// the process-wide pool, as the fold does, while the caller holds the
// interpreter lock; nothing the pool's tasks do touches Python.
void fold_to_locations(const TransportNetwork& net, std::vector<std::optional<std::uint32_t>>& arrivals,
                       const Request& request, graph::LatLon origin, double speed, double max_walking_time,
                       double max_snap_distance) {
    // The table is held in a local so that it stays alive until the fold has read it. The speed
    // must already be validated, since it is used here as given.
    const points::SharedFinalEgress egress = net.cached_final_egress(speed, max_walking_time, max_snap_distance);
    const std::vector<points::PositionCell> direct = net.cached_stop_locations(max_snap_distance)
                                                         ->walks_from(net.installed_streets(), origin, speed,
                                                                      max_walking_time);
    // The departure is needed to time the direct walks. Leaving at 28800, a ride that reaches stop
    // A at 30000 and a 120 s walk from A to B give B 30120, which beats a direct walk of 1500 s
    // arriving at 30300.
    TransportNetwork::fold_final_transfers_on_pool(arrivals, *egress, request.access, direct, request.departure);
}

// The walks from a stop's own coordinate: the final egress table links
// every stop coordinate with the same walking values, so the stop's row
// there is exactly these walks; the coordinate is linked anew only when the
// table holds none for it.
std::vector<StopWalk> stop_access(const TransportNetwork& net, StopIdx stop, graph::LatLon at, double speed,
                                  double max_walking_time, double max_snap_distance) {
    const points::SharedFinalEgress egress = net.cached_final_egress(speed, max_walking_time, max_snap_distance);
    // The test is whether the row is present, so a present row without walks is returned as an
    // empty list and not linked again.
    if (const auto& walks = (*egress)[stop.index()]) return *walks;
    return points::request_offsets(points::coordinate_links(net.installed_streets(), "origin ", at.first, at.second,
                                                            speed, max_walking_time, max_snap_distance));
}

// Answers in one of three ways: a reverse search towards the stop for a deadline, a door-to-door
// search followed by the fold, or a plain search over the footpaths starting at the stop.
nb::dict travel_times_from_stop(const SharedNetwork& net, const std::string& from_stop, const std::string& date,
                                const std::string& departure, std::uint8_t max_transfers,
                                const Names& exclude_routes, const Names& exclude_trips, const Names& exclude_stops,
                                double walking_speed_kmph, double max_walking_time, double max_snap_distance,
                                bool arrive_by) {
    const StopIdx stop = net->resolve_stop(from_stop);
    const std::uint32_t clock = options::parse_time(departure);
    std::shared_ptr<const Exclusions> masks =
        network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    if (arrive_by) {
        // For a deadline the stop is the destination, so it fills the egress side and the access
        // side stays empty. The list is copied into the request, not moved, because reverse_times
        // reads it again.
        const std::vector<StopWalk> target{StopWalk{stop, 0}};
        const Request request = dated_request(*net, date, clock, {}, target, std::move(masks), max_transfers);
        return stop_times_dict(*net, routes::reverse_times(*net, request, target));
    }
    const std::optional<graph::LatLon> at = net->stop_coordinate(stop);
    // The order matters: streets and the coordinate are tested before the snap dereferences them.
    // Only the origin has to snap, since the fold copes with other stops that have no location.
    const bool door_to_door = net->ultra_transfers && !masks && routes::whole_day_ultra(*net) && net->streets &&
                              at && net->streets->snap(at->first, at->second, max_snap_distance);
    if (door_to_door) {
        // Checked in this branch alone because the other two never use the walking values.
        const double speed = points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance);
        Request request = dated_request(*net, date, clock, {}, {}, nullptr, max_transfers);
        request.access = stop_access(*net, stop, *at, speed, max_walking_time, max_snap_distance);
        // The access walks may board but must not count as arrivals. Otherwise the fold could add
        // its last walk to a stop reached on foot, joining two walks where one direct walk is
        // meant.
        request.access_arrives = false;
        std::vector<std::optional<std::uint32_t>> arrivals =
            Raptor::egress_arrivals(net->timetable(), *net->ultra_transfers, request, net->day_timetable(request));
        fold_to_locations(*net, arrivals, request, *at, speed, max_walking_time, max_snap_distance);
        return arrivals_dict(*net, arrivals, clock);
    }
    // The fallback starts at the stop with a 0 s walk and carries the exclusions, which the branch
    // above never has.
    const Request request = dated_request(*net, date, clock, {StopWalk{stop, 0}}, {}, std::move(masks), max_transfers);
    return arrivals_dict(
        *net, Raptor::one_to_all(net->timetable(), net->transfers, request, net->day_timetable(request)), clock);
}

nb::dict travel_times_from_coordinate(const SharedNetwork& net, Point origin, const std::string& date,
                                      const std::string& departure, std::uint8_t max_transfers,
                                      const Names& exclude_routes, const Names& exclude_trips,
                                      const Names& exclude_stops, double walking_speed_kmph,
                                      double max_walking_time, double max_snap_distance, bool arrive_by) {
    const graph::StreetNetwork& walking = net->installed_streets();
    const double speed = points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance);
    // Linked before the departure is parsed and the exclusions are resolved, so a point that
    // cannot be linked is reported ahead of a bad time or name.
    const std::vector<StopWalk> walks = points::request_offsets(points::coordinate_links(
        walking, "origin ", origin.first, origin.second, speed, max_walking_time, max_snap_distance));
    const std::uint32_t clock = options::parse_time(departure);
    std::shared_ptr<const Exclusions> masks =
        network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    // The same walks serve in the other direction here: they lead from the stops to the
    // coordinate, so they go in as egress and are handed to reverse_times too.
    if (arrive_by) {
        const Request request = dated_request(*net, date, clock, {}, walks, std::move(masks), max_transfers);
        return stop_times_dict(*net, routes::reverse_times(*net, request, walks));
    }
    // Settled while masks still holds its value, as the request below takes it over.
    const bool over_ultra = !masks && routes::whole_day_ultra(*net);
    Request request = dated_request(*net, date, clock, walks, {}, std::move(masks), max_transfers);
    // Door to door, the walks reach stop locations in the fold alone.
    request.access_arrives = !over_ultra;
    // Over the footpaths the access walks count as arrivals: a stop 300 s away on foot, with a
    // departure at 28800, is reached by 29100 without any ride.
    std::vector<std::optional<std::uint32_t>> arrivals =
        over_ultra ? Raptor::egress_arrivals(net->timetable(), *net->ultra_transfers, request,
                                             net->day_timetable(request))
                   : Raptor::one_to_all(net->timetable(), net->transfers, request, net->day_timetable(request));
    // The footpath search already gives arrivals at the stops, so only the shortcut search needs
    // the last walk added.
    if (over_ultra)
        fold_to_locations(*net, arrivals, request, origin, speed, max_walking_time, max_snap_distance);
    return arrivals_dict(*net, arrivals, clock);
}

}  // namespace

// In each text, the part ahead of the -- line is the signature that CPython exposes to inspect.
// Its parameters follow the order of the C++ function, with $self for net. The functions declare
// no defaults of their own, so a change to a parameter must be made in both places.
void register_routes(NetworkClass& cls) {
    def_method<&route_between_stops>(
        cls,
        "route_between_stops($self, from_stop, to_stop, date, departure, max_transfers=7, window=None, "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0, geometries=True, arrive_by=False)\n--\n\n"
        "Route between two transit stops for a single departure.\n\n"
        "Returns the journeys as a list of dicts with departure_s, arrival_s, rides and legs. With window "
        "(seconds) every departure in [departure, departure + window) is profiled; with arrive_by, departure is "
        "the arrival deadline. Under a whole-day ULTRA shortcut set the route runs door-to-door between the two "
        "stops' coordinates, and only then are the walking arguments used.");
    def_method<&route_between_coordinates>(
        cls,
        "route_between_coordinates($self, origin, destination, date, departure, max_transfers=7, window=None, "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0, geometries=True, arrive_by=False)\n--\n\n"
        "Route door-to-door between two coordinates for a single departure.\n\n"
        "origin and destination are (lat, lon) tuples. Walking access and egress run over the walking street "
        "network; the walk straight from origin to destination competes as a journey with no rides.");
    def_method<&travel_times_from_stop>(
        cls,
        "travel_times_from_stop($self, from_stop, date, departure, max_transfers=7, exclude_routes=..., "
        "exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0, arrive_by=False)\n--\n\n"
        "Earliest arrival at every reachable stop for a single departure.\n\n"
        "Returns a dict of stop_id to seconds. With arrive_by, departure is the deadline and the values are the "
        "travel times from each stop to from_stop.");
    def_method<&travel_times_from_coordinate>(
        cls,
        "travel_times_from_coordinate($self, origin, date, departure, max_transfers=7, exclude_routes=..., "
        "exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0, arrive_by=False)\n--\n\n"
        "Earliest arrival at every reachable stop from a coordinate.\n\n"
        "origin is a (lat, lon) tuple. Returns a dict of stop_id to seconds. With arrive_by, departure is the "
        "deadline and the values are the travel times from each stop to the coordinate.");
    // Adds the caller-built access and egress methods to the same class, so registering the routes
    // block takes one call.
    register_access_routes(cls);
}

}  // namespace tarnio::binding
