/*
 * Answers one multicriteria query between two stops or two points: check the arguments, build the
 * request, search, and turn the journeys into dicts. The stop query hands over to the coordinate
 * query when door_to_door_ends yields both coordinates, and that query then runs its own checks
 * again, being an entry point too. The coordinate query adds walks at both ends and weighs the
 * direct walk against the journeys found. The order of the checks decides which error a call with
 * several bad arguments gets.
 */
#include "frontiers/mc_routes.h"

#include <memory>

#include "binding/batched.h"
#include "binding/trip_factors.h"
#include "routes/journey_dicts.h"
#include "runtime/frontiers/mc_checks.h"
#include "runtime/network/installed_checks.h"
#include "runtime/frontiers/mc_route_search.h"
#include "runtime/frontiers/walk_alternative.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "runtime/routes/route_requests.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::McRouter;
using network::TransportNetwork;

// Slack 0.0 with no bans and no penalties is strict. Exclusions are left out on purpose of this
// test, so the resolve_mc_router calls add them separately.
bool relaxed(const McRouteArgs& args) {
    return args.slack > 0.0 || !args.banned_routes.empty() || !args.route_penalties.empty();
}

// The checks both queries open with: bucket, router text, slack, then the
// option cap.
void check_common(const McRouteArgs& args) {
    // The parsed router is dropped: the call serves as a check of the text, and the later tests
    // compare the text itself with "tbtr".
    frontiers::check_bucket(args.bucket);
    (void)options::parse_router(args.router);
    frontiers::check_slack(args.slack);
    frontiers::check_max_options(args.max_options);
}

// The checks both queries run after their own on the router's options: the
// exclusion masks (refused on "tbtr"), max_slower only with strict
// candidates (exclusions do not count), then the trip distances.
std::shared_ptr<const Exclusions> checked_exclusions(const TransportNetwork& net, const McRouteArgs& args) {
    // Null stands for no exclusions; the test below and the callers' own null tests rely on that.
    std::shared_ptr<const Exclusions> masks =
        network::exclusion_masks(net, args.exclude_routes, args.exclude_trips, args.exclude_stops);
    if (args.router == "tbtr" && masks) throw ValueError("route/trip/stop exclusions require router='raptor'");
    // Tests whether max_slower was given, not its value: max_slower=0 with slack 1.0 is refused,
    // while max_slower=0 with slack 0.0 and an excluded route passes.
    if (args.max_slower && relaxed(args)) throw ValueError("max_slower requires strict pareto candidates");
    (void)network::installed_trip_distances(net);
    return masks;
}

// The search of either query, without the interpreter lock, on a helper
// thread while the calling thread watches for Ctrl-C: the engines poll the
// call's stop flag between rounds, so an interrupt ends even a window of
// hours within about a second.
std::vector<Journey> searched(const TransportNetwork& net, McRouter router, const Transfers& transfers,
                              const std::vector<double>& factors, const Request& request, const McRouteArgs& args) {
    // Bans and penalties are folded into one vector here; the options carry no separate ban list.
    const std::vector<std::uint32_t> penalties =
        network::route_penalty_mask(net, args.banned_routes, args.route_penalties);
    frontiers::McRouteOptions options;
    options.window = args.window;
    options.bucket = args.bucket;
    options.slack = frontiers::slack_seconds(args.slack);
    options.max_options = args.max_options;
    options.route_penalties = penalties;
    options.max_slower = args.max_slower;
    // Dereferenced without a test, so checked_exclusions, which asks for the installed trip
    // distances, has to run before this.
    const geometry::TripGeometry& distances = *net.geometry;
    // The lambda captures by reference, so the options, the penalties and the caller's request
    // must stay alive and unchanged until the search has ended.
    return run_cancellable([&] {
        return frontiers::mc_route_search(router, net, transfers, distances, factors, args.date, request, options);
    });
}

// One excluded end is enough; a null mask excludes nothing.
bool excluded_endpoint(const std::shared_ptr<const Exclusions>& masks, StopIdx from, StopIdx to) {
    return masks && (masks->excludes_stop(from) || masks->excludes_stop(to));
}

// Both stop coordinates when the door-to-door branch applies: not "tbtr",
// no exclusions, the McULTRA set is the one these factors relax, and both
// stops have coordinates placed on the walking network.
std::optional<std::pair<RoutePoint, RoutePoint>> door_to_door_ends(const TransportNetwork& net, StopIdx from,
                                                                   StopIdx to, const McRouteArgs& args,
                                                                   bool has_masks,
                                                                   const std::vector<double>& factors) {
    // The sets are compared by address: getting net.transfers itself back means that no separate
    // set applies to these factors, and the plain stop search will do.
    if (args.router == "tbtr" || has_masks || &net.emissions_transfers(factors) == &net.transfers) return std::nullopt;
    if (!net.streets) return std::nullopt;
    const std::optional<graph::LatLon> origin = net.stop_coordinate(from);
    const std::optional<graph::LatLon> destination = net.stop_coordinate(to);
    if (!origin || !destination) return std::nullopt;
    // Only whether the stop can be placed matters here, so the snap itself is dropped. A failure
    // is no error: the query goes on as a stop-to-stop search.
    if (!net.streets->snap(origin->first, origin->second, args.max_snap_distance)) return std::nullopt;
    if (!net.streets->snap(destination->first, destination->second, args.max_snap_distance)) return std::nullopt;
    return std::pair(*origin, *destination);
}

}  // namespace

nb::list mc_route_stops(const TransportNetwork& net, const std::string& from_stop, const std::string& to_stop,
                        const McRouteArgs& args) {
    check_common(args);
    // Slack is tested before bans and penalties, so a "tbtr" call with slack 1.0 and a banned
    // route reports the slack. Past both tests, relaxed(args) is false for "tbtr".
    if (args.router == "tbtr" && args.slack > 0.0)
        throw ValueError("relaxed candidates (slack > 0) require router='raptor'");
    if (args.router == "tbtr" && (!args.banned_routes.empty() || !args.route_penalties.empty()))
        throw ValueError("route bans/penalties (diverse candidates) require router='raptor'");
    std::shared_ptr<const Exclusions> masks = checked_exclusions(net, args);
    const StopIdx from = net.resolve_stop(from_stop);
    const StopIdx to = net.resolve_stop(to_stop);
    const std::vector<double> factors = net.per_trip_values(args.factors);
    // An excluded endpoint gives an empty list, not an error, and ends the query before the
    // unpriced-trips warning and the search.
    if (excluded_endpoint(masks, from, to)) return nb::list();
    // Comes before the warning below because the coordinate query gives that warning itself; the
    // other order would warn twice.
    if (const auto ends = door_to_door_ends(net, from, to, args, masks != nullptr, factors))
        return mc_route_coordinates(net, ends->first, ends->second, args);
    warn_if_most_trips_unpriced(net, factors);

    // Has to precede the request, which moves `masks` away: tested afterwards, the pointer would
    // be null and the exclusions would not count.
    const McRouter router = net.resolve_mc_router(args.router, args.date, factors, relaxed(args) || masks);
    const std::uint32_t clock = options::parse_window_start(args.departure, args.window);
    // Each end is a single stop reached with a walk of 0 seconds, so no street time enters the
    // search.
    const Request request = dated_request(net, args.date, clock, {StopWalk{from, 0}}, {StopWalk{to, 0}},
                                          std::move(masks), args.max_transfers);
    const std::vector<Journey> journeys = searched(net, router, net.transfers, factors, request, args);
    nb::list result;
    for (const Journey& journey : journeys)
        result.append(journey_to_dict(net, journey, nullptr, nullptr, args.geometries, net.transfers));
    return result;
}

nb::list mc_route_coordinates(const TransportNetwork& net, RoutePoint origin, RoutePoint destination,
                              const McRouteArgs& args) {
    check_common(args);
    if (args.router == "tbtr" && relaxed(args))
        throw ValueError("route slacks, bans and penalties require router='raptor'");
    std::shared_ptr<const Exclusions> masks = checked_exclusions(net, args);
    const std::vector<double> factors = net.per_trip_values(args.factors);
    const PointWalks w = point_walks(net, origin, destination, args.walking_speed_kmph, args.max_walking_time,
                                     args.max_snap_distance);
    const points::WalkMaps walk_maps(w.origin_stops, w.destination_stops);
    warn_if_most_trips_unpriced(net, factors);
    const std::uint32_t clock = options::parse_window_start(args.departure, args.window);
    // Saved now because the next statement moves `masks` away, while the choice of router and of
    // transfers still depends on it.
    const bool has_masks = masks != nullptr;
    const Request request = point_request(net, args.date, clock, w, std::move(masks), args.max_transfers);
    const std::optional<routes::DirectWalk> walk = direct_walk(w, args.max_walking_time);
    const McRouter router = net.resolve_mc_router(args.router, args.date, factors, relaxed(args) || has_masks);
    // With exclusions the search keeps to the installed footpaths, whatever the factors. The same
    // set goes to journey_to_dict below, so that the transfer legs are described from the set the
    // search used.
    const Transfers& transfers = has_masks ? net.transfers : net.emissions_transfers(factors);
    const std::vector<Journey> journeys = searched(net, router, transfers, factors, request, args);

    // `kept` holds pointers, not copies, so `journeys` must stay untouched until the dicts are
    // built. The clock is passed only along with a direct walk.
    const std::vector<const Journey*> kept = routes::drop_walk_dominated(
        journeys, walk, walk ? std::optional(clock) : std::nullopt, false, false);
    nb::list result;
    // Judged on the full `journeys`, not on `kept`, so journeys dropped just above still count.
    // The walk is timed from the window's start: with clock 28800 and a walk of 900 seconds, it
    // arrives at 29700. When it stays, it is listed first.
    if (walk && frontiers::walk_kept(journeys, clock, walk->seconds, args.max_slower))
        result.append(journey_dict(
            routes::walk_journey_record(net, clock, walk->seconds, w.ends, args.geometries, walk->meters)));
    for (const Journey* journey : kept)
        result.append(journey_to_dict(net, *journey, &walk_maps, &w.ends, args.geometries, transfers));
    return result;
}

}  // namespace tarnio::binding
