// Multicriteria routes, the exhaustive Pareto oracle and the frontier
// matrices and tables: journeys over arrival and grams of CO2e (emissions
// compared in buckets of `bucket` grams by the searches). The checks run in
// a fixed order with the interpreter lock held; a single pair's search runs
// on the calling thread without it, the frontiers' per-origin searches on
// the process-wide pool, stoppable by Ctrl-C between origins.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "exhaustive/pareto_oracle.h"
#include "frontiers/frontier_methods.h"
#include "frontiers/mc_routes.h"
#include "routers/tbtr/day_timetable.h"
#include "routes/route_inputs.h"
#include "runtime/frontiers/mc_checks.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::TransportNetwork;

nb::list mc_route_between_stops(const SharedNetwork& net, const std::string& from_stop, const std::string& to_stop,
                                const std::string& date, const std::string& departure, const McFactors& factors,
                                std::optional<std::uint32_t> window, std::uint8_t max_transfers, double bucket,
                                const std::string& router, double walking_speed_kmph, double max_walking_time,
                                double max_snap_distance, bool geometries, double slack,
                                std::optional<std::uint64_t> max_options, const McNames& exclude_routes,
                                const McNames& exclude_trips, const McNames& exclude_stops,
                                const McNames& banned_routes, const McPenalties& route_penalties,
                                std::optional<std::uint32_t> max_slower) {
    const McRouteArgs args{date, departure, factors, window, max_transfers, bucket, router, walking_speed_kmph,
                           max_walking_time, max_snap_distance, geometries, slack, max_options, exclude_routes,
                           exclude_trips, exclude_stops, banned_routes, route_penalties, max_slower};
    return mc_route_stops(*net, from_stop, to_stop, args);
}

nb::list mc_route_between_coordinates(const SharedNetwork& net, RoutePoint origin, RoutePoint destination,
                                      const std::string& date, const std::string& departure,
                                      const McFactors& factors, std::optional<std::uint32_t> window,
                                      std::uint8_t max_transfers, double bucket, double walking_speed_kmph,
                                      double max_walking_time, double max_snap_distance, bool geometries,
                                      double slack, std::optional<std::uint64_t> max_options,
                                      const McNames& exclude_routes, const McNames& exclude_trips,
                                      const McNames& exclude_stops, const McNames& banned_routes,
                                      const McPenalties& route_penalties, std::optional<std::uint32_t> max_slower,
                                      const std::string& router) {
    const McRouteArgs args{date, departure, factors, window, max_transfers, bucket, router, walking_speed_kmph,
                           max_walking_time, max_snap_distance, geometries, slack, max_options, exclude_routes,
                           exclude_trips, exclude_stops, banned_routes, route_penalties, max_slower};
    return mc_route_coordinates(*net, origin, destination, args);
}

nb::list pareto_oracle(const SharedNetwork& net, const std::string& origin, const std::string& destination,
                       const std::string& date, const std::string& departure, const McFactors& factors,
                       std::uint8_t max_transfers) {
    const geometry::TripGeometry& distances = frontiers::installed_trip_distances(*net);
    const StopIdx from = net->resolve_stop(origin);
    const StopIdx to = net->resolve_stop(destination);
    const std::vector<double> trip_factors = net->per_trip_values(factors);
    const std::uint32_t clock = options::parse_time(departure);
    const std::vector<bool> today = network::active_services(*net, date);
    const std::vector<bool> previous_day = network::active_services_previous(*net, date);
    const std::vector<exhaustive::ParetoPoint> points = without_gil([&] {
        const tbtr::DayTimetable day(net->timetable(), today, previous_day);
        const StopWalk access[1] = {StopWalk{from, 0}};
        const StopWalk egress[1] = {StopWalk{to, 0}};
        return exhaustive::pareto_oracle(day, net->transfers, distances, trip_factors, clock, access, egress,
                                         max_transfers);
    });
    nb::list result;
    for (const exhaustive::ParetoPoint& point : points)
        result.append(nb::make_tuple(point.arrival, point.grams, point.rides));
    return result;
}

}  // namespace

void register_frontiers(NetworkClass& cls) {
    def_method<&mc_route_between_stops>(
        cls,
        "mc_route_between_stops($self, from_stop, to_stop, date, departure, factors, window=None, max_transfers=7, "
        "bucket=25.0, router=\"auto\", walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
        "geometries=True, slack=0.0, max_options=None, exclude_routes=..., exclude_trips=..., exclude_stops=..., "
        "banned_routes=..., route_penalties=..., max_slower=None)\n--\n\n"
        "Pareto journeys between two stops over arrival time and emissions.\n\n"
        "factors is a list of (trip_id, grams of CO2e per passenger-km); trips without a factor are never "
        "boarded. Emissions are compared in buckets of bucket grams; with window (seconds) every departure in "
        "[departure, departure + window) is profiled. router is \"auto\", \"raptor\" (McRAPTOR) or \"tbtr\" "
        "(McTBTR, which serves no slack, bans, penalties or exclusions; max_options does not change its answer). "
        "max_slower keeps only journeys arriving at most that many seconds after the fastest one. Returns journey "
        "dicts sorted by departure, arrival and rides. Under a whole-day McULTRA set built with these factors the "
        "route runs door-to-door between the stops' coordinates, and only then are the walking arguments used.");
    def_method<&mc_route_between_coordinates>(
        cls,
        "mc_route_between_coordinates($self, origin, destination, date, departure, factors, window=None, "
        "max_transfers=7, bucket=25.0, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
        "geometries=True, slack=0.0, max_options=None, exclude_routes=..., exclude_trips=..., exclude_stops=..., "
        "banned_routes=..., route_penalties=..., max_slower=None, router=\"auto\")\n--\n\n"
        "Pareto journeys door-to-door between two coordinates over arrival time and emissions.\n\n"
        "origin and destination are (lat, lon) tuples. The walk straight from origin to destination leads the "
        "list as a zero-emission journey with no rides when walking is possible; a transit journey no faster than "
        "that walk is dropped. Other arguments as in mc_route_between_stops.");
    def_method<&pareto_oracle>(
        cls,
        "pareto_oracle($self, origin, destination, date, departure, factors, max_transfers=7)\n--\n\n"
        "The exact Pareto set of arrival and emissions between two stops, by exhaustive search.\n\n"
        "Returns a list of (arrival_s, grams, rides) sorted by arrival, then grams, each with its fewest rides; "
        "grams are kept to the microgram and trips without a finite factor are never boarded. Meant for checking "
        "the multicriteria routers on sampled pairs: it is far slower than they are.");
}

}  // namespace tarnio::binding
