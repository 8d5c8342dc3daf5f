// Multicriteria routes, the exhaustive Pareto oracle and the frontier
// matrices and tables: journeys over arrival and grams of CO2e (emissions
// compared in buckets of `bucket` grams by the searches). The checks run in
// a fixed order with the interpreter lock held; a single pair's search runs
// without it on a helper thread, stoppable by Ctrl-C between the engine's
// rounds, the frontiers' per-origin searches on the process-wide pool,
// stoppable between origins.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "exhaustive/pareto_oracle.h"
#include "frontiers/frontier_methods.h"
#include "frontiers/frontier_results.h"
#include "frontiers/mc_routes.h"
#include "routers/tbtr/day_timetable.h"
#include "routes/route_inputs.h"
#include "runtime/frontiers/frontier_matrix.h"
#include "runtime/frontiers/mc_checks.h"
#include "runtime/network/installed_checks.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "runtime/points/points.h"
#include "runtime/time_matrices/request_basis.h"
#include "support/errors.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::TransportNetwork;

// Packs its arguments into the same McRouteArgs that the coordinate method uses, so everything
// after the two endpoints is handled in one shape for both kinds of call.
nb::list mc_route_between_stops(const SharedNetwork& net, const std::string& from_stop, const std::string& to_stop,
                                const std::string& date, const std::string& departure, const McFactors& factors,
                                std::optional<std::uint32_t> window, std::uint8_t max_transfers, double bucket,
                                const std::string& router, double walking_speed_kmph, double max_walking_time,
                                double max_snap_distance, bool geometries, double slack,
                                std::optional<std::uint64_t> max_options, const McNames& exclude_routes,
                                const McNames& exclude_trips, const McNames& exclude_stops,
                                const McNames& banned_routes, const McPenalties& route_penalties,
                                std::optional<std::uint32_t> max_slower) {
    // The fields are filled by position. Neighbours such as the three walking doubles, or the
    // three exclusion lists and banned_routes, share a type, so swapping two of them would still
    // compile and silently change the search.
    const McRouteArgs args{date, departure, factors, window, max_transfers, bucket, router, walking_speed_kmph,
                           max_walking_time, max_snap_distance, geometries, slack, max_options, exclude_routes,
                           exclude_trips, exclude_stops, banned_routes, route_penalties, max_slower};
    return mc_route_stops(*net, from_stop, to_stop, args);
}

// Takes router as its last parameter, unlike the stop method, so positional calls cannot be
// carried over from one method to the other.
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
    // The order follows McRouteArgs, not this parameter list: router arrives last but goes in
    // seventh place, right after bucket.
    const McRouteArgs args{date, departure, factors, window, max_transfers, bucket, router, walking_speed_kmph,
                           max_walking_time, max_snap_distance, geometries, slack, max_options, exclude_routes,
                           exclude_trips, exclude_stops, banned_routes, route_penalties, max_slower};
    return mc_route_coordinates(*net, origin, destination, args);
}

// Searches from one departure instant rather than over a window, with a single origin and a single
// destination. All name lookups and parsing happen before the search starts, so argument errors
// are raised without starting it.
nb::list pareto_oracle(const SharedNetwork& net, const std::string& origin, const std::string& destination,
                       const std::string& date, const std::string& departure, const McFactors& factors,
                       std::uint8_t max_transfers) {
    // Comes before the stop lookups, so an error about trip distances is reported ahead of an
    // unknown stop.
    const geometry::TripGeometry& distances = network::installed_trip_distances(*net);
    const StopIdx from = net->resolve_stop(origin);
    const StopIdx to = net->resolve_stop(destination);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    // With no window to fit in, the plain time parser is enough here; the frontier methods use
    // parse_window_start instead.
    const std::uint32_t clock = options::parse_time(departure);
    // Two service masks are needed because a trip of the previous service day can run past
    // midnight and still be boarded on this date. With today's mask alone, such night trips would
    // be missing from the answer.
    const std::vector<bool> today = network::active_services(*net, date);
    const std::vector<bool> previous_day = network::active_services_previous(*net, date);
    // The search reads the masks, factors and distances by reference from this frame, so they are
    // all prepared first and must stay unchanged until the run returns.
    const std::vector<exhaustive::ParetoPoint> points = run_cancellable([&] {
        // Built inside the lambda so that this work, too, happens without the interpreter lock.
        const tbtr::DayTimetable day(net->timetable(), today, previous_day);
        // Access and egress are each a single stop with a walk of 0, so the search starts at the
        // origin stop at exactly the given clock time and adds nothing after reaching the
        // destination stop.
        const StopWalk access[1] = {StopWalk{from, 0}};
        const StopWalk egress[1] = {StopWalk{to, 0}};
        // Uses the network's own transfers, not a set chosen by the factors as the point frontiers
        // may do.
        return exhaustive::pareto_oracle(day, net->transfers, distances, trip_factors, clock, access, egress,
                                         max_transfers);
    });
    // Tuples are made only after the search has returned, as creating Python objects needs the
    // interpreter lock. The order of the points is kept as the oracle gave it, and no points gives
    // an empty list.
    nb::list result;
    for (const exhaustive::ParetoPoint& point : points)
        result.append(nb::make_tuple(point.arrival, point.grams, point.rides));
    return result;
}


using Points = std::vector<std::pair<double, double>>;

// The checks every frontier method opens with: bucket, router text, window,
// trip distances, and leg geometries when the result draws them.
const geometry::TripGeometry& opening_checks(const TransportNetwork& net, double bucket, const std::string& router,
                                             std::uint32_t window, bool geometries) {
    // The parsed router is thrown away: this step only rejects bad text early, before any stop or
    // point is looked at. The engine itself is picked later in frontier_frame, which needs the
    // factors and exclusions for that.
    frontiers::check_bucket(bucket);
    (void)options::parse_router(router);
    frontiers::check_window(window);
    // The reference is passed on to the caller and ends up as a pointer in the FrontierSearch, so
    // the distances must stay in place for the whole run.
    const geometry::TripGeometry& distances = network::installed_trip_distances(net);
    // The table methods pass false here, since their columns carry no shapes; the matrix methods
    // pass on the caller's flag.
    network::require_leg_geometries(net, geometries);
    return distances;
}

// What a frontier call resolves after its stops or points, in this order:
// the factor vector, the exclusions, the engine, the departure (its window
// within the router clock), then the services of the date and the day
// before.
struct FrontierFrame {
    // FrontierSearch points at this vector rather than copying it, so the frame must outlive the
    // search and the vector must not be moved or resized while it runs.
    std::vector<double> factors;
    // Holds what is the same for every origin: the exclusions, the active services and the
    // transfer limit.
    time_matrices::RequestBasis basis;
    // The initial value is never used for a search, as frontier_frame overwrites it with the
    // resolved engine.
    network::McRouter router = network::McRouter::Raptor;
    std::uint32_t departure = 0;
};

// Fills the frame step by step, where later steps read earlier ones: the engine choice needs both
// the factors and the knowledge of whether anything is excluded. Stop and point calls share it, so
// both report errors in the same order from here on.
FrontierFrame frontier_frame(const TransportNetwork& net, const McFactors& factors, const McNames& exclude_routes,
                             const McNames& exclude_trips, const McNames& exclude_stops, const std::string& router,
                             const std::string& date, const std::string& departure, std::uint32_t window,
                             std::uint8_t max_transfers) {
    FrontierFrame frame;
    // Must come before the engine is resolved, which takes this vector as an input.
    frame.factors = priced_trip_factors(net, factors);
    frame.basis.exclusions = network::exclusion_masks(net, exclude_routes, exclude_trips, exclude_stops);
    // A null mask pointer means that nothing is excluded. The same pointer is tested again in
    // run_point_search to choose the transfers.
    const bool excluded = frame.basis.exclusions != nullptr;
    // Only an explicit "tbtr" is refused. For example, router="tbtr" with one excluded route
    // throws here, before the departure text is even parsed, while "auto" with the same route goes
    // on and leaves the choice to resolve_mc_router, which is told about the exclusion.
    if (router == "tbtr" && excluded) throw ValueError("route/trip/stop exclusions require router='raptor'");
    frame.router = net.resolve_mc_router(router, date, frame.factors, excluded);
    // Takes the window along with the text, since the last departure of the window has to fit the
    // router clock as well as the first.
    frame.departure = options::parse_window_start(departure, window);
    // Sets the services in the basis that the requests are later built from; without this step the
    // basis would carry no information about the date.
    set_services(frame.basis, net, date);
    // The transfer limit travels in the basis, not in FrontierSearch, so it reaches the engine by
    // way of the requests.
    frame.basis.max_transfers = max_transfers;
    return frame;
}

// Transfers, distances and factors are stored as pointers. The caller must keep all three alive
// until the search is done, and must pass a named frame: a temporary one would leave the factors
// pointer dangling.
frontiers::FrontierSearch frontier_search(const FrontierFrame& frame, const Transfers& transfers,
                                          const geometry::TripGeometry& distances, const std::string& date,
                                          std::uint32_t window, double bucket,
                                          std::optional<std::uint32_t> max_slower) {
    return frontiers::FrontierSearch{frame.router, &transfers, &distances, &frame.factors, date, window, bucket,
                                     max_slower};
}

// The stop calls' checks in their order, then `body(search, requests,
// destinations)` watched for Ctrl-C with the interpreter lock released.
template <class Body>
auto run_stop_search(const TransportNetwork& net, const McNames& from_stops, const McNames& to_stops,
                     const std::string& date, const std::string& departure, const McFactors& factors,
                     std::uint32_t window, std::uint8_t max_transfers, double bucket, bool geometries,
                     const McNames& exclude_routes, const McNames& exclude_trips, const McNames& exclude_stops,
                     std::optional<std::uint32_t> max_slower, const std::string& router, Body&& body) {
    // The opening checks run before any stop is resolved, so a bad bucket or window is reported
    // even when the stop lists are wrong too.
    const geometry::TripGeometry& distances = opening_checks(net, bucket, router, window, geometries);
    // Origins are resolved before destinations, so if both lists hold an unknown stop, the one in
    // from_stops is reported.
    const std::vector<StopIdx> origins = net.resolve_stops(from_stops);
    const std::vector<StopIdx> destinations = net.resolve_stops(to_stops);
    const FrontierFrame frame = frontier_frame(net, factors, exclude_routes, exclude_trips, exclude_stops, router,
                                               date, departure, window, max_transfers);
    // The requests combine the resolved stops with the parsed departure and the shared basis, so
    // the frame must be complete by now. They are built while the lock is still held, and the pool
    // only reads them.
    const std::vector<Request> requests = time_matrices::origin_stop_requests(origins, frame.departure, frame.basis);
    // Stop calls always search on the network's own transfers; the set chosen by factors is for
    // the point calls.
    const frontiers::FrontierSearch search =
        frontier_search(frame, net.transfers, distances, date, window, bucket, max_slower);
    // The spans only view the local vectors above, so the body must return data that owns its
    // contents. A result that kept one of these spans would dangle as soon as this function
    // returns.
    return run_cancellable([&] { return body(search, std::span<const Request>(requests),
                                             std::span<const StopIdx>(destinations)); });
}

// The search gives plain C++ journeys first and the nested Python lists are made from them
// afterwards, so the whole result is held in memory twice for a while.
nb::list mc_frontier_matrix(const SharedNetwork& net, const McNames& from_stops, const McNames& to_stops,
                            const std::string& date, const std::string& departure, const McFactors& factors,
                            std::uint32_t window, std::uint8_t max_transfers, double bucket, bool geometries,
                            const McNames& exclude_routes, const McNames& exclude_trips, const McNames& exclude_stops,
                            std::optional<std::uint32_t> max_slower, const std::string& router) {
    const frontiers::FrontierJourneys journeys = run_stop_search(
        *net, from_stops, to_stops, date, departure, factors, window, max_transfers, bucket, geometries,
        exclude_routes, exclude_trips, exclude_stops, max_slower, router,
        [&](const frontiers::FrontierSearch& search, std::span<const Request> requests,
            std::span<const StopIdx> destinations) {
            // Runs without the interpreter lock, so code added here must not create or read Python
            // objects.
            return frontiers::stop_frontier_journeys(*net, search, requests, destinations);
        });
    // The geometries flag is the same one that the opening checks saw, so shapes are drawn only
    // after their presence has been required.
    return stop_frontier_matrix(*net, journeys, geometries);
}

// Takes the same path as the matrix method up to the search, then keeps flat columns in place of
// journeys, which avoids a Python dict for each journey.
nb::dict mc_frontier_table(const SharedNetwork& net, const McNames& from_stops, const McNames& to_stops,
                           const std::string& date, const std::string& departure, const McFactors& factors,
                           std::uint32_t window, std::uint8_t max_transfers, double bucket,
                           const McNames& exclude_routes, const McNames& exclude_trips, const McNames& exclude_stops,
                           std::optional<std::uint32_t> max_slower, const std::string& router) {
    // The false in this call stands for geometries, which this method does not offer. The columns
    // are left non-const so that they can be moved out below.
    frontiers::FrontierColumns columns = run_stop_search(
        *net, from_stops, to_stops, date, departure, factors, window, max_transfers, bucket, false, exclude_routes,
        exclude_trips, exclude_stops, max_slower, router,
        [&](const frontiers::FrontierSearch& search, std::span<const Request> requests,
            std::span<const StopIdx> destinations) {
            return frontiers::stop_frontier_table(*net, search, requests, destinations);
        });
    // Moving hands the column storage on without a copy, so columns must not be read after this
    // line.
    return frontier_columns_dict(std::move(columns));
}

// The point frontiers: the body's output and what the results read.
struct PointRun {
    // The searched rows before they become Python objects; the matrix method moves them out when
    // it builds its result.
    frontiers::PointFrontiers body;
    const geometry::TripGeometry* distances = nullptr;
    // Read after run_point_search has returned, so it must point at transfers that outlive that
    // function's locals.
    const Transfers* transfers = nullptr;
    std::vector<double> factors;
    // The parsed departure, kept because the frame it came from is gone once the search returns
    // and the result still needs it.
    std::uint32_t departure = 0;
};

// The point calls' checks in their order, then `body(search, walking,
// frame)` watched for Ctrl-C with the interpreter lock released.
template <class Body>
auto run_point_search(const TransportNetwork& net, const Points& origins, const Points& destinations,
                      const std::string& date, const std::string& departure, const McFactors& factors,
                      std::uint32_t window, std::uint8_t max_transfers, double bucket, double walking_speed_kmph,
                      double max_walking_time, double max_snap_distance, bool geometries,
                      const McNames& exclude_routes, const McNames& exclude_trips, const McNames& exclude_stops,
                      std::optional<std::uint32_t> max_slower, const std::string& router, Body&& body) {
    // A bad bucket, router or window is reported before anything about streets, walking or
    // coordinates.
    const geometry::TripGeometry& distances = opening_checks(net, bucket, router, window, geometries);
    // Braced initialisers are evaluated from left to right, so the street network is fetched
    // before the walking values are validated. The speed is checked together with the two limits
    // because they work together: at 3.6 km/h, which is 1 m/s, a limit of 7200 s allows a walk of
    // 7200 m.
    const frontiers::PointWalking walking{
        &net.installed_streets(),
        points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance), max_walking_time,
        max_snap_distance};
    // Both point lists are checked before the frame is built, so a bad coordinate is reported
    // ahead of a bad factor, exclusion or date.
    options::validate_points(origins);
    options::validate_points(destinations);
    // Not const, unlike in run_stop_search, because the body receives it by mutable reference and
    // may move the factors out when it has finished.
    FrontierFrame frame = frontier_frame(net, factors, exclude_routes, exclude_trips, exclude_stops, router, date,
                                         departure, window, max_transfers);
    // With any exclusion in force the network's own transfers are used; otherwise the network
    // supplies the set that goes with these factors. The choice depends on the exclusions alone,
    // not on the engine, and it needs the frame's masks and factors to be filled in already.
    const Transfers& transfers = frame.basis.exclusions ? net.transfers : net.emissions_transfers(frame.factors);
    const frontiers::FrontierSearch search =
        frontier_search(frame, transfers, distances, date, window, bucket, max_slower);
    // The search holds pointers into frame and to transfers, and the body gets references to
    // locals, so nothing of either may be kept past this call.
    return run_cancellable([&] { return body(search, walking, frame); });
}

// Runs the search for the matrix method and keeps, next to the rows, the values from the frame and
// search that would otherwise vanish when run_point_search returns.
PointRun point_frontiers(const TransportNetwork& net, const Points& origins, const Points& destinations,
                         const std::string& date, const std::string& departure, const McFactors& factors,
                         std::uint32_t window, std::uint8_t max_transfers, double bucket, double walking_speed_kmph,
                         double max_walking_time, double max_snap_distance, bool geometries,
                         const McNames& exclude_routes, const McNames& exclude_trips, const McNames& exclude_stops,
                         std::optional<std::uint32_t> max_slower, const std::string& router) {
    return run_point_search(
        net, origins, destinations, date, departure, factors, window, max_transfers, bucket, walking_speed_kmph,
        max_walking_time, max_snap_distance, geometries, exclude_routes, exclude_trips, exclude_stops, max_slower,
        router,
        [&](const frontiers::FrontierSearch& search, const frontiers::PointWalking& walking, FrontierFrame& frame) {
            // The rows are finished before the result is put together on the next line, which
            // empties part of the frame.
            frontiers::PointFrontiers body = frontiers::point_frontier_rows(net, search, walking, origins,
                                                                            destinations, frame.basis, frame.departure);
            // The search still points at frame.factors, so they are moved only now that no search
            // will read them again. Taking the departure afterwards is fine, since moving the
            // vector leaves the other fields as they were.
            return PointRun{std::move(body), search.geometry, search.transfers, std::move(frame.factors),
                            frame.departure};
        });
}

nb::dict mc_frontier_matrix_from_points(const SharedNetwork& net, const Points& origins, const Points& destinations,
                                        const std::string& date, const std::string& departure,
                                        const McFactors& factors, std::uint32_t window, std::uint8_t max_transfers,
                                        double bucket, double walking_speed_kmph, double max_walking_time,
                                        double max_snap_distance, bool geometries, const McNames& exclude_routes,
                                        const McNames& exclude_trips, const McNames& exclude_stops,
                                        std::optional<std::uint32_t> max_slower, const std::string& router) {
    // The arguments are passed by position through two layers with the same order, so a new
    // parameter has to go in the same place in each.
    PointRun run = point_frontiers(*net, origins, destinations, date, departure, factors, window, max_transfers,
                                   bucket, walking_speed_kmph, max_walking_time, max_snap_distance, geometries,
                                   exclude_routes, exclude_trips, exclude_stops, max_slower, router);
    // Uses the parsed departure from the run, not the text the caller gave, so the direct walk is
    // timed from the same start as the search.
    const PointCells cells{*net, origins, destinations, run.departure, max_slower, max_snap_distance};
    // Passes the very transfers that the search used: the rows were found with them, and turning
    // rows into journeys with another set could describe different walks.
    return point_frontier_matrix(cells, std::move(run.body), *run.transfers, geometries);
}

// Calls run_point_search directly instead of going through point_frontiers, because that helper
// holds the rows of all origins at once.
nb::dict mc_frontier_table_from_points(const SharedNetwork& net, const Points& origins, const Points& destinations,
                                       const std::string& date, const std::string& departure,
                                       const McFactors& factors, std::uint32_t window, std::uint8_t max_transfers,
                                       double bucket, double walking_speed_kmph, double max_walking_time,
                                       double max_snap_distance, const McNames& exclude_routes,
                                       const McNames& exclude_trips, const McNames& exclude_stops,
                                       std::optional<std::uint32_t> max_slower, const std::string& router) {
    // Streamed: the origins are searched a chunk at a time and only the
    // table's rows are kept.
    frontiers::PointTable table = run_point_search(
        *net, origins, destinations, date, departure, factors, window, max_transfers, bucket, walking_speed_kmph,
        max_walking_time, max_snap_distance, false, exclude_routes, exclude_trips, exclude_stops, max_slower, router,
        [&](const frontiers::FrontierSearch& search, const frontiers::PointWalking& walking, FrontierFrame& frame) {
            // The cells are needed inside the run here, as each chunk is turned into table rows on
            // the spot, and the parsed departure is available only in the frame.
            const PointCells cells{*net, origins, destinations, frame.departure, max_slower, max_snap_distance};
            // Returns a table that owns its rows, so nothing in it depends on the frame or cells
            // that end with the run.
            return frontiers::point_frontier_table(*net, search, walking, cells, frame.basis);
        });
    // The cells from the run went out of scope with the lambda, so the result gets its own. Their
    // departure is 0, not the parsed start: code in point_frontier_table_dict that began to read
    // it would work with midnight.
    const PointCells cells{*net, origins, destinations, 0, max_slower, max_snap_distance};
    return point_frontier_table_dict(cells, std::move(table));
}

}  // namespace

// Each text starts with the signature shown by Python's introspection, up to the "--" line,
// followed by the docstring. The C++ functions carry no default arguments, so a changed default or
// parameter order has to be kept in step with these texts.
void register_frontiers(NetworkClass& cls) {
    // The window is half-open: departure 28800 with window 3600 covers departures from 28800 to
    // 32399. With max_slower=600 and a fastest arrival of 30000, a journey arriving at 30600 stays
    // and one at 30601 goes.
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
    register_mc_access_routes(cls);
    // Has neither bucket nor window: grams are compared at a far finer grain than in the routers,
    // so its points may separate journeys that a bucketed search treats as equal.
    def_method<&pareto_oracle>(
        cls,
        "pareto_oracle($self, origin, destination, date, departure, factors, max_transfers=7)\n--\n\n"
        "The exact Pareto set of arrival and emissions between two stops, by exhaustive search.\n\n"
        "Returns a list of (arrival_s, grams, rides) sorted by arrival, then grams, each with its fewest rides; "
        "grams are kept to the microgram and trips without a finite factor are never boarded. Meant for checking "
        "the multicriteria routers on sampled pairs: it is far slower than they are.");
    // Here window has no default and must be given, whereas the route methods accept None.
    def_method<&mc_frontier_matrix>(
        cls,
        "mc_frontier_matrix($self, from_stops, to_stops, date, departure, factors, window, max_transfers=7, "
        "bucket=25.0, geometries=False, exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, "
        "router=\"auto\")\n--\n\n"
        "Pareto journeys over arrival time and emissions for every pair of stops, over a departure window.\n\n"
        "Returns a list per origin of a list per destination of journey dicts, sorted by departure, arrival and "
        "rides: the Pareto set over departure, arrival and emissions (in buckets of bucket grams) across every "
        "departure in [departure, departure + window). factors is a list of (trip_id, grams of CO2e per "
        "passenger-km). One search per origin runs on the worker pool; boarding is at the stops themselves.");
    // For rows of (1200 s, 300 g), (1500 s, 250 g) and (1600 s, 280 g), the first two are on the
    // frontier and the third is not, as the second is both faster and lower in grams.
    def_method<&mc_frontier_table>(
        cls,
        "mc_frontier_table($self, from_stops, to_stops, date, departure, factors, window, max_transfers=7, "
        "bucket=25.0, exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, "
        "router=\"auto\")\n--\n\n"
        "The journeys of mc_frontier_matrix as flat columns, marked on or off each pair's frontier.\n\n"
        "A dict of equal-length arrays, one row per journey: from_index, to_index, departure_s, arrival_s, "
        "travel_time_s, rides (uint32), emissions (float64 grams, NaN when a ridden trip has no factor) and "
        "frontier (bool). A pair's rows are sorted by travel time, then emissions; frontier marks the rows no "
        "other row of the pair beats on both travel time and exact emissions.");
    // Returns a dict rather than the bare list of the stop version, because points can fail to
    // snap and their positions have to be reported beside the journeys.
    def_method<&mc_frontier_matrix_from_points>(
        cls,
        "mc_frontier_matrix_from_points($self, origins, destinations, date, departure, factors, window, "
        "max_transfers=7, bucket=25.0, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
        "geometries=False, exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, "
        "router=\"auto\")\n--\n\n"
        "mc_frontier_matrix between (lat, lon) points, walking to and from the stops.\n\n"
        "Returns {\"journeys\": per origin, per destination, the journey dicts, \"unsnapped_from\", "
        "\"unsnapped_to\"} (uint32 positions of the points farther than max_snap_distance from the walking "
        "network). The walk straight from origin to destination leads a pair's list as a journey with no rides "
        "when walking is possible (and, with max_slower, it arrives in time); a transit journey no faster than "
        "that walk is dropped.");
    // Leaves out geometries, so positional arguments after max_snap_distance do not line up with
    // those of the matrix version.
    def_method<&mc_frontier_table_from_points>(
        cls,
        "mc_frontier_table_from_points($self, origins, destinations, date, departure, factors, window, "
        "max_transfers=7, bucket=25.0, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., max_slower=None, router=\"auto\")\n--\n\n"
        "mc_frontier_table between (lat, lon) points, walking to and from the stops.\n\n"
        "The columns of mc_frontier_table (indices are point positions; the walking alternative is a row with no "
        "rides and 0.0 grams), then \"unsnapped_from\" and \"unsnapped_to\" as in "
        "mc_frontier_matrix_from_points.");
}

}  // namespace tarnio::binding
